// Recommendation types, texts, the don't-touch reason map and the generator. See
// rtm_recommendations.h.
#include "fast_forward/rtm_recommendations.h"

#include <algorithm>
#include <cstdio>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_vlat_info.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_ea_traversal.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "graphs/rtm_constraint_graph_long_path.h"
#include "graphs/rtm_rbf_edge.h"
#include "reports/rtm_report.h"
#include "restrictions/rtm_dont_touch.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "netlist/rtm_netlist_paths.h"
#include "netlist/rtm_rnl_netlist.h"
#include "solver/rtm_retiming_solution.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"

// Turns the state left by a retiming run into advice items that name a type, a subject, registers
// or cells, clocks and clock transfers. generate_recommendations walks the dual graph's edges and
// nodes and then the constraint graph's lists, and it hands each candidate to a generate_ or add_
// method that appends to one output vector. Don't-touch bits become type numbers in
// rtm_dont_touch_types, and those numbers index the text tables below. The generator reads the
// shared flow state and its message class, which decides between advice and reason wording. Items
// can repeat until rtm_group_recommendations sorts them and drops equal identities. Within an item
// the type must be set before add_atom, and the transfers before the clocks are settled.
const char *const RTM_RECOMMENDATION::RECOMMEND_STR[MAX_RECOMMENDATIONS] = {
#define RTM_RECOMMENDATION_TEXT(type, recommend, reason) recommend,
#include "fast_forward/rtm_recommendation_texts.def"
#undef RTM_RECOMMENDATION_TEXT
};

// Built from the same list as RECOMMEND_STR with the other column picked, so one index gives
// matching texts in both tables. The position of an entry in the list is its type number;
// inserting a line in the middle would shift the numbers written out in the code below.
const char *const RTM_RECOMMENDATION::REASON_STR[MAX_RECOMMENDATIONS] = {
#define RTM_RECOMMENDATION_TEXT(type, recommend, reason) reason,
#include "fast_forward/rtm_recommendation_texts.def"
#undef RTM_RECOMMENDATION_TEXT
};

namespace {

// Pairs a don't-touch reason bit with the recommendation type that explains it.
struct REASON_TYPE
{
    // Position of the reason in the don't-touch bit set, compared with the bit numbers
    // rtm_dont_touch_types walks.
    int bit;
    // Index into RECOMMEND_STR and REASON_STR.
    int type;
};

// Searched from the front by get_type_of_dont_touch_reason, so if a bit were listed twice the
// earlier entry would win.
constexpr REASON_TYPE k_reason_types[] = {
#define RTM_DONT_TOUCH_REASON_TYPE(bit, type) {bit, type},
#include "fast_forward/rtm_dont_touch_reason_types.def"
#undef RTM_DONT_TOUCH_REASON_TYPE
};

// Tells whether an ignored bit 41 is reported as type 58 rather than looked up per instance. It is
// off unless the configuration turns it on.
bool asynch_clear_convert()
{
    // The static is filled on the first call and kept for the life of the process, so a later
    // change of the setting has no effect here.
    static const bool s_value = cfg_is_on("rtm_asynch_clear_convert", false);
    return s_value;
}

} // namespace

// Maps a reason bit to its type by a linear search of k_reason_types. Bits 1, 2 and 41 depend on
// user settings and are dealt with in rtm_dont_touch_types before it gets here.
int RTM_RECOMMENDATION::get_type_of_dont_touch_reason(int reason_bit)
{
    for (const REASON_TYPE &r : k_reason_types)
        if (r.bit == reason_bit)
            return r.type;
    // An unlisted bit is reported but does not stop the run. MAX_RECOMMENDATIONS is one past the
    // last valid type, and the caller must test for it before using the result as an index.
    RTM_INTERNAL_WARNING("unknown dt type for recommendation: %d", reason_bit);
    return MAX_RECOMMENDATIONS;
}

// These types do not overlap with those of is_optimization_type: 46 falls in the gap that function
// leaves between 45 and 47.
bool RTM_RECOMMENDATION::is_pipelining_type(int type) { return type == 6 || type == 46 || type == 52; }

bool RTM_RECOMMENDATION::is_optimization_type(int type)
{
    // Both ranges include their ends, so 7, 10, 41 and 45 count while 6, 11 and 46 do not.
    return (type >= 7 && type <= 10) || (type >= 41 && type <= 45) || type == 47 || type == 48;
}

// Picks the raw template, still holding its "%s" places, by type and message class.
// rtm_recommendation_text fills the places in.
const char *RTM_RECOMMENDATION::get_template(int type, int mc)
{
    // The type indexes fixed arrays, so it is checked against both ends first. This also catches
    // MAX_RECOMMENDATIONS, the "unknown" result of get_type_of_dont_touch_reason.
    RTM_CHECK_TEXT(type < MAX_RECOMMENDATIONS && type >= 0, "get_type() < MAX_RECOMMENDATIONS && get_type() >= 0");
    if (mc == RECOMMENDATION_MESSAGE)
        return RECOMMEND_STR[type];
    if (mc == REASON_MESSAGE)
        return REASON_STR[type];
    RTM_INTERNAL_ERROR("I don't recognize that message class");
    return "";
}

// Builds the final sentence by copying the template and replacing each "%s". With type 6, stages 1
// and subject "a -> b", the first place becomes "at least 1 pipeline stage " and the second "a ->
// b"; with stages 3 the noun turns plural. For types outside 6 to 10 every place gets the subject
// and stages has no effect on the result.
std::string rtm_recommendation_text(int type, int mc, const std::string &subject, int32_t stages)
{
    const std::string t = RTM_RECOMMENDATION::get_template(type, mc);
    // Types 6 to 10 take the stage phrase first: "at least N pipeline stage(s) ".
    const std::string phrase =
        "at least " + std::to_string(stages) + " pipeline stage" + (stages == 1 ? "" : "s") + " ";
    // Fill the "%s" places by hand: a subject is outside input and never a format.
    std::string out;
    // Counts the places met so far, because in the two-part templates only the first one takes the
    // stage phrase.
    int places = 0;
    const bool two = type >= 6 && type <= 10;
    for (size_t i = 0; i < t.size(); ++i) {
        // The test of i + 1 keeps a percent sign at the very end from reading past the string;
        // such a sign is copied as it is, like one followed by another letter.
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 's') {
            ++places;
            out += two && places == 1 ? phrase : subject;
            // Steps over the "s" so that it is not copied as text; the loop's own increment steps
            // over the percent sign.
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

RTM_RECOMMENDATION_GENERATOR::RTM_RECOMMENDATION_GENERATOR(RTM_FLOW_STATE &flow_state, int mc)
    : m_mc(mc), m_flow_state(flow_state)
{
    // The tables have a fixed size, and C++ fills elements without an initializer with null. A
    // list that is shorter than MAX_RECOMMENDATIONS therefore shows up here as a null at the tail,
    // before any text is asked for.
    for (int i = 0; i < MAX_RECOMMENDATIONS; ++i) {
        RTM_CHECK_TEXT(RTM_RECOMMENDATION::RECOMMEND_STR[i] != nullptr, "RTM_RECOMMENDATION::RECOMMEND_STR[i] != nullptr");
        RTM_CHECK_TEXT(RTM_RECOMMENDATION::REASON_STR[i] != nullptr, "RTM_RECOMMENDATION::REASON_STR[i] != nullptr");
    }
}

// Supplies the generator's message class and the flow state's settings object to the free
// function. The settings pointer may be null, which the function tests before each lookup.
std::vector<int> RTM_RECOMMENDATION_GENERATOR::get_dont_touch_types(RTM_DONT_TOUCH dt, const CDB_ATOM_NODE *atom) const
{
    return rtm_dont_touch_types(std::move(dt), atom, m_mc, m_flow_state.m_zsf.get());
}

// Turns a set of don't-touch bits into recommendation types. Bits 1, 2 and 41 come first since
// their type depends on what the user asked for; the others go through the table. With bits 1 and
// 41 set, neither ignored nor kept, and no atom, the result is {0, 5}. The object is taken by
// value, so the bits cleared along the way are those of a local copy and the caller can still
// store its own.
std::vector<int> rtm_dont_touch_types(RTM_DONT_TOUCH dt, const CDB_ATOM_NODE *atom, int mc, const RTM_ZSF *zsf)
{
    using RM = RTM_RECOMMENDATION;
    const int m_mc = mc;
    std::vector<int> types;
    CUT_DEV_HIPI_DONT_TOUCH_REASONS &reasons = dt.m_types;
    const CUT_DEV_HIPI_DONT_TOUCH_REASONS &first = dt.m_ignore_mask; // removal the user asked for
    const CUT_DEV_HIPI_DONT_TOUCH_REASONS &second = dt.m_keep_set;   // what the user keeps
    // The three special bits follow one pattern. An ignored bit speaks only in the recommendation
    // message, a kept bit only in the reason message, and a bit that is neither speaks in both.
    // The ignore mask is tested first, so it wins when a bit is in both sets.
    if (reasons.test(1)) {
        if (first.test(1)) {
            if (m_mc == RM::RECOMMENDATION_MESSAGE)
                types.push_back(59);
        } else if (second.test(1)) {
            if (m_mc == RM::REASON_MESSAGE)
                types.push_back(59);
        } else {
            // Without an atom the general type 0 is used; type 1 needs an atom that is known to be
            // a user lcell.
            types.push_back(atom && atom->is_user_lcell() ? 1 : 0);
        }
        // Clearing the bit here, even when no type was added, keeps the table loop below from
        // reporting it a second time.
        reasons.reset(1);
    }
    if (reasons.test(2)) {
        if (first.test(2)) {
            if (m_mc == RM::RECOMMENDATION_MESSAGE) {
                ACF_ENUM_VALUE_ENUM value = ACF_ENUM_NOT_SET;
                bool is_default = false;
                // is_default stays false when there is no atom or no settings object, which leads
                // to type 60. Type 2 is given when the lookup reports that the value is merely the
                // default for this instance.
                if (atom && zsf)
                    zsf->get_user_preserve(atom->get_instance_name(), value, &is_default);
                types.push_back(atom && is_default ? 2 : 60);
            }
        } else if (second.test(2)) {
            if (m_mc == RM::REASON_MESSAGE)
                types.push_back(60);
        } else {
            types.push_back(2);
        }
        reasons.reset(2);
    }
    if (reasons.test(41)) {
        if (first.test(41)) {
            if (m_mc == RM::RECOMMENDATION_MESSAGE) {
                // With the conversion setting on, the type is fixed at 58 and the instance's own
                // setting is not looked up.
                if (asynch_clear_convert()) {
                    types.push_back(58);
                } else {
                    // Starts at the remove value so that a skipped lookup, for want of an atom or
                    // settings, prints no warning below and ends in type 57.
                    ACF_ENUM_VALUE_ENUM value = ACF_ENUM_REMOVE;
                    bool is_default = false;
                    if (atom && zsf)
                        zsf->get_asynch_clear(atom->get_instance_name(), value, &is_default);
                    if (is_default) {
                        types.push_back(5);
                    } else {
                        // The mask says the clear may be ignored, so another value than remove is
                        // unexpected here. It is only printed; type 57 is added all the same.
                        if (value != ACF_ENUM_REMOVE)
                            rtm_dbg_print("WARNING: User has masked out aclear for %s but enum is not remove or "
                                          "convert: %d",
                                          atom ? atom->get_string_hpath().c_str() : "???",
                                          static_cast<int>(static_cast<int16_t>(value)));
                        types.push_back(57);
                    }
                }
            }
        } else if (second.test(41)) {
            if (m_mc == RM::REASON_MESSAGE)
                types.push_back(57);
        } else {
            types.push_back(5);
        }
        reasons.reset(41);
    }
    // The remaining bits are taken in rising order, which fixes the order of their types after
    // those of the special bits. A bit unknown to the table adds no type but is still cleared.
    for (int i = 0; i <= 58; ++i) {
        if (!reasons.test(i))
            continue;
        const int t = RM::get_type_of_dont_touch_reason(i);
        if (t != MAX_RECOMMENDATIONS)
            types.push_back(t);
        reasons.reset(i);
    }
    // The loop has cleared bits 0 to 58, so what can remain are bits above 58. They are accepted
    // only if the ignore mask holds them too; a new reason bit beyond 58 needs the loop bound
    // raised or it ends here.
    RTM_CHECK_TEXT((reasons & ~first).none(), "dt.get_user_masked_types().none()");
    return types;
}


// Collects the netlist nodes that belong to one atom by going from the atom id to its timing cell
// and from the cell's timing nodes back to the netlist. A null atom or an absent netlist gives an
// empty list, as does an atom without a cell.
std::vector<RNL_NODE> rtm_get_atom_rnl_nodes(const RTM_FLOW_STATE &s, const CDB_ATOM_NODE *atom)
{
    std::vector<RNL_NODE> out;
    const RTM_RNL_NETLIST *view = s.rnl_netlist();
    const TDB_NETLIST *tdb = view ? view->get_tdb_netlist() : nullptr;
    // An atom the write-back took out of the timing netlist has no nodes: nothing to name.
    const TDB_NETLIST_CELL *cell = atom && tdb ? tdb->get_cell_from_atom_id(atom->get_id()) : nullptr;
    if (cell == nullptr)
        return out;
    // Inputs come first, then buried nodes, then outputs. get_representative_rnl_node falls back
    // to the first element, so this order decides which node it picks.
    for (const std::vector<TDB_NODE_ID_TYPE> *ids : {&cell->inputs(), &cell->buried(), &cell->outputs()})
        for (TDB_NODE_ID_TYPE id : *ids) {
            // Some timing nodes may have no counterpart in the netlist; they are left out, so
            // callers never see a null node in the list.
            const RNL_NODE n = view->get_rnl_node_of_tdb_node(tdb->get_node(id));
            if (!n.is_null())
                out.push_back(n);
        }
    return out;
}

// Chooses the one node that stands for the atom in a report: the first whose instance name is the
// atom's own, else the first node of the atom, else a null node. Both fallbacks leave a debug
// message.
RNL_NODE get_representative_rnl_node(const RTM_FLOW_STATE &s, const CDB_ATOM_NODE *atom)
{
    const std::vector<RNL_NODE> nodes = rtm_get_atom_rnl_nodes(s, atom);
    const HDB_INSTANCE_NAME *own = atom ? atom->get_instance_name() : nullptr;
    for (RNL_NODE n : nodes)
        if (own != nullptr && rtm_get_rnl_node_iname(n, s.hipi_slot_mgr(), true) == own)
            return n;
    const std::string path = atom ? atom->get_string_hpath() : std::string("???");
    if (nodes.empty()) {
        rtm_dbg_print("Couldn't find any rnl nodes for atom %s; using nullptr", path.c_str());
        return RNL_NODE();
    }
    rtm_dbg_print("Couldn't find representative rnl node for atom %s; using first: %s", path.c_str(),
                  s.rnl_netlist() ? rnl_node_name(nodes.front(), *s.rnl_netlist()).c_str() : "");
    return nodes.front();
}

namespace {

// Marks "no slack known". It is the largest 32-bit value, so it never lowers a minimum, and
// callers compare against it before doing arithmetic.
constexpr int32_t k_max_slack_value = 0x7fffffff;

// The worst slack of the super clock transfer of a register's own clock (the transfer from its
// first clock to itself); false when the node has no clock or that transfer does not exist.
bool own_clock_slack(const RTM_FLOW_STATE &s, RNL_NODE n, const RTM_SLACK_VEC &wc, RTM_SLACK &slack)
{
    const RTM_RNL_NETLIST *view = s.rnl_netlist();
    const TDB_NODE *tdb = view && !n.is_null() ? view->get_tdb_node(n) : nullptr;
    // The node's timing view, the clock utility and the timing analysis are each needed below;
    // without one of them the slack is reported as missing and the output argument is left
    // untouched.
    if (tdb == nullptr || tdc_get_clock_util() == nullptr || s.timing_analysis() == nullptr)
        return false;
    std::vector<int> clocks;
    tdc_get_clock_util()->get_clocks_of_node(tdb, clocks);
    if (clocks.empty())
        return false;
    const RTM_DOMAIN_MGR &dm = rtm_link_domain_mgr(*s.timing_analysis());
    CT_ID ct = 0;
    bool found = false;
    // Passing the same clock as source and destination asks for the transfer inside one clock
    // domain. When a node has several clocks, only the first is looked at.
    dm.find_clock_transfer(clocks.front(), clocks.front(), ct, found);
    if (!found)
        return false;
    const int sct = dm.get_super_ct(static_cast<int>(ct));
    // The vector has one slot per super clock transfer. A negative or too large index is treated
    // like a transfer that does not exist.
    if (sct < 0 || static_cast<uint32_t>(sct) >= wc.size())
        return false;
    slack = wc[static_cast<uint32_t>(sct)];
    return true;
}

// The least setup slack of the edges at a node's cell: the fan-outs of its inputs (ingress) or the
// fan-ins of its outputs; MAX when there is none.
int32_t cell_edge_slack(const RTM_FLOW_STATE &s, RNL_NODE n, bool ingress)
{
    const RTM_RNL_NETLIST *view = s.rnl_netlist();
    const TDB_NETLIST *tdb = view ? view->get_tdb_netlist() : nullptr;
    const TDB_NODE *node = view && !n.is_null() ? view->get_tdb_node(n) : nullptr;
    RTM_COMMON_TIMING_ANALYSIS *cta = s.timing_analysis() ? s.timing_analysis()->get_common_timing_analysis() : nullptr;
    // A node with a negative atom id has no cell to look up, so it ends as "no edges" just like a
    // node that is missing altogether.
    if (tdb == nullptr || node == nullptr || node->get_atom_id() < 0 || cta == nullptr)
        return k_max_slack_value;
    const TDB_NETLIST_CELL *cell = tdb->get_cell_from_atom_id(node->get_atom_id());
    if (cell == nullptr)
        return k_max_slack_value;
    int32_t least = k_max_slack_value;
    for (TDB_NODE_ID_TYPE id : ingress ? cell->inputs() : cell->outputs()) {
        const TDB_NODE *t = tdb->get_node(id);
        if (t == nullptr)
            continue;
        // For an input the edges leaving it are measured, for an output the edges arriving at it,
        // so in both cases the walk goes from the pin towards the inside of the cell.
        if (ingress) {
            for (auto e = t->begin_fanout(); e != t->end_fanout(); ++e)
                least = std::min(least, cta->compute_edge_slack(*e, true));
        } else {
            for (auto e = t->begin_synch_edges(); e != t->end_fanin(); ++e)
                least = std::min(least, cta->compute_edge_slack(*e, true));
        }
    }
    return least;
}

} // namespace

// Tells whether the cells at the given nodes are close to limiting their own clock. For each node
// it takes the least slack at the cell minus the worst slack of the node's clock, and it compares
// the smallest difference with the reporting threshold. A cell slack of 120 against a worst slack
// of 100 gives a margin of 20. Nodes without a usable slack do not lower the margin, and an empty
// list leaves it at the maximum.
bool rtm_might_need_more_latency(const RTM_FLOW_STATE &s, const std::vector<RNL_NODE> &nodes, bool ingress)
{
    if (s.timing_analysis() == nullptr)
        return false;
    const RTM_SLACK_VEC wc = rtm_link_get_wc_slack_vec(*s.timing_analysis());
    int64_t margin = k_max_slack_value;
    for (RNL_NODE n : nodes) {
        RTM_SLACK own;
        // Differences are kept in 64 bits because two 32-bit slacks can lie further apart than 32
        // bits hold: 2000000000 minus -2000000000 is 4000000000.
        int64_t d = k_max_slack_value;
        // The maximum is a marker and not a measured slack, so it is kept out of the subtraction
        // on both sides. Subtracting it would yield a large negative number and make the node look
        // critical.
        if (own_clock_slack(s, n, wc, own) && own.m_value != k_max_slack_value) {
            const int32_t cell = cell_edge_slack(s, n, ingress);
            if (cell != k_max_slack_value)
                d = static_cast<int64_t>(cell) - own.m_value;
        }
        margin = std::min(margin, d);
    }
    return margin < RTM_CFG::RTM_REPORTING_SLACK_DELTA_THRESHOLD;
}

namespace {

// The clocks of a netlist node (its host timing node's), sorted, without repeats.
std::vector<int32_t> node_clocks(const RTM_FLOW_STATE &fs, RNL_NODE node)
{
    std::vector<int> ids;
    const TDB_NODE *tdb = !node.is_null() && fs.rnl_netlist() ? fs.rnl_netlist()->get_tdb_node(node) : nullptr;
    if (tdb != nullptr && tdc_get_clock_util() != nullptr)
        tdc_get_clock_util()->get_clocks_of_node(tdb, ids);
    // std::unique removes only neighbours that are equal, so the sort has to come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return std::vector<int32_t>(ids.begin(), ids.end());
}

// The clock transfers relevant at a dual-graph node, added to the item.
void add_node_cts(const RTM_FLOW_STATE &fs, RTM_RECOMMENDATION_ITEM &item, RDG_NODE_ID node, bool match_src,
                  bool match_dst)
{
    const RTM_CONSTRAINT_GRAPH *cg = fs.constraint_graph();
    if (cg == nullptr || fs.timing_analysis() == nullptr || node == RDG_INVALID_NODE_ID)
        return;
    const RTM_DOMAIN_MGR &dm = rtm_link_domain_mgr(*fs.timing_analysis());
    for (int ct = 0; ct < dm.get_num_ct(); ++ct) {
        // Transfers are appended without a look at those already in the item. Two calls for the
        // two ends of an edge can therefore add the same transfer twice, each time with its own
        // match flags.
        if (!cg->is_ct_relevant(static_cast<uint32_t>(node), static_cast<uint32_t>(ct)))
            continue;
        const std::pair<int32_t, int32_t> p = dm.get_domain_pair(ct);
        // The two flags record which clock of the transfer belongs to the item: match_src the
        // source clock, match_dst the destination clock. add_edge_cts sets one of them per end; a
        // node inside the logic gets both.
        item.m_cts.push_back({p.first, p.second, dm.get_super_ct(ct), match_src, match_dst});
    }
}

// The clocks of a cell's entry, sorted, without repeats. The host names clocks only at registers
// and clock sources: a combinational cell takes the clocks of the clock transfers through its node.
void settle_node_clocks(RTM_RECOMMENDATION_NODE &n, const RTM_RECOMMENDATION_ITEM &item)
{
    // The item's transfers must be in place before this runs. A cell without clocks and with the
    // transfers 3 to 5 and 5 to 5 first collects 3, 5, 5, 5 and ends with {3, 5}. A cell that
    // already has clocks does not take any from the transfers.
    if (n.m_clocks.empty())
        for (const RTM_RECOMMENDATION_CT &ct : item.m_cts) {
            n.m_clocks.push_back(ct.m_src_clk);
            n.m_clocks.push_back(ct.m_dst_clk);
        }
    std::sort(n.m_clocks.begin(), n.m_clocks.end());
    n.m_clocks.erase(std::unique(n.m_clocks.begin(), n.m_clocks.end()), n.m_clocks.end());
}

} // namespace

// Returns the clocks of the register in a slot. An empty result means that no domain could be
// found, and generate_edge_recommendations then gives no advice for the site.
std::vector<int32_t> rtm_get_keeper_clock_domains(const RTM_FLOW_STATE &fs, uint32_t slot_id)
{
    // A register that slot conversion replaced keeps the clocks recorded for it.
    const RTM_TDB_NETLIST_MGR *mgr = fs.tdb_netlist_mgr();
    // The record is consulted before the slot because it must win over what the slot holds now. It
    // is returned in its recorded order, without the sorting that node_clocks does.
    if (mgr != nullptr && mgr->has_original_node_info(static_cast<int>(slot_id))) {
        const RTM_KEEPER_NODE_INFO &info = mgr->get_original_node_info(static_cast<int>(slot_id));
        return std::vector<int32_t>(info.m_clock_ids.begin(), info.m_clock_ids.end());
    }
    const RTM_HIPI_SLOT_MGR *slot_mgr = fs.hipi_slot_mgr();
    if (slot_mgr == nullptr)
        return {};
    const RTM_HIPI_SLOT slot = slot_mgr->get_slot_from_slot_id(static_cast<int>(slot_id));
    if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return {};
    const RNL_NODE site = slot.get_keeper_site(*slot_mgr);
    // Other kinds of keeper site do not count as having a clock of their own here, so they come
    // back empty.
    if (site.is_null() || !site.is_reg_or_latch())
        return {};
    return node_clocks(fs, site);
}

// Appends the register in a slot to endpoint ep of the item, with its name, netlist node and
// clocks. A register without an instance name is not added. One with a name but an invalid slot is
// added with a null node, as happens when only the name could be recovered.
void RTM_RECOMMENDATION_GENERATOR::add_keeper(RTM_RECOMMENDATION_ITEM &item, int ep, uint32_t slot_id) const
{
    RTM_RECOMMENDATION_NODE n;
    const RTM_HIPI_SLOT_MGR *slot_mgr = m_flow_state.hipi_slot_mgr();
    if (slot_mgr == nullptr)
        return;
    n.m_iname = get_keeper_iname(static_cast<int>(slot_id), m_flow_state.tdb_netlist_mgr(), *slot_mgr);
    const RTM_HIPI_SLOT slot = slot_mgr->get_slot_from_slot_id(static_cast<int>(slot_id));
    if (slot.get_id() != RTM_HIPI_SLOT::INVALID_SLOT_ID)
        n.m_node = slot.get_keeper_site(*slot_mgr);
    n.m_clocks = rtm_get_keeper_clock_domains(m_flow_state, slot_id);
    if (n.m_iname != nullptr)
        item.m_nodes[ep].push_back(std::move(n));
}

// Gives the item the transfers at both ends of a register's edge. An end without a node adds
// nothing, since add_node_cts returns at once for the invalid id.
void RTM_RECOMMENDATION_GENERATOR::add_edge_cts(RTM_RECOMMENDATION_ITEM &item, const RDG_EDGE &edge) const
{
    // Paths that arrive at the register end in its clock, those that leave start in it.
    add_node_cts(m_flow_state, item, edge.get_src_node_id(), false, true);
    add_node_cts(m_flow_state, item, edge.get_dst_node_id(), true, false);
}

// Fills in the cell part of an item: the atom, its node id, the representative node, its clocks
// and its transfers. item.m_type must already be set because types 44 and 45 treat missing clocks
// differently. The entry goes to endpoint 0, and only when the atom has an instance name.
void RTM_RECOMMENDATION_GENERATOR::add_atom(RTM_RECOMMENDATION_ITEM &item, const CDB_ATOM_NODE *atom,
                                           RDG_NODE_ID node) const
{
    item.m_atom = atom;
    item.m_node_id = static_cast<int32_t>(node);
    RTM_RECOMMENDATION_NODE n;
    n.m_iname = atom ? atom->get_instance_name() : nullptr;
    n.m_node = get_representative_rnl_node(m_flow_state, atom);
    // The clock domains and transfers of the atom: those of its timing nodes (cell inputs, buried
    // nodes, outputs).
    const std::vector<RNL_NODE> nodes = rtm_get_atom_rnl_nodes(m_flow_state, atom);
    for (RNL_NODE t : nodes) {
        // Several timing nodes of one cell usually share clocks, so repeats pile up here; both
        // branches further down sort and remove them.
        const std::vector<int32_t> clocks = node_clocks(m_flow_state, t);
        n.m_clocks.insert(n.m_clocks.end(), clocks.begin(), clocks.end());
        add_rnl_node_cts(item, t);
    }
    // A cell whose nodes the dual graph does not hold takes the transfers of its node.
    if (item.m_cts.empty() && node != RDG_INVALID_NODE_ID)
        add_node_cts(m_flow_state, item, node, true, true);
    // For these types clocks are not borrowed from the transfers, as settle_node_clocks would do,
    // so a block whose nodes have no clock stays recognizable as such.
    const bool unregistered = item.m_type == 44 || item.m_type == 45;
    if (unregistered) {
        // A block without clocks of its own is in the placeholder domain -2.
        std::sort(n.m_clocks.begin(), n.m_clocks.end());
        n.m_clocks.erase(std::unique(n.m_clocks.begin(), n.m_clocks.end()), n.m_clocks.end());
        if (n.m_clocks.empty())
            n.m_clocks = {-2};
    } else {
        settle_node_clocks(n, item);
    }
    if (n.m_iname != nullptr)
        item.m_nodes[0].push_back(std::move(n));
}

// Adds the clock transfers at one netlist node. A keeper site is represented by an edge of the
// dual graph and so has two ends with different flags; any other node is looked up as a dual-graph
// node and gets both flags.
void RTM_RECOMMENDATION_GENERATOR::add_rnl_node_cts(RTM_RECOMMENDATION_ITEM &item, RNL_NODE node) const
{
    const RTM_HIPI_SLOT_MGR *slot_mgr = m_flow_state.hipi_slot_mgr();
    const RTM_DUAL_GRAPH *dg = m_flow_state.dual_graph();
    if (slot_mgr == nullptr || dg == nullptr || node.is_null())
        return;
    if (slot_mgr->is_node_keeper_site(node)) {
        const uint32_t slot = static_cast<uint32_t>(slot_mgr->get_anchor_id_of_keeper(node));
        // There is no index from slot to edge here, so the edges are searched in order and the
        // first with this slot is used. A slot that no edge holds adds no transfers, and each
        // keeper node costs one such walk.
        for (uint32_t e = 0; e < dg->get_num_edges(); ++e)
            if (dg->get_edge(static_cast<RDG_EDGE_ID>(e)).get_hipi_slot_id() == slot) {
                add_edge_cts(item, dg->get_edge(static_cast<RDG_EDGE_ID>(e)));
                return;
            }
        return;
    }
    // The lookup can also report an edge through its last argument. Only the node matters here,
    // and an invalid one is turned away by add_node_cts.
    RDG_EDGE_ID unused = RDG_INVALID_EDGE_ID;
    add_node_cts(m_flow_state, item, rdg_get_rdg_node_of_rnl_node(*dg, node, m_flow_state.m_skip.get(), unused), true,
                 true);
}

// Builds the item of type 47 for a block whose registers are moved by hand. Both the register-site
// path and the node path use it, so the same block and node produce the same key from either side
// and can later be merged. The caller adds the don't-touch set.
RTM_RECOMMENDATION_ITEM RTM_RECOMMENDATION_GENERATOR::move_latency_item(const CDB_ATOM_NODE *atom, RDG_NODE_ID node) const
{
    const RTM_RETIMING_SOLUTION *r = m_flow_state.cumulative_solution();
    RTM_RECOMMENDATION_ITEM item;
    item.m_type = 47;
    item.m_type_string = rtm_move_latency_type_string(atom);
    item.m_subject = atom ? atom->get_string_hpath() : std::string("???");
    // The node's value in the cumulative solution, sign included. Without a solution or a node it
    // is 0.
    item.m_move_latency = r != nullptr && node != RDG_INVALID_NODE_ID ? (*r)[static_cast<size_t>(node)] : 0;
    // Atom and node, each after a separator: keys of different blocks never meet.
    item.m_key = "47|" + std::to_string(static_cast<uint32_t>(node)) + "|" +
                 std::to_string(atom ? static_cast<long long>(atom->get_id()) : -1LL);
    item.m_register_class = 2;
    item.m_register_id = static_cast<int32_t>(node);
    item.m_dont_touch = true;
    // Comes after the type is set, since add_atom reads it.
    add_atom(item, atom, node);
    return item;
}

// Returns an empty string when the register has no name or there is no slot manager. Callers put
// their own text in its place, such as "slot 14", "input" or "?".
std::string RTM_RECOMMENDATION_GENERATOR::keeper_name(uint32_t slot_id) const
{
    const RTM_HIPI_SLOT_MGR *slot_mgr = m_flow_state.hipi_slot_mgr();
    if (slot_mgr == nullptr)
        return std::string();
    const HDB_INSTANCE_NAME *name = get_keeper_iname(static_cast<int>(slot_id), m_flow_state.tdb_netlist_mgr(), *slot_mgr);
    return name ? name->get_string_hpath() : std::string();
}

// What a move-latency recommendation is about, by the kind of its block.
std::string rtm_move_latency_type_string(const CDB_ATOM_NODE *atom)
{
    if (atom == nullptr)
        return "block";
    if (atom->is_ram())
        return "RAM Block";
    if (atom->is_lutram())
        return "LUTRAM Block";
    if (atom->is_mac() || atom->is_fp_mac())
        return "DSP Block";
    return "block";
}

// Creates one item for each type that explains why the register site of this edge is held. The
// type list comes from the site's don't-touch bits, plus type 52 when a synchronizer's
// forward-only rule applies. A site that is not held yields no types and so no item.
void RTM_RECOMMENDATION_GENERATOR::generate_edge_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out,
                                                                 const RDG_EDGE &edge, const RBF_EDGE *constraint) const
{
    const RTM_HIPI_SLOT_MGR *slot_mgr = m_flow_state.hipi_slot_mgr();
    if (slot_mgr == nullptr || !m_flow_state.m_dont_touch_mgr)
        return;
    RTM_DONT_TOUCH dt;
    const RTM_HIPI_SLOT slot = slot_mgr->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
    if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return;
    // A flip-flop site taken at its clock-enable loop-back or Q feedback is not the register's own
    // output, and a keeper without a clock domain belongs to no group: neither gets advice.
    if (slot.get_type() == RTM_NODE_TYPE_FF && slot.is_ce_loop_or_qfbk_ff())
        return;
    if (rtm_get_keeper_clock_domains(m_flow_state, edge.get_hipi_slot_id()).empty())
        return;
    // A site without a don't-touch entry has no don't-touch types, but may still be held by the
    // forward-only rule of a synchronizer.
    m_flow_state.m_dont_touch_mgr->get_slot_dont_touch(slot, dt);
    const CDB_ATOM_NODE *atom = slot.get_atom_node(*slot_mgr);
    const std::string name = keeper_name(edge.get_hipi_slot_id());
    std::vector<int> types = get_dont_touch_types(dt, atom);
    // A register held by the forward-only rule of a synchronizer: on a critical chain, the chain's
    // constraint; after a retime, the site's own forward-only edge once registers moved forward
    // across its destination.
    if (m_mc == RTM_RECOMMENDATION::REASON_MESSAGE) {
        if (constraint != nullptr && constraint->get_type() == RBF_EDGE::SYNCHRONIZER_FW_ONLY)
            types.push_back(52);
    } else {
        RTM_CHECK_TEXT(m_mc == RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE,
                       "m_mc == RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE");
        RTM_CONSTRAINT_GRAPH *cg = m_flow_state.constraint_graph();
        const RTM_RETIMING_SOLUTION *r = m_flow_state.cumulative_solution();
        const RDG_NODE_ID dst = edge.get_dst_node_id();
        // Without a constraint from the caller, the rule is looked up as an edge between the
        // site's destination node and the host node. A constraint that was passed in is kept.
        if (constraint == nullptr && cg != nullptr && dst != RDG_INVALID_NODE_ID)
            constraint = cg->find_edge_host_aware(static_cast<uint32_t>(dst),
                                                  static_cast<uint32_t>(m_flow_state.dual_graph()->get_host_node_id()),
                                                  RBF_EDGE::SYNCHRONIZER_FW_ONLY, -1);
        // The sign carries the direction: a value below 0 means registers went forward across the
        // node. With -1 type 52 is added; with 0 or 2 the rule did not hold anything back.
        if (constraint != nullptr && constraint->get_type() == RBF_EDGE::SYNCHRONIZER_FW_ONLY && r != nullptr &&
            (*r)[static_cast<size_t>(dst)] < 0)
            types.push_back(52);
    }
    for (int t : types) {
        // A block that moves registers only by hand: the atom of the site, at the node the site
        // leads into.
        if (t == 47) {
            // This type describes the block and not the register, so it takes an item keyed by
            // atom and node. That way several sites leading into one block at the same node end up
            // with one identity.
            RTM_RECOMMENDATION_ITEM item = move_latency_item(atom, edge.get_dst_node_id());
            item.m_dt = dt;
            out.push_back(std::move(item));
            continue;
        }
        RTM_RECOMMENDATION_ITEM item;
        item.m_type = t;
        item.m_type_string = "Register";
        item.m_subject = name.empty() ? "slot " + std::to_string(edge.get_hipi_slot_id()) : name;
        // Type and edge id together, such as "5|88", so one site can carry several types while a
        // repeat of the same type at the same site has the same key.
        item.m_key = std::to_string(t) + "|" + std::to_string(edge.get_id());
        item.m_register_class = 1;
        item.m_register_id = static_cast<int32_t>(edge.get_id());
        item.m_edge_id = static_cast<int32_t>(edge.get_id());
        item.m_atom = atom;
        item.m_dont_touch = true;
        item.m_dt = dt;
        add_keeper(item, 0, edge.get_hipi_slot_id());
        add_edge_cts(item, edge);
        out.push_back(std::move(item));
    }
}

// Creates the item for a variable-latency node whose latency changed by a stages. The kind and the
// sign of a select the type and the direction: kind 3 with a = -2 gives type 7, ingress, 2 stages
// and a latency of -2. Nodes without latency information are passed over.
void RTM_RECOMMENDATION_GENERATOR::add_vlat_recommendation(std::vector<RTM_RECOMMENDATION_ITEM> &out, RDG_NODE_ID id,
                                                           int kind, int32_t a) const
{
    RTM_CHECK_TEXT(kind >= 0 && kind < 4, "vlat_type < MAX_VLAT");
    const RTM_VLAT_INFO *vlat = m_flow_state.vlat_info_available() ? m_flow_state.vlat_info() : nullptr;
    const uint32_t n = static_cast<uint32_t>(id);
    if (vlat == nullptr || !vlat->has_vlat_info_node(n))
        return;
    const RTM_VLAT_INFO_ENTRY &entry = vlat->get_vlat_info_node(n).get_entry(kind);
    // Both lists must have an entry because the subject below is built from the front of each. An
    // item with one side missing would also leave one endpoint empty.
    if (entry.m_src_keepers.empty() || entry.m_dst_keepers.empty()) {
        rtm_dbg_print("WARNING: Did not report vlat recommendation for %u because no keepers were found on "
                      "one side!",
                      n);
        return;
    }
    const bool negative = a < 0;
    RTM_RECOMMENDATION_ITEM item;
    // Kinds 0 and 1 share type 6 whatever the sign. Kind 2 gives 10 for a negative count and 9
    // otherwise, kind 3 gives 7 or 8.
    item.m_type = kind <= 1 ? 6 : kind == 2 ? (negative ? 10 : 9) : (negative ? 7 : 8);
    item.m_type_string = "Path";
    // The count is stored without its sign for use in the text; m_latency further down keeps the
    // sign.
    item.m_stages = a < 0 ? -a : a;
    item.m_ingress = kind == 1 || kind == 3;
    // The subject: the registers on both sides of the node.
    const std::string src = keeper_name(entry.m_src_keepers.front());
    const std::string dst = keeper_name(entry.m_dst_keepers.front());
    // Names the first register of each side and counts the others: three sources and one
    // destination read "a (and 2 more) -> b". A register without a name shows as "input" or
    // "output".
    item.m_subject = (src.empty() ? std::string("input") : src) +
                     (entry.m_src_keepers.size() > 1 ? " (and " + std::to_string(entry.m_src_keepers.size() - 1) + " more)" : "") +
                     " -> " + (dst.empty() ? std::string("output") : dst) +
                     (entry.m_dst_keepers.size() > 1 ? " (and " + std::to_string(entry.m_dst_keepers.size() - 1) + " more)" : "");
    for (uint32_t k : entry.m_src_keepers)
        item.m_names.push_back(keeper_name(k));
    // The direction is not part of the key. Kinds 0 and 1 at the same node both give type 6 and
    // the same key, so m_direction_relevant must be set for rtm_recommendation_identity to tell
    // them apart.
    item.m_key = std::to_string(item.m_type) + "|" + std::to_string(n);
    // Endpoint 0 is the side of the node the stages go to: the sources of an ingress
    // recommendation, the destinations of an egress one.
    item.m_latency = a;
    item.m_node_id = static_cast<int32_t>(n);
    item.m_direction_relevant = true;
    const std::vector<uint32_t> &near = item.m_ingress ? entry.m_src_keepers : entry.m_dst_keepers;
    const std::vector<uint32_t> &far = item.m_ingress ? entry.m_dst_keepers : entry.m_src_keepers;
    // A path whose far side starts at a top-level input port names no top-level output port on
    // its near side.
    auto port_flag = [&](uint32_t keeper, uint32_t flag) {
        const RTM_HIPI_SLOT_MGR *slots = m_flow_state.hipi_slot_mgr();
        const HDB_INSTANCE_NAME *name =
            slots != nullptr ? get_keeper_iname(static_cast<int>(keeper), m_flow_state.tdb_netlist_mgr(), *slots)
                             : nullptr;
        // A register without a name counts as not being a port, so it is never held back by the
        // filter below.
        return name != nullptr && name->check_flag(flag);
    };
    const bool far_side_input = std::any_of(far.begin(), far.end(), [&](uint32_t k) {
        return port_flag(k, HDB_INSTANCE_NAME::FLAG_TOP_INPUT_PORT);
    });
    for (uint32_t k : near)
        if (!far_side_input || !port_flag(k, HDB_INSTANCE_NAME::FLAG_TOP_OUTPUT_PORT))
            add_keeper(item, 0, k);
    for (uint32_t k : far)
        add_keeper(item, 1, k);
    add_node_cts(m_flow_state, item, id, true, true);
    for (const std::pair<int, int> &p : entry.m_domain_pairs)
        item.m_vlat_pairs.emplace_back(p.first, p.second);
    out.push_back(std::move(item));
}

// Creates the items for the atoms of a dual-graph node that are held by don't-touch rules, and
// returns how many were added. One don't-touch set covers the whole node, but it is translated per
// atom since an atom's kind and settings can change the type. Without a set or an atom list the
// result is 0.
int RTM_RECOMMENDATION_GENERATOR::generate_node_dont_touch_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out,
                                                                          RDG_NODE_ID id) const
{
    if (!m_flow_state.m_dont_touch_mgr)
        return 0;
    const RTM_DONT_TOUCH_MGR &dt_mgr = *m_flow_state.m_dont_touch_mgr;
    RTM_DONT_TOUCH dt;
    if (!dt_mgr.get_rdg_node_dont_touch(id, dt))
        return 0;
    const RTM_DONT_TOUCH_MGR::ATOM_LIST *atoms = dt_mgr.get_rdg_node_atoms(id);
    if (atoms == nullptr)
        return 0;
    const uint32_t n = static_cast<uint32_t>(id);
    int count = 0;
    for (const CDB_ATOM_NODE *atom : *atoms) {
        for (int t : get_dont_touch_types(dt, atom)) {
            if (t == 47) {
                RTM_RECOMMENDATION_ITEM item = move_latency_item(atom, id);
                item.m_dt = dt;
                out.push_back(std::move(item));
                ++count;
                continue;
            }
            RTM_RECOMMENDATION_ITEM item;
            item.m_type = t;
            item.m_type_string = atom && atom->is_user_lcell() ? "Primitive Cell" : "Cell";
            item.m_subject = atom ? atom->get_string_hpath() : std::string("???");
            // The atom id is part of the key because several atoms of one node can have the same
            // type; without it, grouping would keep just one of them.
            item.m_key = std::to_string(t) + "|" + std::to_string(n) + "|" +
                         std::to_string(atom ? static_cast<long long>(atom->get_id()) : -1LL);
            item.m_register_class = 2;
            item.m_register_id = static_cast<int32_t>(n);
            item.m_dont_touch = true;
            item.m_dt = dt;
            add_atom(item, atom, id);
            out.push_back(std::move(item));
            ++count;
        }
    }
    return count;
}

// Writes the detail lines for a path that was pipelined: the slot of the added register, the
// registers before and after it, the critical path, and the chain in which it appeared. If a
// graph, slot manager or netlist is absent the item simply has no detail lines.
void RTM_RECOMMENDATION_GENERATOR::add_broken_path_lines(RTM_RECOMMENDATION_ITEM &item, const RTM_LONG_PATH &path) const
{
    const RTM_DUAL_GRAPH *dg = m_flow_state.dual_graph();
    const RTM_HIPI_SLOT_MGR *slots = m_flow_state.hipi_slot_mgr();
    const RTM_RNL_NETLIST *view = m_flow_state.rnl_netlist();
    if (dg == nullptr || slots == nullptr || view == nullptr)
        return;
    // The text describes a single added register, so a path with none or with several edges is
    // rejected before front() is used.
    RTM_CHECK_TEXT(path.m_rdg_edge_ids.size() == 1, "path.get_added_registers().size() == 1");
    const int32_t edge_id = path.m_rdg_edge_ids.front();
    RTM_CHECK_TEXT(edge_id >= 0 && static_cast<uint32_t>(edge_id) < dg->get_num_edges(), "is_valid_edge_id(edge_id)");
    const RTM_HIPI_SLOT slot =
        slots->get_slot_from_slot_id(static_cast<int>(dg->get_edge(static_cast<RDG_EDGE_ID>(edge_id)).get_hipi_slot_id()));
    const RNL_NODE site = slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID ? RNL_NODE() : slot.get_keeper_site(*slots);
    RTM_CHECK_TEXT(!site.is_null(), "rnl_node");
    std::vector<std::string> &lines = item.m_detail_lines;
    lines.push_back("Added a Pipeline Register in the Slot " + rnl_node_name(site, *view));
    lines.emplace_back("   From:");
    // The same search is run twice from the site, with false for the "From" list and true for the
    // "To" list.
    for (RNL_NODE n : rtm_recommendation_keepers(*view, site, false, m_flow_state.m_skip.get()))
        lines.push_back("       " + rtm_get_rnl_node_short_name(n, slots, true));
    lines.emplace_back("   To:");
    for (RNL_NODE n : rtm_recommendation_keepers(*view, site, true, m_flow_state.m_skip.get()))
        lines.push_back("       " + rtm_get_rnl_node_short_name(n, slots, true));
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  " Register Was Added to Pipeline the Following Critical Timing Path (rbf edge id %d):",
                  path.m_broken_edge ? static_cast<int>(path.m_broken_edge->get_id()) : -1);
    lines.emplace_back(buf);
    for (const std::string &name : path.m_node_names)
        lines.push_back("  " + name);
    std::string chain;
    RTM_REPORT::get_nc_type_name(path.m_critical_chain, chain);
    lines.push_back(" Timing Path Was Pipelined Because it Appeared in the Following Critical Chain (" + chain + "):");
    for (const std::string &line : path.m_text_lines)
        if (!line.empty())
            lines.push_back("  " + line);
}

// Runs the generators one after the other and appends what they find to out. A dual graph and a
// cumulative solution are required, since the moved registers are read from both; without them
// nothing is added. Repeats are not removed here. relaxed_atoms matters only to the last step, for
// DSP and RAM blocks.
void RTM_RECOMMENDATION_GENERATOR::generate_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out,
                                                            const std::set<const CDB_ATOM_NODE *> &relaxed_atoms) const
{
    const RTM_DUAL_GRAPH *dg = m_flow_state.dual_graph();
    const RTM_RETIMING_SOLUTION *r = m_flow_state.cumulative_solution();
    if (dg == nullptr || r == nullptr)
        return;
    // Reads a node's value from the solution and treats a missing edge end as not moved, so an
    // edge with one open end is judged by the other end alone.
    auto value = [&](RDG_NODE_ID n) { return n == RDG_INVALID_NODE_ID ? 0 : (*r)[static_cast<size_t>(n)]; };
    // Register sites the retiming moved registers across.
    for (uint32_t e = 0; e < dg->get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg->get_edge(static_cast<RDG_EDGE_ID>(e));
        // A site without a node at either end is left out even in the test mode, as there is
        // nothing it could be moved across.
        if (edge.get_src_node_id() == RDG_INVALID_NODE_ID && edge.get_dst_node_id() == RDG_INVALID_NODE_ID)
            continue;
        // (The generator's test mode looks at every site, moved or not.)
        if (!RTM_CFG::RTM_TEST_RECOMMENDATION_GENERATOR && value(edge.get_src_node_id()) == 0 &&
            value(edge.get_dst_node_id()) == 0)
            continue;
        generate_edge_recommendations(out, edge);
    }
    // Variable-latency nodes that took (or gave up) pipeline stages, and the atoms of nodes the
    // retiming moved registers across.
    for (uint32_t n = 0; n < dg->get_num_nodes(); ++n) {
        const RDG_NODE_ID id = static_cast<RDG_NODE_ID>(n);
        const RDG_NODE &node = dg->get_node(id);
        int32_t a = value(id);
        // The test mode makes up stage counts: added at inputs, taken away at outputs.
        if (RTM_CFG::RTM_TEST_RECOMMENDATION_GENERATOR) {
            // Node 7 gives 7 % 5 + 1 = 3 stages as kind 0 and -3 as kind 1. The added 1 keeps the
            // count away from 0, which would suppress the item. A node of both kinds follows the
            // first branch, and one of neither keeps its real value.
            if (node.is_variable_latency_type(static_cast<RDG_VLAT_TYPE>(0)))
                a = static_cast<int32_t>(n % 5) + 1;
            else if (node.is_variable_latency_type(static_cast<RDG_VLAT_TYPE>(1)))
                a = -static_cast<int32_t>(n % 5) - 1;
        }
        if (a != 0)
            for (int kind = 0; kind < 4; ++kind)
                if (node.is_variable_latency_type(static_cast<RDG_VLAT_TYPE>(kind)))
                    add_vlat_recommendation(out, id, kind, a);
        // Uses the solution's value and not a, so the stage counts made up in test mode do not
        // bring up don't-touch items for nodes that did not move.
        if (value(id) != 0)
            generate_node_dont_touch_recommendations(out, id);
    }
    // Registers whose power-up value was made "don't care", where registers moved.
    if (const RTM_CONSTRAINT_GRAPH *cg = m_flow_state.constraint_graph()) {
        for (int32_t e : cg->get_power_up_dont_care_edges()) {
            RTM_CHECK_TEXT(e >= 0 && static_cast<uint32_t>(e) < dg->get_num_edges(), "is_valid_edge_id(edge_id)");
            const RDG_EDGE &edge = dg->get_edge(static_cast<RDG_EDGE_ID>(e));
            // The same filter as for the register sites above: the register is reported if at
            // least one end of its edge has a nonzero value.
            if (!RTM_CFG::RTM_TEST_RECOMMENDATION_GENERATOR && value(edge.get_src_node_id()) == 0 &&
                value(edge.get_dst_node_id()) == 0)
                continue;
            RTM_RECOMMENDATION_ITEM item;
            item.m_type = 46;
            item.m_type_string = "Register";
            const std::string name = keeper_name(edge.get_hipi_slot_id());
            item.m_subject = name.empty() ? "slot " + std::to_string(edge.get_hipi_slot_id()) : name;
            item.m_key = "46|" + std::to_string(e);
            item.m_register_class = 1;
            item.m_register_id = e;
            item.m_edge_id = e;
            add_keeper(item, 0, edge.get_hipi_slot_id());
            add_edge_cts(item, edge);
            out.push_back(std::move(item));
        }
    }
    // RAM read/write latency pairs whose read side moved ahead of the write side.
    if (RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS)
        generate_ram_rw_latency_recommendations(out);
    // Critical timing paths Fast Forward pipelined (a graph without the list has none).
    if (const RTM_CONSTRAINT_GRAPH *cg = m_flow_state.constraint_graph()) {
        const RTM_LONG_PATH_INFO *broken = cg->get_broken_long_paths();
        for (size_t i = 0; broken != nullptr && i < broken->count_paths(); ++i) {
            const RTM_LONG_PATH &path = broken->get_path(static_cast<int>(i));
            RTM_RECOMMENDATION_ITEM item;
            item.m_type = 48;
            item.m_type_string = "Critical Timing Path";
            std::string from, to;
            if (const RBF_EDGE *e = path.m_broken_edge) {
                // Turns one of the constraint's edge ids into a register name. An id outside the
                // graph's range gives an empty name, which the subject shows as "?".
                auto site = [&](int32_t id) {
                    return id >= 0 && static_cast<uint32_t>(id) < dg->get_num_edges()
                               ? keeper_name(dg->get_edge(static_cast<RDG_EDGE_ID>(id)).get_hipi_slot_id())
                               : std::string();
                };
                from = site(e->get_edge1());
                to = site(e->get_edge2());
            }
            item.m_subject = "the path from " + (from.empty() ? std::string("?") : from) + " to " +
                             (to.empty() ? std::string("?") : to);
            item.m_names = {from, to};
            // The position in the list is the identity, so two paths between the same registers
            // stay separate items although their subjects are equal.
            item.m_key = "48|" + std::to_string(i);
            // Its one super clock transfer, whatever the filters; the registers it added.
            if (const RBF_EDGE *e = path.m_broken_edge) {
                if (e->get_super_ct() >= 0 && m_flow_state.timing_analysis() != nullptr) {
                    const RTM_DOMAIN_MGR &dm = rtm_link_domain_mgr(*m_flow_state.timing_analysis());
                    // One super clock transfer can combine several clock transfers, so the loop
                    // runs on after a match and adds each of them.
                    for (int ct = 0; ct < dm.get_num_ct(); ++ct)
                        if (dm.get_super_ct(ct) == e->get_super_ct()) {
                            const std::pair<int32_t, int32_t> p = dm.get_domain_pair(ct);
                            item.m_cts.push_back({p.first, p.second, e->get_super_ct(), true, true});
                        }
                }
                item.m_cts_unfiltered = true;
                // Its domains: the source and destination clock of every clock transfer relevant
                // at the constraint's source node, then at its destination node, each once.
                const RTM_CONSTRAINT_GRAPH *graph = m_flow_state.constraint_graph();
                if (graph != nullptr && m_flow_state.timing_analysis() != nullptr) {
                    const RTM_DOMAIN_MGR &dm = rtm_link_domain_mgr(*m_flow_state.timing_analysis());
                    // The linear search keeps the domains in the order they were first met, which
                    // a sorted set would lose. Transfers 2 to 1 and then 1 to 1 give {2, 1}.
                    auto add = [&](int32_t clk) {
                        if (std::find(item.m_path_domains.begin(), item.m_path_domains.end(), clk) ==
                            item.m_path_domains.end())
                            item.m_path_domains.push_back(clk);
                    };
                    for (const uint32_t node : {e->get_src_node_id(), e->get_dst_node_id()})
                        for (int ct = 0; ct < dm.get_num_ct(); ++ct)
                            if (graph->is_ct_relevant(node, static_cast<uint32_t>(ct))) {
                                const std::pair<int32_t, int32_t> p = dm.get_domain_pair(ct);
                                add(p.first);
                                add(p.second);
                            }
                }
            }
            for (int32_t id : path.m_rdg_edge_ids)
                if (id >= 0 && static_cast<uint32_t>(id) < dg->get_num_edges())
                    add_keeper(item, 0, dg->get_edge(static_cast<RDG_EDGE_ID>(id)).get_hipi_slot_id());
            // Has to follow both the transfers and the add_keeper calls above, as it joins the
            // two. The transfers' clocks are added to those the registers already have, without
            // sorting or removing repeats.
            for (RTM_RECOMMENDATION_NODE &n : item.m_nodes[0])
                for (const RTM_RECOMMENDATION_CT &ct : item.m_cts) {
                    n.m_clocks.push_back(ct.m_src_clk);
                    n.m_clocks.push_back(ct.m_dst_clk);
                }
            add_broken_path_lines(item, path);
            out.push_back(std::move(item));
        }
    }
    // Broadcast signals Fast Forward treated as restructured.
    if (RTM_CFG::RTM_ENABLE_FF_OF_BROADCAST_SIGNALS)
        generate_broadcast_recommendations(out);
    // DSP and RAM blocks Fast Forward treated as fully registered.
    if (RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS) {
        // Two passes over the same relaxed constraints, one that keeps DSP blocks and one that
        // keeps RAM blocks.
        generate_unregistered_atom_recommendations(out, relaxed_atoms, true);
        generate_unregistered_atom_recommendations(out, relaxed_atoms, false);
    }
}

// Creates one item for each insufficiently registered block whose relaxed constraint was really
// needed. It first collects the blocks from the relaxed edges and then builds items of type 44 for
// DSP or 45 for RAM. A block must also be in relaxed_atoms.
void RTM_RECOMMENDATION_GENERATOR::generate_unregistered_atom_recommendations(
    std::vector<RTM_RECOMMENDATION_ITEM> &out, const std::set<const CDB_ATOM_NODE *> &relaxed_atoms, bool dsp) const
{
    const RTM_CONSTRAINT_GRAPH *cg = m_flow_state.constraint_graph();
    if (cg == nullptr || m_flow_state.timing_analysis() == nullptr)
        return;
    const RTM_SLACK_VEC worst = rtm_link_get_wc_slack_vec(*m_flow_state.timing_analysis());
    // The blocks of the relaxed constraints that still limit: a constraint whose slack stays below
    // its transfer's worst slack and whose own weight is negative needed its relaxation.
    std::vector<const CDB_ATOM_NODE *> kept;
    // Used only to test for repeats. The order of the items comes from the kept vector, because
    // this set is ordered by pointer value and that can differ from run to run.
    std::set<const CDB_ATOM_NODE *> seen;
    for (const RBF_EDGE *f : cg->m_ffc_relaxed_edges) {
        RTM_CHECK_TEXT(f->has_relaxed_weight(), "edge->has_relaxed_weight()");
        // The super transfer indexes the worst-slack vector below, so the marker for "all
        // transfers" cannot be used here; the setup check belongs to reading the setup slack.
        RTM_CHECK_TEXT(f->get_super_ct() != RBF_EDGE::ALL_CLOCK_TRANSFERS, "super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS");
        RTM_CHECK_TEXT(f->is_setup(), "is_setup()");
        const uint32_t s = static_cast<uint32_t>(f->get_super_ct());
        if (s >= worst.size())
            continue;
        const RTM_SLACK slack = f->get_setup_slack(), w = worst[s];
        // Compares two fractions by cross-multiplying, which avoids division and rounding. A slack
        // of -30/2 against a worst of -10/1 gives -30 * 1 - (-10 * 2) = -10, so it is below. A
        // divisor under 1 is taken as 1, and the products are formed in 64 bits.
        const int64_t below = static_cast<int64_t>(slack.m_value) * std::max<int64_t>(w.m_divisor, 1) -
                              static_cast<int64_t>(w.m_value) * std::max<int64_t>(slack.m_divisor, 1);
        if (below >= 0 || f->get_weight() >= 0)
            continue;
        const auto atoms = cg->m_ffc_edge_atoms.find(static_cast<uint32_t>(f->get_id()));
        RTM_CHECK_TEXT(atoms != cg->m_ffc_edge_atoms.end() && !atoms->second.empty(), "!fast_forwardable_atoms.empty()");
        for (const CDB_ATOM_NODE *atom : atoms->second) {
            RTM_CHECK_TEXT(atom != nullptr, "atom");
            const bool unregistered = dsp ? CUT_HIPI_UTIL::is_dsp_not_sufficiently_registered(atom)
                                          : CUT_HIPI_UTIL::is_unregistered_ram_node(atom);
            // The insert stands last so that && reaches it only for blocks that pass the other
            // tests; it is false for a block seen before, which may be attached to several relaxed
            // edges.
            if (relaxed_atoms.count(atom) && unregistered && seen.insert(atom).second)
                kept.push_back(atom);
        }
    }
    for (const CDB_ATOM_NODE *atom : kept) {
        if (RTM_CFG::RTM_REPORT_VERBOSE)
            rtm_dbg_print("Creating recommendation: fully-register the following block: %s",
                          atom->get_string_hpath().c_str());
        RTM_RECOMMENDATION_ITEM item;
        // Set before add_atom, which uses types 44 and 45 to decide on the -2 domain.
        item.m_type = dsp ? 44 : 45;
        item.m_type_string = dsp ? "DSP block" : "RAM block";
        item.m_subject = atom->get_string_hpath();
        item.m_key = std::to_string(item.m_type) + "|" + std::to_string(static_cast<long long>(atom->get_id()));
        // Its clock domains and transfers: those of the block's own timing nodes (-2 when none
        // has a clock).
        add_atom(item, atom, RDG_INVALID_NODE_ID);
        out.push_back(std::move(item));
    }
}

// Returns the string by which two items count as the same. Where direction matters it is appended,
// so the key "6|12" splits into "6|12|ingress" and "6|12|egress".
std::string rtm_recommendation_identity(const RTM_RECOMMENDATION_ITEM &item)
{
    if (!item.m_direction_relevant)
        return item.m_key;
    return item.m_key + (item.m_ingress ? "|ingress" : "|egress");
}

// Sorts the items by type number and then by subject, and keeps the first of each identity. The
// sort is stable, so among items of equal type and subject the one generated first survives.
std::vector<RTM_RECOMMENDATION_ITEM> rtm_group_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> items)
{
    std::stable_sort(items.begin(), items.end(), [](const RTM_RECOMMENDATION_ITEM &a, const RTM_RECOMMENDATION_ITEM &b) {
        return a.m_type != b.m_type ? a.m_type < b.m_type : a.m_subject < b.m_subject;
    });
    std::vector<RTM_RECOMMENDATION_ITEM> out;
    std::set<std::string> keys;
    for (RTM_RECOMMENDATION_ITEM &item : items) {
        // One entry per identity: its key (with its direction), not its subject text.
        if (!keys.insert(rtm_recommendation_identity(item)).second)
            continue;
        out.push_back(std::move(item));
    }
    return out;
}


// Creates a type 43 item for each broadcast signal whose constraint was relaxed. Each signal is
// recorded as atom id, usage and literal index and is resolved step by step to an output term, a
// timing node and a netlist node. A step that finds nothing fails its check, since a recorded
// signal is expected to exist in the netlists.
void RTM_RECOMMENDATION_GENERATOR::generate_broadcast_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out) const
{
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_OF_BROADCAST_SIGNALS, "RTM_CFG::RTM_ENABLE_FF_OF_BROADCAST_SIGNALS");
    const RTM_CONSTRAINT_GRAPH *cg = m_flow_state.constraint_graph();
    const RTM_RNL_NETLIST *view = m_flow_state.rnl_netlist();
    const TDB_NETLIST *tdb = view ? view->get_tdb_netlist() : nullptr;
    const CDB_ATOM_NETLIST *atoms = m_flow_state.m_atom_netlist;
    if (cg == nullptr)
        return;
    for (const auto &[atom_id, usage, literal] : cg->m_ffc_relaxed_broadcast_oterms) {
        // The output term of the key: the atom's output of that usage and literal index.
        const CDB_ATOM_NODE *atom = atoms ? atoms->get_atom_by_id(static_cast<unsigned>(atom_id)) : nullptr;
        const CDB_ATOM_OTERM *oterm = nullptr;
        // A missing atom is replaced by an empty list, so the loop does nothing and the check on
        // oterm reports the problem.
        for (const CDB_ATOM_OTERM *o : atom ? atom->oterms() : std::vector<CDB_ATOM_OTERM *>())
            if (o->get_any_usage_as() == usage && o->get_literal_index() == literal)
                oterm = o;
        RTM_CHECK_TEXT(oterm != nullptr, "oterm");
        const TDB_NODE *t = tdb ? tdb->get_tdb_node_from_oterm(oterm) : nullptr;
        RTM_CHECK_TEXT(t != nullptr, "oterm_tdb");
        // view needs no test of its own here: t can be non-null only if tdb, and with it view, was
        // present.
        const RNL_NODE node = view->get_rnl_node_of_tdb_node(t);
        RTM_CHECK_TEXT(!node.is_null(), "oterm_rnl");
        if (RTM_CFG::RTM_REPORT_VERBOSE)
            rtm_dbg_print("Creating recommendation: fix the following broadcast signal: %s", rnl_node_name(node, *view).c_str());
        RTM_RECOMMENDATION_ITEM item;
        item.m_type = 43;
        item.m_type_string = "High-Fanout Signal";
        item.m_subject = rnl_node_name(node, *view);
        // Atom, usage and literal index, each after a separator: keys of different signals never meet.
        item.m_key = "43|" + std::to_string(atom_id) + "|" + std::to_string(usage) + "|" + std::to_string(literal);
        item.m_atom = atom;
        // Its clock transfers: those of the dual-graph edge of a keeper site (arriving paths in
        // its destination clock, leaving ones in its source clock), else of the node that holds it.
        const RTM_HIPI_SLOT_MGR *slot_mgr = m_flow_state.hipi_slot_mgr();
        const RTM_DUAL_GRAPH *dg = m_flow_state.dual_graph();
        if (slot_mgr != nullptr && dg != nullptr) {
            // Makes the same choice between edge and node as add_rnl_node_cts, including the use
            // of the first edge that holds the slot, so the two should be changed together.
            if (slot_mgr->is_node_keeper_site(node)) {
                const uint32_t slot = static_cast<uint32_t>(slot_mgr->get_anchor_id_of_keeper(node));
                for (uint32_t e = 0; e < dg->get_num_edges(); ++e)
                    if (dg->get_edge(static_cast<RDG_EDGE_ID>(e)).get_hipi_slot_id() == slot) {
                        add_edge_cts(item, dg->get_edge(static_cast<RDG_EDGE_ID>(e)));
                        break;
                    }
            } else {
                RDG_EDGE_ID unused = RDG_INVALID_EDGE_ID;
                add_node_cts(m_flow_state, item, rdg_get_rdg_node_of_rnl_node(*dg, node, m_flow_state.m_skip.get(), unused),
                             true, true);
            }
        }
        RTM_RECOMMENDATION_NODE n;
        n.m_iname = atom->get_instance_name();
        n.m_node = node;
        n.m_clocks = node_clocks(m_flow_state, node);
        // Runs after the transfers have been added, because a signal driven by combinational logic
        // has no clocks of its own and takes them from there.
        settle_node_clocks(n, item);
        if (n.m_iname != nullptr)
            item.m_nodes[0].push_back(std::move(n));
        out.push_back(std::move(item));
    }
}

// Creates a type 41 item for each RAM pair in which the second node's value is greater than the
// first's. The pair list must exist, so whoever turns the option on has to fill it before this is
// called.
void RTM_RECOMMENDATION_GENERATOR::generate_ram_rw_latency_recommendations(std::vector<RTM_RECOMMENDATION_ITEM> &out) const
{
    const RTM_RAM_RW_LATENCY_INFO *info = m_flow_state.m_ram_latency_pairs.get();
    RTM_CHECK_TEXT(info != nullptr, "ram_rw_latency_info");
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS, "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    const RTM_RETIMING_SOLUTION *r = m_flow_state.cumulative_solution();
    const RTM_RNL_NETLIST *view = m_flow_state.rnl_netlist();
    RTM_CHECK_TEXT(view != nullptr, "netlist");
    if (r == nullptr)
        return;
    // An id that the solution does not cover counts as 0, that is, as not moved.
    auto value = [&](int id) { return id >= 0 && static_cast<size_t>(id) < r->get_size() ? (*r)[static_cast<size_t>(id)] : 0; };
    for (const auto &entry : info->m_latency_info) {
        const int first = entry.first.first, second = entry.first.second;
        // Only the difference matters. Values of -1 for the first node and 1 for the second differ
        // by 2 and give an item, while 2 and 2 moved together and give none.
        if (value(second) - value(first) <= 0)
            continue;
        RTM_RECOMMENDATION_ITEM item;
        item.m_type = 41;
        item.m_type_string = "<TYPE STRING>";
        item.m_key = "41|" + std::to_string(static_cast<uint32_t>(first)) + "|" + std::to_string(static_cast<uint32_t>(second));
        item.m_ram_pair = {static_cast<uint32_t>(first), static_cast<uint32_t>(second)};
        // The connecting node of the pair, and the register or node that feeds it: the subject.
        const RNL_NODE connect = entry.second.node_id < 0 ? RNL_NODE() : view->get_node(entry.second.node_id);
        RNL_NODE source;
        if (!connect.is_null()) {
            std::vector<RNL_EDGE> fanins;
            for (RNL_EDGE e : view->fanin_edges(connect, connect.own_fanin_kind()))
                fanins.push_back(e);
            // The subject is the one source of the connecting node, so exactly one fan-in is
            // required before front() is taken.
            RTM_CHECK_TEXT(fanins.size() == 1, "connect_node->deprecated_synch_edges_size(netlist) == 1");
            source = view->get_src_node(fanins.front());
        }
        item.m_subject = source.is_null() ? std::string("???") : rnl_node_name(source, *view);
        // Paths into the read side end in its destination clock, those out of the write side start in its source.
        add_node_cts(m_flow_state, item, static_cast<RDG_NODE_ID>(first), false, true);
        add_node_cts(m_flow_state, item, static_cast<RDG_NODE_ID>(second), true, false);
        RTM_RECOMMENDATION_NODE n;
        n.m_node = connect;
        n.m_iname = connect.is_null() ? nullptr : rtm_get_rnl_node_iname(connect, m_flow_state.hipi_slot_mgr(), true);
        // Only a register or latch lends its clocks to the entry. For any other source the list
        // stays empty and settle_node_clocks fills it from the two sets of transfers added above.
        if (!source.is_null() && source.is_reg_or_latch())
            n.m_clocks = node_clocks(m_flow_state, source);
        settle_node_clocks(n, item);
        if (n.m_iname != nullptr)
            item.m_nodes[0].push_back(std::move(n));
        out.push_back(std::move(item));
    }
}
