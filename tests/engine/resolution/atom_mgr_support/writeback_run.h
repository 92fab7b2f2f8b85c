// The atom write-back over a fitted design, for the atom manager's tests: a flow state that lends
// the fixture's host-side objects (view, slot manager, routing-graph access, chip entry) and owns
// a small dual graph with one edge per slot a test uses, the retiming values of those edges'
// destination nodes, the offset records and the atom manager. A test declares the conversion
// entries of its slots and runs the write-back; the run leaves the fixture's objects to it.
// Also: routing-element nodes for the routing database's elements (until the timing-netlist
// manager expands the host netlist itself), the routing elements of a connection, and the
// export-and-compare with ABC. Header-only; shared by the tests under tests/engine/resolution/atom_mgr*.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <algorithm>
#include <fstream>
#include <set>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/flow/blif/blif_writer.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_dygr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "resolution/rtm_atom_mgr.h"
#include "solver/rtm_retiming_solution.h"
#include "core/rtm_dbg.h"
#include "tests/support/debug_log.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

namespace wb_test {

// q1 -> NOT -> n2, which feeds two registers: moving q1 forward across the NOT puts one register
// on n2, shared by both sinks.
inline const char *s_forward = R"(.model fwd
.inputs clk a b
.outputs y z
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 n2
0 1
.latch n2 q2 re clk 0
.latch n2 q3 re clk 0
.names q2 b y
11 1
.names q3 b z
10 1
.end
)";

// Tcl 8.6, for the tests that read the verification files back.
inline const char *k_tclsh = "/usr/bin/tclsh8.6";

// Runs a Tcl script (written to dir) with tclsh 8.6; what it printed.
inline std::string run_tcl(const std::filesystem::path &dir, const std::string &script)
{
    const auto path = dir / "check.tcl";
    std::ofstream(path, std::ios::binary) << script;
    return vexel_test::run_command(std::string(k_tclsh) + " '" + path.string() + "'");
}

inline bool is_routing_gid(int32_t v) { return v != -1 && (static_cast<uint32_t>(v) & CDB_ROUTING_GID_BIT) != 0; }

// One routing-element node per routing gid of the routing database (in the driving atom's cell,
// named after the gid, registered under it), unless the host netlist has one for the gid already.
// Returns how many were made.
inline int add_re_nodes(vexel_test::FITTED_DESIGN &d)
{
    const CDB_RE_ROUTING &routing = *d.routing();
    int made = 0;
    for (CDB_ATOM_NODE *atom : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        for (CDB_ATOM_OTERM *o : atom->oterms()) {
            const int root = routing.get_source_element(o);
            if (root < 0)
                continue;
            std::vector<int> stack{root};
            while (!stack.empty()) {
                const int e = stack.back();
                stack.pop_back();
                for (int c = routing.get_first_child_element(e); c >= 0; c = routing.get_next_sibling_element(c)) {
                    stack.push_back(c);
                    const int32_t v = routing.get_element_value(c);
                    if (!is_routing_gid(v) || d.tdb->get_node_for_re_gid(static_cast<DEV_GLOBAL_ID>(v)))
                        continue;
                    TDB_NODE *n = d.tdb->create_buried_node(TDB_BURIED_COMB, atom, atom->get_id(), atom->get_string_hpath(),
                                                            "re_" + std::to_string(static_cast<uint32_t>(v) & 0x7fffffffu));
                    d.tdb->register_node_with_re_gid(n, static_cast<DEV_GLOBAL_ID>(v));
                    ++made;
                }
            }
        }
    return made;
}

// The routing gids on the route of an input term, from its sink up to its driver.
inline std::vector<uint32_t> route_gids(const CDB_RE_ROUTING &routing, const CDB_ATOM_ITERM *iterm)
{
    std::vector<uint32_t> out;
    for (int e = routing.get_sink_element(iterm); e >= 0; e = routing.get_parent_element(e))
        if (is_routing_gid(routing.get_element_value(e)))
            out.push_back(static_cast<uint32_t>(routing.get_element_value(e)));
    return out;
}

// The last routing gid two input terms of one net share (their branch point), or 0 when none.
inline uint32_t shared_gid(const CDB_RE_ROUTING &routing, const CDB_ATOM_ITERM *a, const CDB_ATOM_ITERM *b)
{
    const std::vector<uint32_t> ra = route_gids(routing, a), rb = route_gids(routing, b);
    const std::set<uint32_t> in_b(rb.begin(), rb.end());
    for (uint32_t g : ra)
        if (in_b.count(g))
            return g;
    return 0;
}

// Runs the connection of an input term through the routing-element nodes of its route in the host
// timing netlist (driver -> top element -> ... -> element nearest the term -> term), as the
// timing-netlist manager's expansion does; the direct edge goes. Edges already made for another
// term of the net are shared.
inline void chain_through_re_nodes(vexel_test::FITTED_DESIGN &d, const CDB_ATOM_ITERM *iterm)
{
    TDB_NETLIST &tdb = *d.tdb;
    TDB_NODE *sink = tdb.get_tdb_node_from_iterm(iterm);
    TDB_NODE *driver = tdb.get_tdb_node_from_oterm(iterm->get_source());
    ASSERT_TRUE(sink && driver);
    for (TDB_EDGE *e = sink->fanin_edges().find_edge_with_source(driver); e; e = sink->fanin_edges().find_edge_with_source(driver))
        tdb.delete_edge(e);
    std::vector<uint32_t> gids = route_gids(*d.routing(), iterm);
    TDB_NODE *prev = driver;
    for (auto it = gids.rbegin(); it != gids.rend(); ++it) {
        TDB_NODE *re = tdb.get_node_for_re_gid(static_cast<DEV_GLOBAL_ID>(*it));
        ASSERT_NE(re, nullptr);
        if (!re->fanin_edges().find_edge_with_source(prev))
            tdb.create_edge_internal(prev, re, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)->set_cell_arc(false);
        prev = re;
    }
    tdb.create_edge_internal(prev, sink, sink->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)
        ->set_cell_arc(false);
}

// A conversion entry for a slot: a register (power-up high or low) or a non-register.
inline HIPI_CONVERT_ENTRY reg_entry(const RTM_HIPI_SLOT &slot, bool power_up_high, TDB_NODE *clock_source)
{
    HIPI_CONVERT_ENTRY e(slot, false);
    e.set_is_reg(true);
    e.set_power_up_high(power_up_high);
    e.set_dont_care(false);
    e.clock_source = clock_source;
    return e;
}

inline HIPI_CONVERT_ENTRY non_reg_entry(const RTM_HIPI_SLOT &slot)
{
    HIPI_CONVERT_ENTRY e(slot, true);
    e.set_is_reg(false);
    return e;
}

// The node that drives a register's clock node (the clock source of its conversion entries).
inline TDB_NODE *clock_source_of(const vexel_test::FITTED_DESIGN &d, const CDB_ATOM_NODE *ff)
{
    const TDB_NODE *clk = d.tdb->get_tdb_node_from_iterm(ff->get_input_term_by_type(DB_IPORT_CLK));
    if (!clk)
        return nullptr;
    TDB_EDGE *first = *clk->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL);
    return first ? first->get_src_node() : nullptr;
}

// An atom-modification utility whose moves to one output fail (to see the callers react).
class FAILING_AMU : public AMM_ATOM_MOD_UTILITY
{
public:
    FAILING_AMU() : AMM_ATOM_MOD_UTILITY(nullptr) {}
    const CDB_ATOM_OTERM *fail_moves_to = nullptr;
    const CDB_ATOM_ITERM *fail_moves_of = nullptr;
    bool move_iterms(const std::vector<CDB_ATOM_ITERM *> &iterms, CDB_ATOM_OTERM *old_source, CDB_ATOM_OTERM *new_source,
                     int flags = 0) override
    {
        if (new_source == fail_moves_to || std::find(iterms.begin(), iterms.end(), fail_moves_of) != iterms.end())
            return false;
        return AMM_ATOM_MOD_UTILITY::move_iterms(iterms, old_source, new_source, flags);
    }
};

class WRITEBACK_RUN
{
public:
    // Over the design's host side (typed); early: an early-retiming run.
    explicit WRITEBACK_RUN(vexel_test::FITTED_DESIGN &d, bool early = false);
    ~WRITEBACK_RUN();
    WRITEBACK_RUN(const WRITEBACK_RUN &) = delete;
    WRITEBACK_RUN &operator=(const WRITEBACK_RUN &) = delete;

    RTM_FLOW_STATE &fs() { return *m_fs; }
    RTM_ATOM_MGR &mgr() { return *m_fs->m_atom_mgr; }
    FAILING_AMU &amu() { return m_amu; }
    RTM_HIPI_SLOT_MGR &slots() { return *m_fs->hipi_slot_mgr(); }

    // The slot of a view node id, of a routing gid, of a register's output, of an input term.
    RTM_HIPI_SLOT slot(int node_id);
    RTM_HIPI_SLOT re_slot(uint32_t gid);
    RTM_HIPI_SLOT ff_slot(const CDB_ATOM_NODE *ff);
    RTM_HIPI_SLOT iterm_slot(const CDB_ATOM_ITERM *iterm);

    // Declares a slot's conversion entries, its dual-graph edge capacity, the retiming value of
    // the edge's destination node and its offset record (source value, destination value, driver).
    void add(const RTM_HIPI_SLOT &slot, std::vector<HIPI_CONVERT_ENTRY> entries, int capacity = 8, int r_dst = 0,
             int r_src = 0, CDB_ATOM_OTERM *driver = nullptr);
    // Builds the dual graph of the declared slots and hands their entries to the atom manager.
    void commit();
    // commit (once), then the write-back.
    void apply();

private:
    struct DECLARED
    {
        RTM_HIPI_SLOT slot;
        std::vector<HIPI_CONVERT_ENTRY> entries;
        int capacity, r_dst, r_src;
        CDB_ATOM_OTERM *driver;
    };
    vexel_test::FITTED_DESIGN &m_d;
    std::unique_ptr<RTM_FLOW_STATE> m_fs;
    FAILING_AMU m_amu;
    std::vector<DECLARED> m_declared;
    bool m_committed = false;
};

inline WRITEBACK_RUN::WRITEBACK_RUN(vexel_test::FITTED_DESIGN &d, bool early) : m_d(d)
{
    m_fs = std::make_unique<RTM_FLOW_STATE>(d.atoms(), d.facade.get(), nullptr, RTM_INSTRUCTION_COUNTER());
    m_fs->m_is_in_early_rtm = early;
    m_fs->m_rnl_netlist.reset(d.host.view.get());
    m_fs->m_hipi_slot_mgr.reset(d.host.mgr.get());
    m_fs->m_dygr.reset(d.dygr.get());
    m_fs->m_chip_db = d.chip();
    m_fs->m_amu = &m_amu;
    m_fs->m_offset_map = std::make_unique<RTM_OFFSET_MAP>();
    m_fs->m_atom_mgr = std::make_unique<RTM_ATOM_MGR>(m_fs.get());
}

inline WRITEBACK_RUN::~WRITEBACK_RUN()
{
    m_fs->m_atom_mgr.reset();
    // The lent objects go back to the fixture.
    (void)m_fs->m_rnl_netlist.release();
    (void)m_fs->m_hipi_slot_mgr.release();
    (void)m_fs->m_dygr.release();
    m_fs->m_amu = nullptr;
    m_fs.reset();
}

inline RTM_HIPI_SLOT WRITEBACK_RUN::slot(int node_id) { return slots().get_slot_from_slot_id(node_id); }

inline RTM_HIPI_SLOT WRITEBACK_RUN::re_slot(uint32_t gid)
{
    TDB_NODE *n = m_d.tdb->get_node_for_re_gid(static_cast<DEV_GLOBAL_ID>(gid));
    EXPECT_NE(n, nullptr) << "no node for gid " << gid;
    if (!n)
        return {};
    RNL_NODE node = RNL_NODE::of(n);
    if (!slots().is_node_keeper_site(node))
        slots().set_node_type(node, RTM_NODE_TYPE_RE);
    return RTM_HIPI_SLOT::make_keeper_slot(node, slots());
}

inline RTM_HIPI_SLOT WRITEBACK_RUN::ff_slot(const CDB_ATOM_NODE *ff) { return slots().get_ff_atom_slot(ff); }

inline RTM_HIPI_SLOT WRITEBACK_RUN::iterm_slot(const CDB_ATOM_ITERM *iterm)
{
    TDB_NODE *n = m_d.tdb->get_tdb_node_from_iterm(iterm);
    EXPECT_NE(n, nullptr);
    if (!n)
        return {};
    RNL_NODE node = RNL_NODE::of(n);
    slots().set_node_type(node, RTM_NODE_TYPE_ITERM);
    return RTM_HIPI_SLOT::make_keeper_slot(node, slots());
}

inline void WRITEBACK_RUN::add(const RTM_HIPI_SLOT &slot, std::vector<HIPI_CONVERT_ENTRY> entries, int capacity, int r_dst,
                               int r_src, CDB_ATOM_OTERM *driver)
{
    m_declared.push_back({slot, std::move(entries), capacity, r_dst, r_src, driver});
}

inline void WRITEBACK_RUN::commit()
{
    if (m_committed)
        return;
    m_committed = true;
    // Host node 0 with one edge to a node of its own per slot.
    auto graph = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(m_d.host.view->get_node_count()), &slots());
    std::vector<RDG_EDGE_ID> host_out;
    for (const DECLARED &s : m_declared)
        host_out.push_back(graph->add_edge(static_cast<uint32_t>(s.slot.get_id()), 0, s.capacity, 0));
    std::vector<RDG_EDGE_ID> none, all = host_out;
    graph->add_node(none, all);
    for (RDG_EDGE_ID e : host_out) {
        std::vector<RDG_EDGE_ID> in{e}, out;
        graph->add_node(in, out);
    }
    graph->finalize_edges();
    m_fs->m_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(*graph);
    for (size_t i = 0; i < m_declared.size(); ++i) {
        (*m_fs->m_cumulative_solution)[i + 1] = m_declared[i].r_dst;
        (*m_fs->m_offset_map)[static_cast<uint32_t>(m_declared[i].slot.get_id())] =
            RTM_OFFSET_ENTRY{m_declared[i].r_src, m_declared[i].r_dst, m_declared[i].driver};
    }
    m_fs->m_dual_graph = std::move(graph);
    for (const DECLARED &s : m_declared)
        for (const HIPI_CONVERT_ENTRY &e : s.entries)
            mgr().add_convert_info(s.slot, e);
}

inline void WRITEBACK_RUN::apply()
{
    commit();
    mgr().apply_changes_to_atom_netlist(nullptr);
}

// Opens the running case's debug log. A process decides once whether it writes log files: when an
// earlier case of this process decided against it, the case runs again in a process of its own
// (whose result this one reports) and the caller returns at once (true).
inline bool run_alone_for_debug_log()
{
    vexel_test::open_debug_log();
    if (rtm_dbg_should_write_debug_logs())
        return false;
    const char *env = "VEXEL_ATOM_MGR_LOG_CHILD";
    if (std::getenv(env)) {
        ADD_FAILURE() << "no debug log in a process of its own";
        return true;
    }
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const vexel_test::CHILD_RUN run = vexel_test::run_self(std::filesystem::current_path(), env,
                                                           std::string(info->test_suite_name()) + "." + info->name());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    return true;
}

// Writes the design as BLIF to dir/name.blif and returns the path (an empty path on failure, with
// a test failure recorded).
inline std::filesystem::path write_blif(const CDB_ATOM_NETLIST &atoms, const std::filesystem::path &dir,
                                        const std::string &name)
{
    const std::filesystem::path p = dir / (name + ".blif");
    const std::string err = blif_write_file(atoms, p.string());
    EXPECT_EQ(err, "");
    return err.empty() ? p : std::filesystem::path();
}

// Text written to a file (the original design, for ABC).
inline std::filesystem::path write_text(const std::string &text, const std::filesystem::path &dir, const std::string &name)
{
    const std::filesystem::path p = dir / name;
    std::ofstream(p) << text;
    return p;
}

} // namespace wb_test
