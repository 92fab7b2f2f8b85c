// Timing-constraint services: accessories, clock utility, taint manager.
#include "host/timing/tdc/tdc_accessories.h"

#include <algorithm>
#include <filesystem>

#include <tcl.h>

#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_constraints.h"

namespace {

// Answers queries about clocks and synchronizer chains from the current analysis result, runs Tcl
// commands and scripts, and resets timing data when the netlist changes. The queries on nodes
// fetch the shared result, pick one corner of it and read that corner's register clocks by node
// id; the shared pointer keeps the result alive while they read. Clock names and periods come
// straight from the constraints instead. The accessories, the clock utility and the taint manager
// are single objects created at the first call of their getters.
std::shared_ptr<const STA_ANALYSIS_RESULT> current_result()
{
    STA_DB_MGR *db = sta_get_db_mgr();
    return db->get_timer()->get_result(db->analysis_corners());
}

// Without a corner, takes the first entry with a non-negative index. The pointer leads into r, so
// the caller must hold the result for as long as it uses it.
const STA_CORNER_RESULT *any_corner(const STA_ANALYSIS_RESULT &r, const TDB_CORNER *corner)
{
    if (corner)
        return r.corner(corner->get_index());
    for (auto &c : r.corners)
        if (c.corner_index >= 0)
            return &c;
    return nullptr;
}

} // namespace

TDB_NETLIST *TDC_ACCESSORIES::get_tdb_netlist() const { return TDB_MANAGER::get()->get_tdb_netlist(); }

// The vector is allocated here and not kept, so the caller has to delete it. Null stands for every
// case without chains: another kind, no netlist, no result, no usable corner or nothing found.
std::vector<TDC_SYNCHRONIZER_RECORD> *TDC_ACCESSORIES::get_synchronizer_registers(int kind) const
{
    // A synchronizer chain starts at a register whose only synchronous input comes straight from
    // a register of other clocks, and goes on through registers of its clock that are fed
    // straight by the previous one and only by it.
    if (kind != 1)
        return nullptr;
    TDB_NETLIST *nl = get_tdb_netlist();
    auto res = current_result();
    if (!nl || !res)
        return nullptr;
    const STA_CORNER_RESULT *cr = any_corner(*res, nullptr);
    if (!cr)
        return nullptr;
    // Keeps the order of the corner's entries, which matters because the chain test below compares
    // whole lists. A node past the end of the array has no clocks.
    auto clocks_of = [&](const TDB_NODE *n) {
        std::vector<int> out;
        if (n->get_id() < static_cast<int>(cr->reg_clocks.size()))
            for (auto &rc : cr->reg_clocks[n->get_id()])
                out.push_back(rc.clock);
        return out;
    };
    // Between two registers of a fitted netlist lie the register's output-term node, the routing
    // and the next register's input-term node: nodes that pass the signal on unchanged. A
    // connection is straight when only such nodes lie on it (one fan-in each going back, one
    // fan-out each going forward); the output of any other logic ends it.
    const int max_steps = nl->get_node_count();
    // Tells whether a walk may step over the node. The fan-in count must be one, as the walk back
    // then follows that single edge.
    auto passes_on = [](const TDB_NODE *n) {
        if (n->is_keeper() || n->fanin_edges_size() != 1)
            return false;
        if (!n->is_sta_type(TDB_STA_TYPE_OUTPUT_TERM))
            return true;
        const TDB_NODE *src = (*n->begin_fanin())->get_src_node();
        // An output-term node passes only when the register driving it belongs to the same atom;
        // otherwise it is the output of other logic.
        return n->get_atom() && src && src->is_keeper() && src->get_atom() == n->get_atom();
    };
    // Starts from the only synchronous edge of the register and steps back until a node does not
    // pass the signal on. That node must itself be a register, or the result is null.
    auto single_reg_source = [&](const TDB_NODE *n) -> const TDB_NODE * {
        if (n->deprecated_synch_edges_size() != 1)
            return nullptr;
        const TDB_NODE *s = (*n->begin_synch_edges())->get_src_node();
        // The step limit ends the walk if nodes with one fan-in form a loop.
        for (int steps = 0; s && passes_on(s) && steps < max_steps; ++steps)
            s = (*s->begin_fanin())->get_src_node();
        return s && s->is_reg() ? s : nullptr;
    };
    // The forward counterpart: a second fan-out anywhere before the next register gives null.
    auto single_reg_sink = [&](const TDB_NODE *n) -> const TDB_NODE * {
        const TDB_NODE *d = n;
        for (int steps = 0; steps < max_steps; ++steps) {
            if (d->fanout_edges_size() != 1)
                return nullptr;
            d = (*d->begin_fanout())->get_dst_node();
            // Has to come before the passes_on test, which refuses keepers and would reject the
            // register being looked for.
            if (!d || d->is_keeper())
                return d && d->is_reg() ? d : nullptr;
            if (!passes_on(d))
                return nullptr;
        }
        return nullptr;
    };
    auto *out = new std::vector<TDC_SYNCHRONIZER_RECORD>();
    std::vector<uint8_t> taken(nl->get_node_count(), 0);
    for (int i = 0; i < nl->get_node_count(); ++i) {
        const TDB_NODE *n = nl->get_live_node(i);
        if (!n || !n->is_reg() || taken[i])
            continue;
        const TDB_NODE *src = single_reg_source(n);
        auto mine = clocks_of(n);
        if (!src || mine.empty())
            continue;
        auto theirs = clocks_of(src);
        // A source without known clocks does not count as foreign, and one shared clock is enough
        // to rule it out. For a register on clock 1, a source on clock 2 is foreign, but one on
        // clocks 1 and 2 is not.
        bool foreign = !theirs.empty();
        for (int c : theirs)
            foreign = foreign && std::find(mine.begin(), mine.end(), c) == mine.end();
        if (!foreign)
            continue;
        // The 1 marks the head of a chain and the 0 below its followers. If A on clock 1 feeds B
        // and B feeds C, both on clock 2, the records are {B, 1} and {C, 0}; A is not recorded.
        out->push_back({i, 1});
        taken[i] = 1;
        // Follow the chain.
        const TDB_NODE *cur = n;
        while (true) {
            const TDB_NODE *next = nullptr;
            // The link must hold from both ends: the only sink of cur must have cur as its only
            // source. Such a follower shares its source's clocks, so the outer loop cannot take it
            // for a head, whatever the order of the ids.
            if (const TDB_NODE *d = single_reg_sink(cur))
                if (!taken[d->get_id()] && single_reg_source(d) == cur && clocks_of(d) == mine)
                    next = d;
            if (!next)
                break;
            out->push_back({next->get_id(), 0});
            taken[next->get_id()] = 1;
            cur = next;
        }
    }
    if (out->empty()) {
        delete out;
        return nullptr;
    }
    return out;
}

// No parameter is looked at: any change clears the taints and reinitializes the analysis manager,
// and the answer is true.
bool TDC_ACCESSORIES::setup_atom_modification(void *, void *, const TDC_AMM_PARAMS &, int, bool)
{
    // Atom modifications invalidate the timing analysis; the next query analyses again.
    tdc_get_atom_netlist_taint_manager()->clear();
    sta_get_db_mgr()->initialize(false);
    return true;
}

void *TDC_ACCESSORIES::get_interp()
{
    // Created at first use and then shared by commands and scripts. Only an interpreter made here
    // gets the SDC commands and the mark of ownership.
    if (!m_interp) {
        Tcl_Interp *interp = Tcl_CreateInterp();
        sta_register_sdc_commands(interp);
        m_interp = interp;
        m_own_interp = true;
    }
    return m_interp;
}

int TDC_ACCESSORIES::evaluate_tcl_command(const std::string &command, std::string *result)
{
    Tcl_Interp *interp = static_cast<Tcl_Interp *>(get_interp());
    // The length of -1 makes Tcl read up to the terminating zero. Global evaluation keeps
    // variables set by one command visible to the next.
    int rc = Tcl_EvalEx(interp, command.c_str(), -1, TCL_EVAL_GLOBAL);
    // Filled on failure as well, when it holds the error message. The copy is needed because the
    // next evaluation replaces the interpreter's result.
    if (result)
        *result = Tcl_GetStringResult(interp);
    return rc;
}

bool TDC_ACCESSORIES::run_post_analysis_script(const std::string &file_name)
{
    std::error_code ec;
    // The script is optional: a missing file or a directory counts as success. The error-code
    // overload reports a failed lookup without throwing.
    if (!std::filesystem::is_regular_file(file_name, ec))
        return true;
    Tcl_Interp *interp = static_cast<Tcl_Interp *>(get_interp());
    return Tcl_EvalFile(interp, file_name.c_str()) == TCL_OK;
}

// Resets only for the netlist in use; dropping any other leaves the timing structures alone.
void TDC_ACCESSORIES::drop_data_for_netlist(TDB_NETLIST *nl)
{
    if (nl == get_tdb_netlist())
        sta_reset_timing_structures(false);
}

TDC_ACCESSORIES *tdc_get_accessories()
{
    static TDC_ACCESSORIES s_accessories;
    return &s_accessories;
}

// ---------------------------------------------------------------- clock utility

int TDC_CLOCK_UTIL::get_num_clocks() const { return static_cast<int>(tdc_get_constraints().clocks().size()); }

// Replaces the list's contents with the ids in the order of the constraints.
void TDC_CLOCK_UTIL::get_clock_list(std::vector<int> &ids) const
{
    ids.clear();
    for (auto &c : tdc_get_constraints().clocks())
        ids.push_back(c.id);
}

std::vector<int> TDC_CLOCK_UTIL::get_clock_list() const
{
    std::vector<int> ids;
    get_clock_list(ids);
    return ids;
}

// An unknown id gives an empty name and leaves nothing of the old one.
void TDC_CLOCK_UTIL::get_clock_name(int clock_id, std::string &name) const
{
    const TDC_CLOCK *c = tdc_get_constraints().get_clock(clock_id);
    name = c ? c->name : std::string();
}

std::string TDC_CLOCK_UTIL::get_clock_name(int clock_id) const
{
    std::string s;
    get_clock_name(clock_id, s);
    return s;
}

// In picoseconds; 0 when the id is unknown.
int32_t TDC_CLOCK_UTIL::get_clock_period(int clock_id) const
{
    const TDC_CLOCK *c = tdc_get_constraints().get_clock(clock_id);
    return c ? c->period_ps : 0;
}

// Puts the clocks that start at the node first, then the clocks that reach it as a register. With
// source clock 2 and register clocks 2 and 5, the list is 2, 5.
void TDC_CLOCK_UTIL::get_clocks_of_node(const TDB_NODE *node, std::vector<int> &ids) const
{
    ids.clear();
    if (!node)
        return;
    auto res = current_result();
    if (!res || node->get_id() >= static_cast<int>(res->is_clock_source.size()))
        return;
    ids = res->clocks_of_source(node->get_id());
    if (const STA_CORNER_RESULT *cr = any_corner(*res, nullptr))
        for (auto &rc : cr->reg_clocks[node->get_id()])
            if (std::find(ids.begin(), ids.end(), rc.clock) == ids.end())
                ids.push_back(rc.clock);
}

// Unlike get_clocks_of_node, leaves out clocks that the node is only a source of. A clock with
// several entries is listed once.
void TDC_CLOCK_UTIL::get_clocks_of_register(const TDB_NODE *node, std::vector<int> &ids) const
{
    ids.clear();
    auto res = current_result();
    if (!node || !res)
        return;
    if (const STA_CORNER_RESULT *cr = any_corner(*res, nullptr); cr && node->get_id() < static_cast<int>(cr->reg_clocks.size()))
        for (auto &rc : cr->reg_clocks[node->get_id()])
            if (std::find(ids.begin(), ids.end(), rc.clock) == ids.end())
                ids.push_back(rc.clock);
}

int32_t TDC_CLOCK_UTIL::get_min_clock_delay(const TDB_NODE *node, int clock_id, const TDB_CORNER *corner) const
{
    auto res = current_result();
    if (!node || !res)
        return TDB_ILLEGAL_DELAY;
    // Without a corner given, the netlist's current one is used; only if that is null too does
    // any_corner choose the first valid one.
    const STA_CORNER_RESULT *cr =
        any_corner(*res, corner ? corner : node->get_netlist()->get_corner_manager().get_current_corner());
    if (!cr || node->get_id() >= static_cast<int>(cr->reg_clocks.size()))
        return TDB_ILLEGAL_DELAY;
    // The first entry for the clock decides. A clock that does not reach the register ends in
    // TDB_ILLEGAL_DELAY, as does a missing node, result or corner.
    for (auto &rc : cr->reg_clocks[node->get_id()])
        if (rc.clock == clock_id)
            return static_cast<int32_t>(rc.ins_min);
    return TDB_ILLEGAL_DELAY;
}

// Follows the same steps and corner choice as get_min_clock_delay but reads ins_max, so a change
// to one belongs in both.
int32_t TDC_CLOCK_UTIL::get_max_clock_delay(const TDB_NODE *node, int clock_id, const TDB_CORNER *corner) const
{
    auto res = current_result();
    if (!node || !res)
        return TDB_ILLEGAL_DELAY;
    const STA_CORNER_RESULT *cr =
        any_corner(*res, corner ? corner : node->get_netlist()->get_corner_manager().get_current_corner());
    if (!cr || node->get_id() >= static_cast<int>(cr->reg_clocks.size()))
        return TDB_ILLEGAL_DELAY;
    for (auto &rc : cr->reg_clocks[node->get_id()])
        if (rc.clock == clock_id)
            return static_cast<int32_t>(rc.ins_max);
    return TDB_ILLEGAL_DELAY;
}

TDC_CLOCK_UTIL *tdc_get_clock_util()
{
    static TDC_CLOCK_UTIL s_util;
    return &s_util;
}

TDC_ATOM_NETLIST_TAINT_MANAGER *tdc_get_atom_netlist_taint_manager()
{
    static TDC_ATOM_NETLIST_TAINT_MANAGER s_mgr;
    return &s_mgr;
}

// The four flags have no effect.
bool TDC_ACCESSORIES::update_timing_netlist(bool, bool, bool, bool)
{
    TDC_ACCESSORIES_CALLBACK_INTERFACE *installed = sta_get_tdc_callback_pointer();
    // The callback pointer is null during the computation, and the installed one is put back
    // afterwards whether or not it succeeded.
    sta_set_tdc_callback_pointer(nullptr);
    const bool ok = sta_sx2_compute_slack_for_tdc(true, false);
    sta_set_tdc_callback_pointer(installed);
    return ok;
}
