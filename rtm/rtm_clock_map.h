// The clock of registers and slots.
//
// Clock-path queries: free functions over the host timing netlist that find, for a register's
// timing node (its keeper), the clock edge that enters it, the atom output term that sources that
// clock, the clock leaf (the routing-element hop of the last clock routing element before the
// register), the delay along the clock path, and whether the clock arrives inverted.
//
// The clock map RTM_CLOCK_MAP: for a routing-register slot and the clock source a register is to
// use, which clock leaf reaches the slot. The regular map keeps, per register kind (lab type) and
// per clock source, a grid over the device's x/y coordinates whose every cell holds the leaf of the
// nearest register clocked by that source. The map also knows which output terms source each clock
// id of the timing analysis. The chip-generation map (one clock tree per clock source) and the
// leaf and delay look-ups share this class; their members are declared where they join.
//
// Built once per run after the initial host timing netlist exists; read by parallel passes
// afterwards (read-only). Used by the resolution, the atom write-back, the timing analysis, the
// hold constraints, the clock-legality checks and the host timing-netlist manager.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "host/device/dev_constants.h"
#include "host/tdb/tdb_defs.h"
#include "rtm/rtm_rnl_netlist.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DYGR_DIE_INFO;
class RTM_CORNER_MGR;
class RTM_HIPI_SLOT_MGR;
class RTM_TDB_NETLIST_MGR;
class TDB_CORNER;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;
class TDB_RE_HOP_MANAGER;
namespace HIPI {
class UTIL;
}
namespace CLK {
class BLOCK_DB;
}

// ---------------------------------------------------------------- clock-path queries
// The slot utility may be null; the carry-slot exception of the walks then never applies.

// The keeper's clock edge. Several clock edges must all come from one clock source term (INI
// "workaround_case_339560", default on; off: exactly one clock edge is allowed).
TDB_EDGE *get_keeper_clock_edge(const TDB_NODE *keeper, const TDB_NETLIST *tdb_netlist, const HIPI::UTIL *hipi_util);
// The same for a view node: a host node gives the host edge; an engine record gives the engine edge
// that mirrors its host node's clock edge, or the empty engine handle when none does.
RNL_EDGE rtm_get_keeper_clock_edge_rnl(RNL_NODE keeper, const RTM_RNL_NETLIST &view, const HIPI::UTIL *hipi_util);
// The atom output term reached by walking single fan-ins back from a clock node; null when the
// walk meets a node without fan-in, or one with several (unless it is the clock input of an atom
// at a LAB carry slot and INI "rtm_workaround_carry_hipi_multiple_clock_fanin" is on).
const CDB_ATOM_OTERM *get_clock_source_oterm(const TDB_NODE *clock_node, const HIPI::UTIL *hipi_util);
const CDB_ATOM_OTERM *get_keeper_clock_oterm(const TDB_NODE *keeper, const HIPI::UTIL *hipi_util);
// The node's one fan-in edge on a clock path (the first under the carry-slot rule), or null.
TDB_EDGE *get_single_clock_fanin_edge(const TDB_NODE *node, const HIPI::UTIL *hipi_util);
// Routing-element hop of the clock node's first fan-in edge, -1 when none.
TDB_RE_HOP_ID rtm_get_clock_node_leaf_hop(const TDB_NETLIST *tdb_netlist, const TDB_NODE *clock_node);
TDB_RE_HOP_ID rtm_get_keeper_clock_leaf_hop(const TDB_NETLIST *tdb_netlist, const TDB_NODE *keeper,
                                            const HIPI::UTIL *hipi_util);
// Sum of the edge delays (both transitions, maximum or minimum) from the edge back to the clock
// source term; "no delay" values count as 0.
int32_t rtm_get_clock_path_delay(const TDB_EDGE *edge, TDB_MAXMIN max_or_min, const TDB_CORNER *corner,
                                 const HIPI::UTIL *hipi_util);
enum RTM_CLOCK_POLARITY : int {
    RTM_CLOCK_NOT_INVERTED = 0,
    RTM_CLOCK_INVERTED = 1,
    RTM_CLOCK_POLARITY_UNKNOWN = 2,
};
// Whether the clock arrives inverted over the path that ends with clk_edge. An inversion on the
// last edge inside the source register's or LUT's own cell does not count. A path that cannot be
// followed answers 2: with report as a soft internal warning, else as a rate-limited debug line.
int rtm_is_clock_path_inverted(const TDB_EDGE *clk_edge, const TDB_NETLIST *tdb_netlist, const HIPI::UTIL *hipi_util,
                               bool report);

// ---------------------------------------------------------------- lab types
enum RTM_LAB_TYPE : int {
    RTM_FF_LAB = 0,
    RTM_RAM_LAB = 1,
    RTM_DSP_LAB = 2,
    RTM_LUTRAM_LAB = 3,
    RTM_DDIO_LAB = 4,
    RTM_UNKNOWN_LAB = 6,
};
constexpr int RTM_NUM_LAB_TYPES = 5; // the lab types with a map: 0 .. 4

// "FF_LAB" ... "DDIO_LAB", "UNKNOWN_LAB"; any other value is an internal error.
const char *rtm_lab_type_to_string(int lab_type);
// The lab type of a register or block atom (registers 0, RAM 1, DSP 2, LUT RAM 3, DDIO 4); every
// kind is 0 with RTM_CLOCK_MAP_SINGLE_LAB_TYPE. Other atoms are an internal error.
int rtm_get_atom_lab_type(const CDB_ATOM_NODE *atom);

// ---------------------------------------------------------------- clock-network helpers
// Element enum of the sector clock multiplexer, resolved from the device symbol "SCLKMUX_RE" at load.
DEV_ELEMENT_ENUM rtm_sclkmux_re_enum();
// The gid's element enum; a sector clock multiplexer takes the kind of its clock-network node type
// (buffer 311, row clock 3246, row-clock delay or select 3247, tap-off 310).
DEV_ELEMENT_ENUM rtm_get_clock_element_kind(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db);
// x and y of a gid (a routing gid's route element, else its place element); false when unknown.
bool rtm_get_gid_coords(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, int &x, int &y);
// The gid's name, "<unknown>" for -1.
std::string rtm_gid_to_string(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die);
std::string rtm_re_hop_to_string(TDB_RE_HOP_ID hop, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die);
// The first row-clock tap-off (kind 310) from the leaf towards the clock root; -1 when none.
DEV_GLOBAL_ID rtm_find_rowclk_tapoff_gid(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die,
                                         const CLK::BLOCK_DB *block_db);

// ---------------------------------------------------------------- regular map records
// A clock source in the regular map: atom id, port type and literal index of its output term.
struct RTM_CLOCK_OTERM_ID
{
    uint32_t m_atom_id = 0;
    uint32_t m_port_type = 0;
    uint16_t m_literal_index = 0;
    static RTM_CLOCK_OTERM_ID of(const CDB_ATOM_OTERM *oterm);
    bool operator==(const RTM_CLOCK_OTERM_ID &) const = default;
};
struct RTM_CLOCK_OTERM_ID_OPS
{
    uint32_t hash(const RTM_CLOCK_OTERM_ID &k) const { return k.m_atom_id ^ k.m_port_type ^ k.m_literal_index; }
    bool equal(const RTM_CLOCK_OTERM_ID &a, const RTM_CLOCK_OTERM_ID &b) const { return a == b; }
};

struct COORDS
{
    int x = 0;
    int y = 0;
    COORDS() = default;
    COORDS(int x_, int y_) : x(x_), y(y_) {}
};

// Clock leaves over a rectangle of coordinates (inclusive bounds; a new grid is empty with min 1
// and max 0). A cell holds a leaf hop id, -1 when it has no clock data yet. Cells set through
// set_clock_data_if_invalid are queued, and fill_by_nearest spreads their leaves breadth-first.
class RTM_CLOCK_DATA_GRID
{
public:
    static constexpr int32_t INVALID = -1;

    bool is_empty() const { return m_min_x > m_max_x; }
    int get_min_x() const { return m_min_x; }
    int get_max_x() const { return m_max_x; }
    int get_min_y() const { return m_min_y; }
    int get_max_y() const { return m_max_y; }
    // Sets the bounds; every cell becomes invalid and the queue empty.
    void set_bounds(int min_x, int max_x, int min_y, int max_y);
    bool in_bounds(COORDS c) const { return c.x >= m_min_x && c.x <= m_max_x && c.y >= m_min_y && c.y <= m_max_y; }
    // The cell's leaf; outside the bounds is an internal error.
    int32_t get_nearest_clock_data(COORDS c) const { return m_cells[index_of(c)]; }
    // Sets an invalid cell and queues it; a valid cell keeps its first leaf. True when it was set.
    bool set_clock_data_if_invalid(COORDS c, int32_t leaf);
    size_t queue_size() const { return m_bfs_queue.size(); }
    // Breadth-first fill of every invalid cell from the queued ones (neighbours in the order
    // y-1, y+1, x-1, x+1); the queue must not be empty, and every cell is valid afterwards.
    void fill_by_nearest();

private:
    size_t index_of(COORDS c) const;
    int m_min_x = 1, m_max_x = 0, m_min_y = 1, m_max_y = 0;
    std::vector<int32_t> m_cells;
    // Queued cells: their coordinates and their index in m_cells.
    std::deque<std::pair<COORDS, size_t>> m_bfs_queue;
};

// The clock map's per-corner delay table: one vector of entries per timing corner, an entry being
// four signed 16-bit delays in ps; a delay id indexes one entry in every corner. Filled by the
// chip-generation build.
class RTM_CLOCK_DELAY_TABLE
{
public:
    struct ENTRY
    {
        int16_t d[4] = {0, 0, 0, 0};
    };
    // One empty vector per corner (MC_MICRO_DELAYS::s_num_corners, which must be above 0).
    RTM_CLOCK_DELAY_TABLE();
    size_t get_num_corners() const { return m_per_corner.size(); }
    void clear()
    {
        for (auto &v : m_per_corner)
            v.clear();
    }

private:
    std::vector<std::vector<ENTRY>> m_per_corner;
};

// ---------------------------------------------------------------- the clock map
class RTM_CLOCK_MAP
{
public:
    using GRID_MAP = ZTL_HASH_LITE<RTM_CLOCK_OTERM_ID, RTM_CLOCK_DATA_GRID, RTM_CLOCK_OTERM_ID_OPS>;

    // The map over the run's host timing netlist and slot manager; tdb_mgr (the host timing-netlist
    // manager) may be null until it exists. Reads RTM_ENABLE_PX7_CLOCK_MAP and
    // RTM_CLOCK_MAP_USE_ROWCLK_TAPOFF_MAP now. MC_MICRO_DELAYS::s_num_corners must be set.
    RTM_CLOCK_MAP(TDB_NETLIST *tdb_netlist, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const RTM_CORNER_MGR *corner_mgr,
                  const CDB_ATOM_NETLIST *atom_netlist, const RTM_TDB_NETLIST_MGR *tdb_mgr = nullptr);
    ~RTM_CLOCK_MAP();
    RTM_CLOCK_MAP(const RTM_CLOCK_MAP &) = delete;
    RTM_CLOCK_MAP &operator=(const RTM_CLOCK_MAP &) = delete;

    void set_tdb_netlist_mgr(const RTM_TDB_NETLIST_MGR *mgr) { m_tdb_netlist_mgr = mgr; }

    // Fills the map once the host timing netlist holds its routing elements (once per run).
    void build();

    // Clock sources per clock id of the timing analysis.
    void add_clock_id_oterm(int clock_id, const CDB_ATOM_OTERM *oterm);
    void reset_clock_id_to_oterm_vec();
    void dump_clock_id_to_oterm_map(const TDB_NETLIST *tdb_netlist) const;
    const std::vector<std::vector<const CDB_ATOM_OTERM *>> &get_clock_id_to_oterm_vec() const
    {
        return m_clock_id_to_oterm_vec;
    }

    // The regular map's grids of a lab type (0 .. 4), and one grid (null when absent).
    const GRID_MAP &get_clock_oterm_map(int lab_type) const;
    const RTM_CLOCK_DATA_GRID *find_clock_data_grid(int lab_type, const RTM_CLOCK_OTERM_ID &id) const;

    bool is_px7_map() const { return m_is_px7_map; }
    bool uses_rowclk_tapoff_map() const { return m_use_rowclk_tapoff_map; }
    bool uses_dspf_delays() const { return m_use_dspf_delays; }
    const HIPI::UTIL *get_hipi_util() const { return m_hipi_util.get(); }
    const DYGR_DIE_INFO *get_die_info() const { return m_die_info; }
    const CLK::BLOCK_DB *get_block_db() const { return m_block_db.get(); }
    const RTM_CLOCK_DELAY_TABLE &get_delay_table() const { return m_mc_micro_delays; }

private:
    void initialize_regular_map();
    void fill_in_regular_maps();
    void initialize_maps_px7();
    bool debug_on() const;

    GRID_MAP m_clock_oterm_maps[RTM_NUM_LAB_TYPES];
    std::vector<std::vector<const CDB_ATOM_OTERM *>> m_clock_id_to_oterm_vec;
    RTM_CLOCK_DELAY_TABLE m_mc_micro_delays;
    TDB_NETLIST *m_tdb_netlist;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    const RTM_CORNER_MGR *m_corner_mgr;
    const CDB_ATOM_NETLIST *m_atom_netlist;
    const RTM_TDB_NETLIST_MGR *m_tdb_netlist_mgr;
    std::unique_ptr<HIPI::UTIL> m_hipi_util;
    DYGR_DIE_INFO *m_die_info = nullptr;
    std::shared_ptr<CLK::BLOCK_DB> m_block_db;
    bool m_use_dspf_delays = false;
    bool m_use_rowclk_tapoff_map = true;
    bool m_is_px7_map = true;
};
