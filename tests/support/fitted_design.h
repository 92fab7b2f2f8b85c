// FITTED_DESIGN: the shared fixture of the engine tests, a design (BLIF text or a benchmark file)
// fitted on a synthetic device with the run objects a retiming run works on.
//
// It stands in for the flow state's initialisation (RTM_FLOW_STATE) until the engine has one. Each
// stage is a method that makes what the flow makes at that point, so a test can edit the design by
// hand between any two stages; the stages return the fixture, so a test chains the ones it needs:
//
//   import_text / import_file   the atom netlist (the fit compiles it by a facade of its own)
//   fit / place                 placed and routed (or only placed) on a synthetic FM or ND device,
//                               in the default or the unit delay profile
//   annotate, add_corner        the host timing netlist, over the routes or straight over the atoms
//                               (estimated wires), one timing model per corner
//   analyse / analyse_sdc_file  clocks and exceptions from SDC text (or the design's .sdc file),
//                               setup slacks and, when asked, hold slacks
//   make_corner_mgr, make_dygr, make_capacity   engine corners, routing-graph access, capacity
//   mirror                      the engine netlist mirrored from the host's, with its slacks
//   make_host_side / make_engine_side, type_slots / classify_slots
//                               netlist views over the host netlist and over the engine netlist,
//                               each with its slot manager
//   make_skip, initialize_skip  skip analysis and variable-latency sets of every side
//   build_dual_graph, make_constraint_graph   the dual graph of a side, the constraint graph
//   fit_and_time, make_sides, time_unfitted, classify_sides
//                               the stages most tests run, in one call each
//   make_dont_touch_mgr, DUAL_GRAPH_BUILD   don't-touch managers and dual graphs over one side
//
// A stage that fails records a fatal failure (::testing::Test::HasFatalFailure()) and every later
// stage does nothing. The objects keep the flow state's order of release: the constraint graph,
// the dual graph, the sides (variable latency, skip, slot manager, view), then the engine netlist,
// the corner manager, the capacity and the routing-graph access, then the host's objects. The
// destructor also puts back the process-wide state the stages set: the delay profile, the current
// device and design (cleared when there was none before), the host timing netlist (from the import
// on, whoever builds one builds it for this design; the one found before is reinstated), the
// timing analysis and constraints, and the corner count of the engine's delay records.
//
// Where the flow state holds the same object the member is named after it: corners = corner
// manager, rtm = engine netlist, host/engine view and mgr = netlist view and slot manager,
// capacity = node capacity, dygr = routing-graph access, dual_graph = dual graph, don't-touch
// manager and node map, edge_info = dual-graph edge constraints, constraint_graph. Once the
// engine initialises its flow state itself, the stages from make_corner_mgr on become that one
// call and these members the flow state's accessors; the tests' chains stay as they are.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_constants.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"
#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_node_capacity.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_rnl_netlist.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_variable_latency.h"
#include "tests/support/designs.h"

class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class DYGR_DIE_INFO;
class RTM_FREE_FF_MAP;
class RTM_ZSF;

namespace vexel_test {

// One netlist view with its slot manager, skip analysis, variable-latency sets and a dual graph
// that a test may fill by hand.
struct FITTED_SIDE
{
    std::unique_ptr<RTM_RNL_NETLIST> view;
    std::unique_ptr<RTM_HIPI_SLOT_MGR> mgr;
    std::unique_ptr<RTM_SKIP> skip;
    std::unique_ptr<RTM_VARIABLE_LATENCY> vlat;
    std::unique_ptr<RTM_DUAL_GRAPH> graph;

    // The skip analysis and empty variable-latency sets (not initialised).
    void make_skip(bool prediction = false, bool depopulation = false);
    // rtm_skip_initialize with the variable-latency sets.
    void initialize() { rtm_skip_initialize(*skip, vlat.get()); }
    // The view node id of a host node.
    uint32_t id_of(const TDB_NODE *n) const
    {
        return static_cast<uint32_t>(view->get_rnl_node_of_tdb_node(n).get_id());
    }
    // Releases the objects in the order they refer to each other.
    void release();
};

class FITTED_DESIGN;

// A dual-graph builder over one side of a fitted design, with its graph, don't-touch manager and
// node map.
struct DUAL_GRAPH_BUILD
{
    std::unique_ptr<RTM_DUAL_GRAPH> graph;
    std::unique_ptr<RTM_DONT_TOUCH_MGR> dt;
    std::vector<int> node_map;
    std::unique_ptr<RTM_DUAL_GRAPH_BUILDER> builder;

    DUAL_GRAPH_BUILD(const FITTED_DESIGN &d, const FITTED_SIDE &s, bool early = false, bool with_node_map = true);
    DUAL_GRAPH_BUILD(const DUAL_GRAPH_BUILD &) = delete;
    DUAL_GRAPH_BUILD &operator=(const DUAL_GRAPH_BUILD &) = delete;
};

class FITTED_DESIGN
{
public:
    // Where the annotator takes interconnect delays from.
    enum WIRES { ROUTES, ESTIMATES };

    FITTED_DESIGN();
    ~FITTED_DESIGN();
    FITTED_DESIGN(const FITTED_DESIGN &) = delete;
    FITTED_DESIGN &operator=(const FITTED_DESIGN &) = delete;

    // The timing models of the host's slow and fast default corners.
    static const TDB_TIMING_MODEL &slow_model();
    static const TDB_TIMING_MODEL &fast_model();

    // ---- stages, in flow order

    // The atom netlist from BLIF text or a file. The fit sets it on the facade as the design
    // design_name (a file's design is named after the file when no name is given).
    FITTED_DESIGN &import_text(const std::string &blif, const std::string &design_name = "test");
    FITTED_DESIGN &import_file(const std::filesystem::path &blif, const std::string &design_name = "");
    // Placed and routed on a synthetic device of the family (fit_design; the profile is set here).
    FITTED_DESIGN &fit(int family = DEV_FAMILY_FM, bool unit_delays = false);
    // Placed only, as before early retiming: a device sized for the design, atom locations, the
    // default delay profile and every register clock promoted to the clock network (as the host
    // does before routing); no routes.
    FITTED_DESIGN &place(int family = DEV_FAMILY_FM);
    // The host timing netlist: built with the first model's corner, the others loaded after it.
    FITTED_DESIGN &annotate(WIRES wires, const std::vector<TDB_TIMING_MODEL> &models = {slow_model()});
    // One more corner loaded into the host timing netlist.
    FITTED_DESIGN &add_corner(WIRES wires, const TDB_TIMING_MODEL &model);
    // Clocks and exceptions from SDC text (the constraints start empty), then a full analysis:
    // setup slacks at the current corner, or with with_hold setup and hold at the first model's.
    FITTED_DESIGN &analyse(const std::string &sdc, bool with_hold = false);
    // The same with the .sdc file beside the imported design file.
    FITTED_DESIGN &analyse_sdc_file(bool with_hold = false);
    FITTED_DESIGN &make_corner_mgr();
    FITTED_DESIGN &make_dygr();
    // The capacity of the register sites (create_rtm_node_capacity over dygr, which may be null):
    // post-fit, or with early_rtm that of early retiming.
    FITTED_DESIGN &make_capacity(const RTM_FREE_FF_MAP *free_ff_map = nullptr, bool early_rtm = false);
    // The engine netlist mirrored from the host netlist (over dygr when made) with its slacks;
    // the corner manager is made first when there is none.
    FITTED_DESIGN &mirror();
    // The host-based view and its slot manager (untyped).
    FITTED_DESIGN &make_host_side(bool early_rtm = false, const RTM_FREE_FF_MAP *free_ff_map = nullptr);
    // The engine-based view over the mirror and its slot manager (untyped).
    FITTED_DESIGN &make_engine_side();
    // Types every side's (or one side's) slot manager from the host netlist and the capacity
    // (initialize_rtm_hipi_slot_info), or from the netlist flags alone (classify_from_netlist).
    FITTED_DESIGN &type_slots();
    FITTED_DESIGN &type_slots(FITTED_SIDE &side);
    FITTED_DESIGN &classify_slots();
    // The skip analysis and empty variable-latency sets of every side; a side's initialisation.
    FITTED_DESIGN &make_skip(bool prediction = false, bool depopulation = false);
    FITTED_DESIGN &initialize_skip(FITTED_SIDE &side);
    // The dual graph of a side built end to end by a builder (with its own don't-touch manager);
    // dt_nodes, when given, receives the nodes the build makes don't-touch.
    FITTED_DESIGN &build_dual_graph(FITTED_SIDE &side, ZTL_HASH_SET_LITE<uint32_t> *dt_nodes = nullptr);
    // An empty constraint graph over that dual graph and don't-touch manager.
    FITTED_DESIGN &make_constraint_graph();

    // ---- the stages most tests run

    // import_text, fit, annotate over estimated wires, analyse (setup) under sdc, make_dygr and
    // make_capacity.
    FITTED_DESIGN &fit_and_time(const std::string &blif, const std::string &sdc = s_clk_sdc,
                                int family = DEV_FAMILY_FM);
    // mirror, the host and the engine side typed, and their skip analyses (not initialised).
    FITTED_DESIGN &make_sides(bool prediction = false, bool depopulation = false);
    // import_file, annotate over estimated wires and analyse_sdc_file: a benchmark timed unfitted.
    FITTED_DESIGN &time_unfitted(const std::filesystem::path &blif);
    // mirror, the host and the engine side typed from the netlist flags (classify_slots).
    FITTED_DESIGN &classify_sides();

    // A don't-touch manager over a side; with_corners gives it the corner manager.
    std::unique_ptr<RTM_DONT_TOUCH_MGR> make_dont_touch_mgr(const FITTED_SIDE &side, bool with_corners = true,
                                                            const RTM_ZSF *zsf = nullptr, bool prediction = false,
                                                            bool depopulation = false, bool early = false) const;

    // A host edge (combinational, untimed) made after the mirror, taken into the engine netlist too.
    TDB_EDGE *add_edge(TDB_NODE *src, TDB_NODE *dst, uint32_t extra_flags = 0);

    // ---- access

    bool failed() const { return m_failed; }
    CDB_ATOM_NETLIST *atoms() const { return read.netlist.get(); }
    CDB_CHIP_DB_ENTRY *chip() const;
    CDB_RE_ROUTING *routing() const;
    const DYGR_DIE_INFO *die() const;

    // Host nodes: by name, the register (buried) node of a flip-flop by its output net, a node's name.
    TDB_NODE *node(const std::string &name) const;
    TDB_NODE *reg(const std::string &q) const;
    std::string name(const TDB_NODE *n) const;
    // The atom of that hierarchical name (null when none).
    CDB_ATOM_NODE *atom(const std::string &hpath) const;

    // ---- the design
    BLIF_READ_RESULT read;
    std::unique_ptr<CMP_FACADE> facade = std::make_unique<CMP_FACADE>();
    FIT_RESULT fit_result;
    // Depopulation steps of the fit (host/flow/place/place_depop.h); null: a plain fit.
    const FIT_DEPOP_HOOKS *depop_hooks = nullptr;
    // The placer's options of fit and place (a fixture that needs a placement of some shape says so).
    FIT_PLACE_OPTIONS place_options;
    TDB_NETLIST *tdb = nullptr;

    // ---- the run objects
    std::unique_ptr<RTM_CORNER_MGR> corners;
    std::unique_ptr<RTM_DYGR> dygr;
    std::unique_ptr<RTM_NODE_CAPACITY> capacity;
    std::unique_ptr<RTM_NETLIST> rtm;
    FITTED_SIDE host;   // host-based view
    FITTED_SIDE engine; // engine-based view
    std::unique_ptr<DUAL_GRAPH_BUILD> dual_graph;
    RBF_EDGE_INFO_MAP edge_info;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> constraint_graph;

private:
    bool check(bool ok, const std::string &what);
    // Sets the netlist on the facade (once) and notes the current design and device found.
    void take_fit_state();
    // Takes the host timing netlist found (once): whatever netlist is current when the fixture
    // goes is one of its design and makes way for the one found.
    void take_timing_netlist();
    std::vector<FITTED_SIDE *> sides();

    bool m_failed = false;
    std::filesystem::path m_design_file;
    std::string m_design_name;
    std::vector<TDB_TIMING_MODEL> m_models;

    // What the stages change process-wide, saved to be put back.
    int m_saved_profile = 0;
    uint64_t m_saved_num_corners = 0;
    bool m_set_device = false, m_had_device = false;
    bool m_set_design = false, m_had_design = false;
    bool m_set_tdb = false;
    std::unique_ptr<TDB_NETLIST> m_saved_tdb;
    bool m_analysed = false;
};

} // namespace vexel_test
