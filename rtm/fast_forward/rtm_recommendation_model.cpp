// The recommendation object: the queries the classifiers and reports ask (endpoints, domains,
// super clock transfers, names, keys), its texts, the key splits, and the merged group that
// gathers like recommendations. See rtm_recommendations.h.
#include <algorithm>
#include <cstdio>
#include <set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "fast_forward/rtm_recommendations.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_domain_mgr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist_paths.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"

namespace {

// Yields null both for a missing flow state and for one without timing analysis, so callers either
// test the result or assert on it before use.
const RTM_DOMAIN_MGR *domain_mgr_of(const RTM_FLOW_STATE *s)
{
    return s && s->timing_analysis() ? &rtm_link_domain_mgr(*s->timing_analysis()) : nullptr;
}

// Only the first placeholder is replaced and the inserted text is not scanned again, so a text
// with two slots is filled by two calls in order. "Add %sto %s" filled with "at least 1 pipeline
// stage " becomes "Add at least 1 pipeline stage to %s", ready for the subject. Without a
// placeholder the format comes back unchanged and arg is dropped.
std::string fill(const std::string &format, const std::string &arg)
{
    // Fills the first "%s" by hand (a name is never used as a format).
    const size_t p = format.find("%s");
    return p == std::string::npos ? format : format.substr(0, p) + arg + format.substr(p + 2);
}

// An empty result means the name is not a top-level port. The entity and instance queries test for
// that first, because a port is reported by this fixed text instead of by its parent.
std::string port_text(const HDB_INSTANCE_NAME *n)
{
    if (n->check_flag(HDB_INSTANCE_NAME::FLAG_TOP_INPUT_PORT))
        return "Top-level Input ports";
    if (n->check_flag(HDB_INSTANCE_NAME::FLAG_TOP_OUTPUT_PORT))
        return "Top-level Output ports";
    if (n->check_flag(HDB_INSTANCE_NAME::FLAG_TOP_BIDIR_PORT))
        return "Top-level Bidir ports";
    return std::string();
}

HDB_INSTANCE_NAME *cleaned_parent(HDB_INSTANCE_NAME *n)
{
    HDB_INSTANCE_NAME *cleaned = rtm_strip_auto_generated_iname(n);
    RTM_CHECK_TEXT(cleaned != nullptr, "cleaned_iname");
    return cleaned->get_parent() ? cleaned->get_parent() : cleaned;
}

// The outermost group of a bus member (the name itself when it is none).
HDB_INSTANCE_NAME *outermost_group(HDB_INSTANCE_NAME *n)
{
    while (HDB_INSTANCE_NAME *g = n->get_group())
        n = g;
    return n;
}

// The format must hold exactly one conversion for a long long, such as %lld, since the value is
// passed with that type even when the caller has an int32_t. Text beyond 255 characters is cut by
// snprintf.
std::string format_int(const char *format, long long value)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// The text of a RAM block's mode flag.
std::string ram_mode_text(int mode)
{
    switch (mode) {
    case CDB_RAM_FLAG_SIMPLE_DUAL_PORT:
        return "SIMPLE_DUAL_PORT";
    case CDB_RAM_FLAG_TRUE_DUAL_PORT:
        return "TRUE_DUAL_PORT";
    case 0:
        return "SINGLE_PORT";
    default:
        return std::to_string(mode);
    }
}

// The locally routed clock of an atom at a netlist node's timing node ("" when none).
bool local_clock_of(const RTM_FLOW_STATE &fs, const CDB_ATOM_NODE *atom, RNL_NODE node, std::string &clock)
{
    const RTM_RNL_NETLIST *view = fs.rnl_netlist();
    const TDB_NODE *tdb = view && !node.is_null() ? view->get_tdb_node(node) : nullptr;
    if (tdb == nullptr || !fs.m_dont_touch_mgr)
        return false;
    return is_driven_by_local_clock(*fs.m_dont_touch_mgr, atom, tdb, clock);
}

// The lines a don't-touch recommendation adds after its headline: the requirements, clock
// transfers, block kind or clock to promote behind its reason (the reason class only).
void add_dont_touch_detail_lines(const RTM_RECOMMENDATION &r, std::vector<std::string> &lines,
                                 const RTM_FLOW_STATE *s, int mc)
{
    namespace DT = RTM_DONT_TOUCH_REASONS;
    const int type = r.get_type();
    const RTM_DONT_TOUCH &dt = r.data().m_dt;
    const CDB_ATOM_NODE *atom = r.data().m_atom;
    // The test generator setting makes every message class behave as the reason class here, so the
    // detail lines also appear under recommendation texts.
    const bool reason_class =
        mc == RTM_RECOMMENDATION::REASON_MESSAGE || RTM_CFG::RTM_TEST_RECOMMENDATION_GENERATOR;
    // Types 24 and 25 are left out of this list on purpose of output: their RAM and DSP lines
    // appear in both message classes.
    const bool needs_reason_class = type == 27 || type == 22 || type == 23 || type == 18 || type == 19;
    // These lines explain why a node could not be retimed; a recommendation line has none of them.
    if (needs_reason_class && !reason_class)
        return;
    const CUT_DEV_HIPI_DONT_TOUCH_REASONS unmasked = dt.get_unmasked_types();
    auto clock_name = [&](int32_t clk, bool source) { return get_clock_or_port_name(clk, source); };
    // Prints one timing requirement, then its start and end names when they are known. The title
    // is used as the format for m_req, so it must carry one %lld: a requirement of 2000 gives "
    // Timing Relationship #1 was 2000 ps".
    auto requirement = [&](const char *title, const RTM_DT_REQUIREMENT &req) {
        lines.push_back(format_int(title, req.m_req));
        if (req.m_src_name)
            lines.push_back("  From " + *req.m_src_name);
        if (req.m_dst_name)
            lines.push_back("  To " + *req.m_dst_name);
    };
    switch (type) {
    case 27:
        RTM_CHECK_TEXT(unmasked.test(DT::MULTI_REQS_REG_1) || unmasked.test(DT::MULTI_REQS_REG_2),
                       "dt.test_unmasked_type(RTM_DONT_TOUCH_REASONS::MULTI_REQS_REG_1) || "
                       "dt.test_unmasked_type(RTM_DONT_TOUCH_REASONS::MULTI_REQS_REG_2)");
        requirement(" Timing Relationship #1 was %lld ps", dt.m_req_1);
        // The first requirement is printed in either case; the second one has a number only when
        // its reason bit is set in m_types. Without the bit the path counts as unanalyzed, and
        // m_req_2 is not read.
        if (dt.m_types.test(DT::MULTI_REQS_REG_2))
            requirement(" Timing Relationship #2 was %lld ps", dt.m_req_2);
        else
            lines.emplace_back("  Timing Relationship #2 was an unanalyzed path");
        return;
    case 22: {
        RTM_CHECK_TEXT(unmasked.test(DT::CROSS_CLK_TRANSFER_REG),
                       "dt.test_unmasked_type(RTM_DONT_TOUCH_REASONS::CROSS_CLK_TRANSFER_REG)");
        lines.push_back(std::string(" Cross-Clock transfer is found at the node's ") +
                        (dt.m_cross_clk_info.m_ct_on_fanout ? "fanouts" : "fanins"));
        const RTM_DOMAIN_MGR *dm = domain_mgr_of(s);
        RTM_CHECK_TEXT(dm != nullptr, "domain_mgr");
        const int32_t ct = dt.m_cross_clk_info.m_cross_ct_id;
        // The transfer id indexes the domain manager's table, so its range is checked before the
        // pair is fetched. The pair holds the source clock first and the destination clock second,
        // which is also why clock_name gets true for one and false for the other.
        RTM_CHECK_TEXT(ct >= 0 && ct < dm->get_num_ct(), "ct < domain_mgr.get_num_ct()");
        const std::pair<int32_t, int32_t> p = dm->get_domain_pair(ct);
        lines.push_back("  SRC clock: " + clock_name(p.first, true));
        lines.push_back("  DST clock: " + clock_name(p.second, false));
        return;
    }
    case 23: {
        RTM_CHECK_TEXT(unmasked.test(DT::MULTI_CLK_TRANSFERS_REG),
                       "dt.test_unmasked_type(RTM_DONT_TOUCH_REASONS::MULTI_CLK_TRANSFERS_REG)");
        char buf[128];
        std::snprintf(buf, sizeof buf, " %u clock transfers are found at fanin(s)/fanout(s) of this node",
                      static_cast<unsigned>(dt.m_multi_ct_list.size()));
        lines.emplace_back(buf);
        const RTM_DOMAIN_MGR *dm = domain_mgr_of(s);
        RTM_CHECK_TEXT(dm != nullptr, "domain_mgr");
        for (uint32_t ct : dt.m_multi_ct_list) {
            RTM_CHECK_TEXT(ct < static_cast<uint32_t>(dm->get_num_ct()), "ct < domain_mgr.get_num_ct()");
            const std::pair<int32_t, int32_t> p = dm->get_domain_pair(static_cast<int>(ct));
            lines.push_back("  SRC clock: " + clock_name(p.first, true) + " --> DST clock: " + clock_name(p.second, false));
        }
        return;
    }
    case 24:
    case 25:
        // The block kind can only be read from the atom. Without one the headline stands alone and
        // no detail line is added.
        if (atom == nullptr)
            return;
        if (atom->is_ram() && RTM_CFG::RTM_CRITICAL_RAM_TYPE_REPORT) {
            lines.push_back(" Critical RAM type (" + ram_mode_text(CUT_RAM_UTIL::get_ram_mode(atom)) + "," +
                            (CUT_HIPI_UTIL::is_dual_clock_ram(atom) ? "dual" : "single") + " clock)");
        } else if (CUT_HIPI_UTIL::is_a_mac(atom) && RTM_CFG::RTM_CRITICAL_DSP_TYPE_REPORT) {
            if (!atom->is_fp_mac())
                lines.push_back(" Critical DSP type " + RTM_RECOMMENDATION::get_dsp_mode_name(atom));
            else
                lines.emplace_back(" Critical FP DSP type UNKNOWN");
        }
        return;
    case 18:
    case 19: {
        RTM_CHECK_TEXT(!r.data().m_nodes[0].empty() && !r.data().m_nodes[0].front().m_node.is_null(),
                       "!rnl_nodes.empty()");
        // Unlike the clock transfer cases above, which assert on a domain manager, a missing flow
        // state here just leaves out the advice about promoting a clock.
        if (s == nullptr)
            return;
        const RNL_NODE n = r.data().m_nodes[0].front().m_node;
        std::string clock;
        bool found = false;
        // Type 18 asks about the node itself. Type 19 asks about the registers around it, so the
        // walk in rtm_recommendation_keepers is needed first.
        if (type == 18) {
            found = local_clock_of(*s, atom, n, clock);
        } else if (const RTM_RNL_NETLIST *view = s->rnl_netlist()) {
            // Registers after the node come before those that feed it, and the loop stops at the
            // first one with a local clock. Each walk returns a sorted list, so the same register
            // is named on each run over the same netlist handles.
            std::vector<RNL_NODE> regs = rtm_recommendation_keepers(*view, n, true, s->m_skip.get());
            const std::vector<RNL_NODE> before = rtm_recommendation_keepers(*view, n, false, s->m_skip.get());
            regs.insert(regs.end(), before.begin(), before.end());
            for (RNL_NODE reg : regs) {
                if (local_clock_of(*s, atom_of_rnl_node(reg, *view), reg, clock)) {
                    clock += " that drives " + rtm_get_rnl_node_short_name(reg, s->hipi_slot_mgr(), true);
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            return;
        lines.push_back("  To allow retiming, promote the clock " + clock + " to be a global signal.");
        lines.emplace_back("  Refer to <a href='help://global_signal_logic_option'>Velmora Help: Global Signal "
                           "logic option</a> for more information.");
        return;
    }
    default:
        return;
    }
}

} // namespace

// Needs an endpoint whose entity is set and whose name has a parent. The answer is the port text
// for a top-level port, otherwise the source component of the cleaned parent, otherwise the unit
// name of the root. A parent that has no component and is not the root fails the check.
std::string RTM_RECOMMENDATION::ENDPOINT::get_entity_name() const
{
    RTM_CHECK_TEXT(is_entity_set(), "is_entity_set()");
    RTM_CHECK_TEXT(m_entity_iname && m_entity_iname->get_parent(), "m_entity_iname && m_entity_iname->get_parent()");
    const std::string port = port_text(m_entity_iname);
    if (!port.empty())
        return port;
    HDB_INSTANCE_NAME *parent = cleaned_parent(m_entity_iname);
    // The top of the design has no component of its own: it is the design's top entity.
    if (const std::string *component = parent->get_source_component())
        return *component;
    RTM_CHECK_TEXT(parent->is_root(), "src_comp");
    return parent->get_unit_name();
}

// Works like get_entity_name but answers with the place in the hierarchy, so two instances of one
// entity give different texts here and the same text there. A register directly under the root is
// reported by the root's unit name instead of by a path.
std::string RTM_RECOMMENDATION::ENDPOINT::get_instance_path() const
{
    RTM_CHECK_TEXT(is_instance_set(), "is_instance_set()");
    RTM_CHECK_TEXT(m_instance_iname && m_instance_iname->get_parent(), "m_instance_iname && m_instance_iname->get_parent()");
    const std::string port = port_text(m_instance_iname);
    if (!port.empty())
        return port;
    HDB_INSTANCE_NAME *parent = cleaned_parent(m_instance_iname);
    return parent->is_root() ? parent->get_unit_name() : parent->get_hpath_to_root();
}

// The item is taken by value and moved into m_data, so a caller can hand over its node lists and
// texts without copying them.
RTM_RECOMMENDATION::RTM_RECOMMENDATION(RTM_RECOMMENDATION_ITEM data) : m_type(data.m_type), m_data(std::move(data)) {}

int32_t RTM_RECOMMENDATION::get_latency(const RTM_FLOW_STATE *) const
{
    // Marked as new at a step or not, the stages it names are all it asks for: a step may add more
    // than one stage at once, so "one more" would misstate it.
    return m_data.m_latency;
}

// Without a direction or a flow state the stored flag is the whole answer and nothing is cached.
// Otherwise the near registers are examined on the first call and the result is kept in
// m_more_latency: negative means not yet asked, 0 means no, 1 means yes.
bool RTM_RECOMMENDATION::might_need_more_latency(const RTM_FLOW_STATE *s) const
{
    if (!is_direction_relevant() || s == nullptr)
        return m_data.m_might_need_more_latency;
    // The registers at the near end: is one of them so close to its clock's worst slack that the
    // stages named may not be enough?
    if (m_more_latency < 0) {
        std::vector<RNL_NODE> nodes;
        for (const auto &p : get_rnl_nodes_and_instance_names(s, ENDPOINT_MY_DOMAIN))
            nodes.push_back(p.first);
        // A stored flag that is already true settles the answer, so the slack test runs only when
        // the flag is false.
        m_more_latency = m_data.m_might_need_more_latency || rtm_might_need_more_latency(*s, nodes, is_ingress()) ? 1 : 0;
    }
    return m_more_latency > 0;
}

// Collects the super clock transfers of the clock transfers that fit the domains and the super
// transfer chosen so far, where RTM_UNSET fits everything. The set makes the result sorted and
// free of repeats; get_node_domains does a binary search in it and would give wrong answers on an
// unsorted list.
std::vector<int32_t> RTM_RECOMMENDATION::get_super_cts(const RTM_FLOW_STATE *) const
{
    std::set<int32_t> out;
    const int32_t d0 = m_endpoint[0].m_domain;
    const int32_t d1 = m_endpoint[1].m_domain;
    for (const RTM_RECOMMENDATION_CT &ct : m_data.m_cts) {
        // With unfiltered transfers the chosen domains and super transfer are not consulted at
        // all, so each transfer contributes its super transfer.
        if (m_data.m_cts_unfiltered) {
            out.insert(ct.m_super_ct);
            continue;
        }
        bool qualifies;
        if (is_direction_relevant()) {
            // Endpoint 0 is the near end, which is the source for an ingress path and the
            // destination for an egress one. For a transfer from clock 2 to clock 5, ingress
            // compares endpoint 0 with 2 and endpoint 1 with 5; egress compares endpoint 0 with 5
            // and endpoint 1 with 2.
            const int32_t near_clk = is_ingress() ? ct.m_src_clk : ct.m_dst_clk;
            const int32_t far_clk = is_ingress() ? ct.m_dst_clk : ct.m_src_clk;
            qualifies = (d0 == RTM_UNSET || d0 == near_clk) && (d1 == RTM_UNSET || d1 == far_clk);
        } else {
            // Without a direction there is one endpoint only, and its clock may sit on either side
            // of the transfer. The match flags say which sides count, so an equal clock on an
            // unmatched side does not qualify.
            qualifies = d0 == RTM_UNSET || (ct.m_match_src && ct.m_src_clk == d0) || (ct.m_match_dst && ct.m_dst_clk == d0);
        }
        if (qualifies && (m_super_ct == RTM_UNSET || m_super_ct == ct.m_super_ct))
            out.insert(ct.m_super_ct);
    }
    return std::vector<int32_t>(out.begin(), out.end());
}

// Picks one of several sources for the clocks: the path domains of an unfiltered recommendation,
// the variable-latency pairs when a direction and a domain manager exist, the clocks recorded at
// the registers, and last the clocks of the transfers. Only the last two pass through the filters
// at the end.
std::vector<int32_t> RTM_RECOMMENDATION::get_domains(const RTM_FLOW_STATE *s, int ep) const
{
    std::vector<int32_t> clocks;
    // A broken long path answers with the clocks around its constraint, unfiltered.
    if (m_data.m_cts_unfiltered)
        return m_data.m_path_domains;
    // A pipeline-stage recommendation answers from the domain pairs of its variable-latency node.
    if (is_direction_relevant() && domain_mgr_of(s) != nullptr)
        return get_node_domains(s, ep);
    // Without a direction all nodes sit in the first list, so either endpoint number reads that
    // one.
    const int e = is_direction_relevant() ? ep : 0;
    if (e < 0 || e > 1)
        return clocks;
    for (const RTM_RECOMMENDATION_NODE &n : m_data.m_nodes[e])
        clocks.insert(clocks.end(), n.m_clocks.begin(), n.m_clocks.end());
    if (clocks.empty()) {
        // No clock known at the registers themselves (ports, registers without a clock record):
        // the clocks the clock transfers give them: for a register the destination clock of
        // arriving paths and the source clock of leaving ones; for a path the clock at its near
        // end (endpoint 0: the sources of an ingress path) and at its far end.
        for (const RTM_RECOMMENDATION_CT &ct : m_data.m_cts) {
            if (is_direction_relevant()) {
                // The comparison is true for the near end of an ingress path and the far end of an
                // egress path, which are the two ends where data starts. Ingress with e = 0 gives
                // the source clock, egress with e = 0 gives false == true is false, hence the
                // destination clock.
                const bool src_side = (e == 0) == is_ingress();
                clocks.push_back(src_side ? ct.m_src_clk : ct.m_dst_clk);
                continue;
            }
            if (ct.m_match_dst)
                clocks.push_back(ct.m_dst_clk);
            if (ct.m_match_src)
                clocks.push_back(ct.m_src_clk);
        }
        std::sort(clocks.begin(), clocks.end());
        clocks.erase(std::unique(clocks.begin(), clocks.end()), clocks.end());
    }
    // Several registers often share a clock, so their lists are joined without repeats. A single
    // register keeps its recorded clocks in the order they were stored.
    if (m_data.m_nodes[e].size() > 1) {
        std::sort(clocks.begin(), clocks.end());
        clocks.erase(std::unique(clocks.begin(), clocks.end()), clocks.end());
    }
    // The filters: the chosen domain of the endpoint and the chosen super clock transfer (a clock
    // passes when some clock transfer of that super clock transfer starts or ends in it).
    const int32_t d = get_endpoint(ep)->m_domain;
    const RTM_DOMAIN_MGR *dm = domain_mgr_of(s);
    auto in_super_ct = [&](int32_t c) {
        // With no super transfer chosen every clock passes, and the clock value -2 passes whatever
        // is chosen, before any table is searched.
        if (m_super_ct == RTM_UNSET || c == -2)
            return true;
        if (dm != nullptr) {
            for (int ct = 0; ct < dm->get_num_ct(); ++ct) {
                if (dm->get_super_ct(ct) != m_super_ct)
                    continue;
                const std::pair<int32_t, int32_t> p = dm->get_domain_pair(ct);
                if (p.first == c || p.second == c)
                    return true;
            }
            return false;
        }
        // Without a domain manager only the transfers held by this recommendation can tell whether
        // a clock belongs to the chosen super transfer.
        for (const RTM_RECOMMENDATION_CT &ct : m_data.m_cts)
            if (ct.m_super_ct == m_super_ct && (ct.m_src_clk == c || ct.m_dst_clk == c))
                return true;
        return false;
    };
    std::vector<int32_t> out;
    for (int32_t c : clocks)
        if ((d == RTM_UNSET || c == d) && in_super_ct(c))
            out.push_back(c);
    return out;
}

// The caller must have made sure that a domain manager exists, since it is dereferenced without a
// test; get_domains does so. An endpoint number other than the two named ones gives an empty list.
std::vector<int32_t> RTM_RECOMMENDATION::get_node_domains(const RTM_FLOW_STATE *s, int ep) const
{
    std::vector<int32_t> out;
    if (ep != ENDPOINT_MY_DOMAIN && ep != ENDPOINT_OTHER_DOMAIN)
        return out;
    const RTM_DOMAIN_MGR &dm = *domain_mgr_of(s);
    const std::vector<int32_t> scts = get_super_cts(s);
    auto in_scts = [&](int ct) { return std::binary_search(scts.begin(), scts.end(), dm.get_super_ct(ct)); };
    const bool ingress = is_ingress();
    RTM_CHECK_TEXT(ingress != is_egress(), "ingress ^ egress");
    if (ep == ENDPOINT_MY_DOMAIN) {
        const int32_t d = get_endpoint(ENDPOINT_MY_DOMAIN)->get_domain();
        // The near clock of every pair, once for each clock transfer of the chosen super clock
        // transfers that starts (ingress) or ends (egress) in it.
        for (const std::pair<int32_t, int32_t> &p : m_data.m_vlat_pairs) {
            const int32_t near_clk = ingress ? p.first : p.second;
            for (int ct = 0; ct < dm.get_num_ct(); ++ct) {
                const std::pair<int32_t, int32_t> c = dm.get_domain_pair(ct);
                // A clock may be listed more than once, because the push happens for each matching
                // transfer. With the pair (1,2) on an ingress path and chosen transfers 1 to 2 and
                // 1 to 3, clock 1 is pushed twice.
                if ((ingress ? c.first : c.second) == near_clk && in_scts(ct) && (d == RTM_UNSET || d == near_clk))
                    out.push_back(near_clk);
            }
        }
        return out;
    }
    // The far clock of every pair whose near clock endpoint 0 has, unless a clock transfer of the
    // chosen super clock transfers already joins the two and same-clock pipelining is not allowed.
    const std::vector<int32_t> near = get_node_domains(s, ENDPOINT_MY_DOMAIN);
    for (const std::pair<int32_t, int32_t> &p : m_data.m_vlat_pairs) {
        const int32_t near_clk = ingress ? p.first : p.second;
        const int32_t far_clk = ingress ? p.second : p.first;
        if (std::find(near.begin(), near.end(), near_clk) == near.end())
            continue;
        bool joined = false;
        // The transfer is compared with the pair as source and destination, not as near and far,
        // because the domain manager stores its pairs in that order for both directions. The loop
        // ends at the first match.
        for (int ct = 0; ct < dm.get_num_ct() && !joined; ++ct)
            joined = in_scts(ct) && dm.get_domain_pair(ct) == std::make_pair(p.first, p.second);
        if (RTM_CFG::RTM_ALLOW_SAME_CLOCK_PIPELINING || !joined)
            out.push_back(far_clk);
    }
    return out;
}

// The registers of one endpoint that lie within its chosen entity and instance; a filter that is
// not set lets everything through. The result keeps the stored order, and nodes without a name are
// left out because they could not be reported or compared.
std::vector<std::pair<RNL_NODE, HDB_INSTANCE_NAME *>> RTM_RECOMMENDATION::get_rnl_nodes_and_instance_names(
    const RTM_FLOW_STATE *, int ep) const
{
    std::vector<std::pair<RNL_NODE, HDB_INSTANCE_NAME *>> out;
    const int e = is_direction_relevant() ? ep : 0;
    if (e < 0 || e > 1)
        return out;
    const ENDPOINT &rec = *get_endpoint(ep);
    std::string entity, instance;
    if (rec.is_entity_set())
        entity = rec.get_entity_name();
    if (rec.is_instance_set())
        instance = rec.get_instance_path();
    for (const RTM_RECOMMENDATION_NODE &n : m_data.m_nodes[e]) {
        if (n.m_iname == nullptr)
            continue;
        // Within the chosen entity and instance (a copy names only its own group's registers).
        if (rec.is_entity_set() && rec.m_entity_iname != n.m_iname) {
            ENDPOINT probe;
            probe.m_entity_iname = n.m_iname;
            probe.m_entity_set = true;
            if (probe.get_entity_name() != entity)
                continue;
        }
        if (rec.is_instance_set() && rec.m_instance_iname != n.m_iname) {
            ENDPOINT probe;
            probe.m_instance_iname = n.m_iname;
            probe.m_instance_set = true;
            if (probe.get_instance_path() != instance)
                continue;
        }
        out.emplace_back(n.m_node, n.m_iname);
    }
    return out;
}

std::vector<HDB_INSTANCE_NAME *> RTM_RECOMMENDATION::get_inames(const RTM_FLOW_STATE *s, int ep) const
{
    std::vector<HDB_INSTANCE_NAME *> out;
    for (const auto &p : get_rnl_nodes_and_instance_names(s, ep))
        out.push_back(p.second);
    return out;
}

// Endpoint number 2 asks for both ends, with those of endpoint 0 first; 0 or 1 asks for one.
std::vector<std::string> RTM_RECOMMENDATION::get_instance_hpaths(const RTM_FLOW_STATE *s, int ep) const
{
    std::vector<std::string> out;
    for (int e = 0; e < 2; ++e) {
        if (ep != 2 && e != ep)
            continue;
        // Without a direction endpoint 1 reads the same node list as endpoint 0, so going on would
        // list each register twice.
        if (ep == 2 && e == 1 && !is_direction_relevant())
            break;
        for (HDB_INSTANCE_NAME *n : get_inames(s, e))
            out.push_back(n->get_short_hpath(0));
    }
    return out;
}

std::string RTM_RECOMMENDATION::get_type_string() const { return m_data.m_type_string; }

// Recommendations with the same key count as the same advice. When no key was stored the type
// number stands in: type 7 with 2 stages and a direction gives "7||2", and with 3 stages "7||3", a
// different key.
std::string RTM_RECOMMENDATION::get_key(const RTM_FLOW_STATE *s) const
{
    const std::string key = m_data.m_key.empty() ? std::to_string(m_type) + "|" : m_data.m_key;
    // A pipeline-stage recommendation carries its stage count: one stage more is new advice.
    if (is_direction_relevant())
        return key + "|" + std::to_string(get_latency(s));
    return key;
}

// The returned text still holds a "%s" for the subject where its template has one; the caller
// fills it. A nonzero latency argument replaces the recommendation's own stage count and changes
// the wording, while 0 means use the own count.
std::string RTM_RECOMMENDATION::get_message(const RTM_FLOW_STATE *s, int mc, int32_t latency,
                                            bool might_need_more_latency) const
{
    // Advice of type 41 has no stage count, so a caller that passes one has mixed up the types.
    if (m_type == 41) {
        RTM_CHECK_TEXT(latency == 0, "latency == 0");
        RTM_CHECK_TEXT(!might_need_more_latency, "!might_need_more_latency");
    }
    RTM_CHECK_TEXT(m_type < MAX_RECOMMENDATIONS && m_type >= 0, "get_type() < MAX_RECOMMENDATIONS && get_type() >= 0");
    // Advice that exists only as a change (a restructured signal, a registered block, a
    // pipelined path, a RAM latency) reads the same in both classes.
    if (m_type == 41 || m_type == 43 || m_type == 44 || m_type == 45 || m_type == 48)
        return get_template(m_type, RECOMMENDATION_MESSAGE);
    if (m_type == 47) {
        // A block that moves registers only by hand: how many registers moved across it, and
        // which way (the "%s" left is the block).
        const int32_t l = m_data.m_move_latency;
        // The sign of the move gives the direction and its size the count: -3 gives "Retimed 3
        // registers backward across %s". The doubled percent sign in the formats leaves a plain
        // "%s" behind for the block. A move of 0, or the reason class, falls through to the reason
        // template.
        if (mc != REASON_MESSAGE && l != 0) {
            const char *direction = l < 0 ? "backward" : "forward";
            char buf[128];
            if (l == 1 || l == -1)
                std::snprintf(buf, sizeof buf, "Retimed 1 register %s across %%s", direction);
            else
                std::snprintf(buf, sizeof buf, "Retimed %d registers %s across %%s", l < 0 ? -l : l, direction);
            return buf;
        }
        return get_template(m_type, REASON_MESSAGE);
    }
    if (m_type >= 6 && m_type <= 10 && mc == RECOMMENDATION_MESSAGE) {
        // The stage phrase goes into the first "%s"; the second stays for the subject.
        const int32_t own = get_latency(s);
        // The own count may be negative, so its size is taken. An own latency of -2 with no
        // argument gives "at least 2 pipeline stages ", and an argument of 1 gives "up to 1
        // pipeline stage ". The trailing space belongs to the phrase, so the template has none
        // after its slot.
        const int32_t n = latency != 0 ? latency : (own < 0 ? -own : own);
        const std::string phrase = std::string(latency != 0 ? "up to " : "at least ") + std::to_string(n) +
                                   " pipeline stage" + (n == 1 ? "" : "s") + " ";
        return fill(get_template(m_type, mc), phrase);
    }
    return get_template(m_type, mc);
}

// Both directions of the keeper walk ask through this one function, so they drop edges by the same
// rules.
bool rtm_is_skipped_edge(const RTM_SKIP &skip, RNL_EDGE edge)
{
    return skip.skip_rnl_edge(edge, skip.wc_slack_check_for_walks(), true, !edge.is_rtm(), true);
}

// Walks the netlist from start through combinational nodes and returns the first registers or
// latches met on each branch. The start node is expanded whatever its kind, and it is marked as
// seen, so a loop that returns to it does not report it. A null skip follows every edge.
std::vector<RNL_NODE> rtm_recommendation_keepers(const RTM_RNL_NETLIST &view, RNL_NODE start, bool forward,
                                                 const RTM_SKIP *skip)
{
    std::set<uintptr_t> seen{start.get_bits()};
    std::vector<RNL_NODE> stack{start};
    std::vector<RNL_NODE> found;
    while (!stack.empty()) {
        const RNL_NODE n = stack.back();
        stack.pop_back();
        auto reach = [&](RNL_NODE next) {
            if (next.is_null() || !seen.insert(next.get_bits()).second)
                return;
            // A register is reported and ends its branch. Any other keeper also ends the branch
            // but is not reported; only the remaining nodes are walked further. The seen set is
            // filled before this test, so loops end and no register is listed twice.
            if (next.is_reg_or_latch())
                found.push_back(next);
            else if (!next.is_keeper())
                stack.push_back(next);
        };
        if (forward) {
            for (RNL_EDGE e : view.fanout_edges(n))
                if (skip == nullptr || !rtm_is_skipped_edge(*skip, e))
                    reach(view.get_dst_node(e));
        } else {
            for (RNL_EDGE e : view.fanin_edges(n, RTM_FANIN_KIND_ALL))
                if (skip == nullptr || !rtm_is_skipped_edge(*skip, e))
                    reach(view.get_src_node(e));
        }
    }
    // Sorting by the handle's bits makes the result independent of the order in which the stack
    // visited the edges.
    std::sort(found.begin(), found.end(), [](RNL_NODE a, RNL_NODE b) { return a.get_bits() < b.get_bits(); });
    return found;
}

// Appends to lines without clearing them, so a caller can gather several recommendations in one
// list. The headline comes first, and the don't-touch lines come last because they explain it.
void RTM_RECOMMENDATION::get_details(std::vector<std::string> &lines, const RTM_FLOW_STATE *s, int mc) const
{
    // A pipelined critical path is told by its own lines: where the register went, between which
    // registers, on which path and why.
    if (m_type == 48 && !m_data.m_detail_lines.empty()) {
        lines.insert(lines.end(), m_data.m_detail_lines.begin(), m_data.m_detail_lines.end());
        return;
    }
    if (m_type >= 6 && m_type <= 10) {
        // Head without subject, then the sources and destinations.
        lines.push_back(fill(get_message(s, mc), ""));
        const std::vector<HDB_INSTANCE_NAME *> e0 = get_inames(s, 0), e1 = get_inames(s, 1);
        // Text always runs from sources to destinations, while endpoint 0 is the near end. The two
        // lists are therefore swapped for an egress path.
        const std::vector<HDB_INSTANCE_NAME *> &src = is_ingress() ? e0 : e1;
        const std::vector<HDB_INSTANCE_NAME *> &dst = is_ingress() ? e1 : e0;
        // The endpoint-0 side (sources of an ingress path, destinations of an egress one) carries
        // the user's pipelining settings of each register.
        auto side = [&](const std::vector<HDB_INSTANCE_NAME *> &v, bool noted, const char *one, const char *many,
                        const char *noun) {
            auto text = [&](HDB_INSTANCE_NAME *n) {
                return n->get_short_hpath(0) + (noted ? get_user_pipelining_note(mc, n, *this, s) : std::string());
            };
            if (v.size() == 1) {
                lines.push_back(std::string(one) + text(v.front()));
                return;
            }
            lines.push_back(std::string(many) + std::to_string(v.size()) + " " + noun + "s:");
            for (HDB_INSTANCE_NAME *n : v)
                lines.push_back("  " + text(n));
        };
        side(src, is_ingress(), " From ", " From ", "source");
        side(dst, !is_ingress(), " To ", " To ", "destination");
        return;
    }
    std::string subject = m_data.m_subject;
    // These types name the kind of block in front of the subject, as format_entry does for the
    // merged group; the two places must agree.
    if (m_type == 43 || m_type == 44 || m_type == 45)
        subject = get_type_string() + " " + subject;
    lines.push_back(fill(get_message(s, mc), subject));
    lines.insert(lines.end(), m_data.m_detail_lines.begin(), m_data.m_detail_lines.end());
    if (m_data.m_dont_touch)
        add_dont_touch_detail_lines(*this, lines, s, mc);
}

std::string RTM_RECOMMENDATION::get_dsp_mode_name(const CDB_ATOM_NODE *atom)
{
    switch (CUT_MAC_UNIFIED_UTIL(atom).get_basic_mode()) {
    case CDB_MAC_MODE_M18X18_FULL:
        return "CDB_MAC_MODE_M18X18_FULL";
    case CDB_MAC_MODE_M18X18_PLUS36:
        return "CDB_MAC_MODE_M18X18_PLUS36";
    case CDB_MAC_MODE_M18X18_SYSTOLIC:
        return "CDB_MAC_MODE_M18X18_SYSTOLIC";
    case CDB_MAC_MODE_M18X18_SUMOF2:
        return "CDB_MAC_MODE_M18X18_SUMOF2";
    case CDB_MAC_MODE_M27X27:
        return "CDB_MAC_MODE_M27X27";
    default:
        return "UNKNOWN";
    }
}

// Builds the note from up to two parts joined by a semicolon, or returns an empty string without
// parentheses. In a recommendation, a user value of 2, a maximum of 3 and a latency of -3 give "
// (user asked for 2; hit user max of 3)". A negative value reads as unbounded, a value of 0 adds
// nothing, and the reason class shows only the maximum.
std::string rtm_user_pipelining_note_text(int mc, int32_t value, bool is_default, int32_t max, int32_t latency)
{
    std::string t;
    if (mc == RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE && !is_default) {
        if (value > 0)
            t = format_int("user asked for %lld", value);
        else if (value < 0)
            t = "user asked for unbounded";
    }
    // A negative maximum means that none is set. The size of the latency counts, not its sign, and
    // a maximum of 0 is hit by any latency.
    if (max >= 0 && std::abs(latency) >= max)
        t = t + (t.empty() ? "" : "; ") + format_int("hit user max of %lld", max);
    return t.empty() ? std::string() : " (" + t + ")";
}

std::string get_user_pipelining_note(int mc, const HDB_INSTANCE_NAME *iname, const RTM_RECOMMENDATION &r,
                                     const RTM_FLOW_STATE *s)
{
    const RTM_ZSF *zsf = s != nullptr ? s->m_zsf.get() : nullptr;
    if (zsf == nullptr || iname == nullptr)
        return std::string();
    int32_t value = 0, max = -1;
    bool is_default = true;
    // A failed lookup must look like a setting the user never made, so the flag is set again in
    // case the call changed it. The maximum below goes back to -1 for the same reason.
    if (!zsf->get_add_pipelining(iname, value, &is_default))
        is_default = true;
    if (!zsf->get_add_pipelining_max(iname, max))
        max = -1;
    return rtm_user_pipelining_note_text(mc, value, is_default, max, r.get_latency(s));
}

// Text for the warning that split gives when a recommendation offers no key. Super transfers
// belong to the whole recommendation, so their text names no endpoint and no nodes and is returned
// early; the other kinds add both, plus the chosen super transfer.
std::string RTM_RECOMMENDATION::get_missing_key_message(const RTM_FLOW_STATE *s, int ep, const char *kind) const
{
    char buf[512];
    if (std::string(kind) == "supercts") {
        std::snprintf(buf, sizeof buf, "Did not find any relevant %s for recommendation of type %d.", kind, m_type);
        return buf;
    }
    std::string sct_text;
    if (const RTM_DOMAIN_MGR *dm = domain_mgr_of(s); dm && m_super_ct != RTM_UNSET)
        sct_text = dm->get_super_ct_name(m_super_ct);
    std::snprintf(buf, sizeof buf, "Did not find any relevant %s on %s for recommendation of type %d in ", kind,
                  ep == ENDPOINT_MY_DOMAIN ? "ENDPOINT_MY_DOMAIN" : "ENDPOINT_OTHER_DOMAIN", m_type);
    std::string text = buf + sct_text + ".\nOffending node(s):\n";
    const int e = is_direction_relevant() ? ep : 0;
    for (const RTM_RECOMMENDATION_NODE &n : m_data.m_nodes[e])
        text += (n.m_iname ? n.m_iname->get_string_hpath() : std::string("(no name)")) + "\n";
    return text;
}

namespace {

// Appends the copies of r, one per key; set(copy, key) writes the key into a copy.
template <class KEY, class SET>
void split(RTM_RECOMMENDATION *r, const std::vector<KEY> &keys, std::vector<RTM_RECOMMENDATION *> &out, SET set,
           const RTM_FLOW_STATE *s, int ep, const char *kind)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        // A clone made in a later round already carries the first key, as r was changed in round
        // 0. The set that follows overwrites it.
        RTM_RECOMMENDATION *copy = i == 0 ? r : r->clone();
        set(*copy, keys[i]);
        out.push_back(copy);
    }
    if (keys.empty() && RTM_CFG::RTM_ENABLE_RECOMMENDATION_DEV_ASSERT) {
        std::string message = r->get_missing_key_message(s, ep, kind);
        // Long node lists are cut so that the message stays within 4095 characters.
        if (message.size() > 4095)
            message.resize(4095);
        rtm_dbg_print("Internal Warning: Sub-system: %s, File: %s, Line: %d\n%s", "RTM", __FILE__, __LINE__,
                      message.c_str());
    }
}

} // namespace

// A recommendation whose super transfer is already chosen passes through as it is, so splitting
// again is harmless.
void RTM_RECOMMENDATION::split_by_super_ct(const RTM_FLOW_STATE *s, std::vector<RTM_RECOMMENDATION *> &out)
{
    if (m_super_ct != RTM_UNSET) {
        out.push_back(this);
        return;
    }
    split(this, get_super_cts(s), out, [](RTM_RECOMMENDATION &c, int32_t k) { c.m_super_ct = k; }, s, 0, "supercts");
}

// The domains come from get_domains, which respects a super transfer chosen earlier. Splitting by
// super transfer first therefore limits each copy to the clocks of its own transfer.
void RTM_RECOMMENDATION::split_by_domain(const RTM_FLOW_STATE *s, int ep, std::vector<RTM_RECOMMENDATION *> &out)
{
    split(this, get_domains(s, ep), out, [ep](RTM_RECOMMENDATION &c, int32_t k) { c.get_endpoint(ep)->m_domain = k; },
          s, ep, "domains");
}

// Each register's name serves as a key that stands for its entity; the entity text is worked out
// later by get_entity_name. Name and flag are set together, because the filter in
// get_rnl_nodes_and_instance_names looks at the name only when the flag says so.
void RTM_RECOMMENDATION::split_by_entity(const RTM_FLOW_STATE *s, int ep, std::vector<RTM_RECOMMENDATION *> &out)
{
    split(this, get_inames(s, ep), out,
          [ep](RTM_RECOMMENDATION &c, HDB_INSTANCE_NAME *k) {
              c.get_endpoint(ep)->m_entity_iname = k;
              c.get_endpoint(ep)->m_entity_set = true;
          },
          s, ep, "entities");
}

// As with entities, a register's name stands for the instance it lies in, and an entity chosen
// before still limits which registers become keys.
void RTM_RECOMMENDATION::split_by_instance(const RTM_FLOW_STATE *s, int ep, std::vector<RTM_RECOMMENDATION *> &out)
{
    split(this, get_inames(s, ep), out,
          [ep](RTM_RECOMMENDATION &c, HDB_INSTANCE_NAME *k) {
              c.get_endpoint(ep)->m_instance_iname = k;
              c.get_endpoint(ep)->m_instance_set = true;
          },
          s, ep, "instances");
}

// ---- the merged group

RTM_MERGED_RECOMMENDATION::RTM_MERGED_RECOMMENDATION(const RTM_RECOMMENDATION &first)
{
    m_type = first.m_type;
    m_super_ct = first.m_super_ct;
    m_is_marked = first.m_is_marked;
}

RTM_MERGED_RECOMMENDATION::RTM_MERGED_RECOMMENDATION(const RTM_MERGED_RECOMMENDATION &other)
    : RTM_RECOMMENDATION(other), m_signal_count(other.m_signal_count), m_links(other.m_links), m_names(other.m_names)
{
    // Each held recommendation is copied, and the name entries point at the copies.
    for (const RTM_RECOMMENDATION *r : other.m_recommendations)
        m_recommendations.push_back(r->clone());
    for (auto &entry : m_names) {
        for (size_t i = 0; i < other.m_recommendations.size(); ++i)
            if (entry.second.m_recommendation == other.m_recommendations[i]) {
                entry.second.m_recommendation = m_recommendations[i];
                break;
            }
    }
}

// The group owns the recommendations given to add, so they must be allocated with new, be added
// once, and not be deleted elsewhere.
RTM_MERGED_RECOMMENDATION::~RTM_MERGED_RECOMMENDATION()
{
    for (RTM_RECOMMENDATION *r : m_recommendations)
        delete r;
}

// Removes the last numeric index from t, or with last_only false the whole run of adjacent ones,
// and returns the position where the last removed one began. "q[3][5]" becomes "q[3]" with result
// 4 when last_only is true, and "q" with result 1 otherwise. If nothing was removed the result is
// 0.
int32_t RTM_MERGED_RECOMMENDATION::strip_bus_index(std::string &t, bool last_only)
{
    int32_t result = 0;
    for (;;) {
        const size_t close = t.rfind(']');
        if (close == std::string::npos)
            return result;
        size_t open = close;
        while (open > 0 && t[open - 1] >= '0' && t[open - 1] <= '9')
            --open;
        // Digits must lead straight back to an opening bracket; a bracket around anything else,
        // such as a range or a name, is not an index and stays.
        if (open == 0 || t[open - 1] != '[')
            return result;
        --open;
        result = static_cast<int32_t>(open);
        // Decided before the erase, while the character in front of the bracket can still be
        // checked for another index that touches this one.
        const bool again = !last_only && open > 0 && t[open - 1] == ']';
        // For a duplicate everything from the index on is dropped, its suffix too, so
        // "q[3]~_Duplicate_1" falls under the same key "q" as the other bits. Otherwise only the
        // brackets and digits go, and the text after them is kept.
        if (t.find("~_Duplicate") != std::string::npos)
            t.erase(open);
        else
            t.erase(open, close - open + 1);
        if (!again)
            return result;
    }
}

// Here d is the number of indices in the name. With a direction only the last indexed dimension
// counts, because add strips just that index from the key; without one all indexed dimensions are
// multiplied, as all are stripped. For "q[3][5]" with dimensions 3 to 0 and 7 to 0 this gives 8 in
// the first case and 32 in the second.
int32_t RTM_MERGED_RECOMMENDATION::bus_width(HDB_INSTANCE_NAME *n, int d, const RTM_RECOMMENDATION &r)
{
    HDB_INSTANCE_NAME *g = outermost_group(n);
    if (r.is_direction_relevant()) {
        // A name without an index is one signal (its bus has no dimension to ask for).
        if (d <= 0)
            return 1;
        const std::pair<int, int> b = g->get_dimension(d - 1);
        // The absolute difference makes the width the same for rising and falling ranges: 7 to 0
        // and 0 to 7 both give 8.
        return std::abs(b.first - b.second) + 1;
    }
    int32_t width = 1;
    for (int i = 0; i < d; ++i) {
        const std::pair<int, int> b = g->get_dimension(i);
        if (b.first != b.second)
            width *= std::abs(b.first - b.second) + 1;
    }
    return width;
}

// Takes ownership of r and files its registers by name. Sources are handled first as primaries,
// then destinations are linked to them, whatever end is the near one. Bits of one bus collapse
// into one entry because they share a stripped key, and the entry keeps the node, name and
// recommendation that came first.
void RTM_MERGED_RECOMMENDATION::add(RTM_RECOMMENDATION *r, const RTM_FLOW_STATE *s, bool whole_bus)
{
    const bool relevant = r->is_direction_relevant();
    std::vector<int> order;
    // The order puts the data's starting end first: endpoint 0 for ingress, endpoint 1 for egress.
    // Links need the primaries complete before the second round begins.
    if (!relevant)
        order = {0};
    else if (r->is_ingress())
        order = {0, 1};
    else
        order = {1, 0};
    std::vector<std::string> primaries;
    for (size_t k = 0; k < order.size(); ++k) {
        const int e = order[k];
        const bool primary = k == 0;
        for (const auto &[node, n] : r->get_rnl_nodes_and_instance_names(s, e)) {
            HDB_INSTANCE_NAME *rep = const_cast<HDB_INSTANCE_NAME *>(n->get_underlying_name());
            const std::string full = n->get_short_hpath(0);
            std::string stripped = full;
            const int32_t l = strip_bus_index(stripped, false);
            // Counting opening brackets from the position where the index run began gives the
            // number of indices. Starting there keeps brackets in the hierarchy path before it out
            // of the count.
            const int d = static_cast<int>(std::count(full.begin() + l, full.end(), '['));
            std::string key = full;
            const int32_t pos = strip_bus_index(key, relevant);
            int32_t width = bus_width(rep, d, *r);
            // With a direction, bits are gathered into a bus only if the caller asked for it and
            // the bus is wider than one. Otherwise the full name is the key, and each bit remains
            // an entry of width 1.
            if (relevant && (!whole_bus || width <= 1)) {
                key = full;
                width = 1;
            }
            NAME_ENTRY entry;
            entry.m_index_position = pos;
            entry.m_signal_width = width;
            entry.m_rnl_node = node;
            entry.m_iname = n;
            entry.m_recommendation = r;
            const bool inserted = m_names.emplace(key, entry).second;
            if (primary) {
                if (inserted) {
                    // Only endpoint 0 adds to the signal count. It is the primary side for ingress
                    // and for recommendations without a direction, and the secondary side for
                    // egress, which is counted further down. A name seen before adds nothing, so
                    // the bits of a bus count its width once.
                    if (e == 0)
                        m_signal_count += width;
                    m_links.emplace(key, std::set<std::string>());
                }
                primaries.push_back(key);
            } else {
                if (inserted && r->is_egress())
                    m_signal_count += width;
                // A destination is linked to each source of this same recommendation, not to those
                // added earlier. The reference count grows only for a new link, so it tells how
                // many different sources lead to the destination.
                for (const std::string &p : primaries)
                    if (m_links[p].insert(key).second)
                        ++m_names[key].m_ref_count;
            }
        }
    }
    m_recommendations.push_back(r);
}

// These queries make sense only for a single recommendation, so the merged group answers this one
// and the overrides after it with an internal error. Ask the recommendations it holds instead; the
// empty results are there only to complete the functions.
std::vector<int32_t> RTM_MERGED_RECOMMENDATION::get_super_cts(const RTM_FLOW_STATE *) const
{
    RTM_INTERNAL_ERROR("I should never be here.");
    return {};
}

std::vector<int32_t> RTM_MERGED_RECOMMENDATION::get_domains(const RTM_FLOW_STATE *, int) const
{
    RTM_INTERNAL_ERROR("I should never be here.");
    return {};
}

std::string RTM_MERGED_RECOMMENDATION::get_type_string() const
{
    RTM_INTERNAL_ERROR("I should never be here.");
    return std::string();
}

std::string RTM_MERGED_RECOMMENDATION::get_key(const RTM_FLOW_STATE *) const
{
    RTM_INTERNAL_ERROR("I should never be here.");
    return std::string();
}

std::string RTM_MERGED_RECOMMENDATION::get_message(const RTM_FLOW_STATE *, int, int32_t, bool) const
{
    RTM_INTERNAL_ERROR("I should never be here.");
    return std::string();
}

// With a direction the result is one half of a path line, a source or a destination; without one
// it is the whole message with the name filled in. The name must be a key that add created, or the
// check fails.
std::string RTM_MERGED_RECOMMENDATION::format_entry(const RTM_FLOW_STATE *s, const RTM_RECOMMENDATION &r, int mc,
                                                    const std::string &name, bool source) const
{
    const bool relevant = r.is_direction_relevant();
    std::string t = relevant ? (source ? " from " : "to ") : r.get_message(s, mc);
    const auto it = m_names.find(name);
    RTM_CHECK_TEXT(it != m_names.end(), "m_names.find(name) != m_names.end()");
    const NAME_ENTRY &entry = it->second;
    std::string n = name;
    const int32_t w = entry.m_signal_width;
    if (w > 1) {
        if (relevant) {
            // The range goes where the index was removed. For "u1|q[3]" the key is "u1|q" with
            // position 4, so a width of 8 gives "bus u1|q[7:0]". The position is limited to the
            // length because insert throws beyond the end.
            const size_t p = std::min(static_cast<size_t>(entry.m_index_position), n.size());
            n.insert(p, "[" + std::to_string(w - 1) + ":0]");
        }
        n = "bus " + n;
    }
    if (relevant) {
        // The note of the register's pipelining settings follows a destination entry; it comes
        // with its parentheses (" (user asked for N)").
        const std::string note = source ? std::string() : get_user_pipelining_note(mc, entry.m_iname, r, s);
        return t + n + note;
    }
    // Without a direction all indices were removed, so the size is given as a count: "bus q (32
    // signals)".
    if (w > 1)
        n += " (" + std::to_string(w) + " signals)";
    if (r.get_type() == 43 || r.get_type() == 44 || r.get_type() == 45)
        n = r.get_type_string() + " " + n;
    return fill(t, n);
}

// A group without links or recommendations adds no lines; the test also protects the use of
// first() below.
void RTM_MERGED_RECOMMENDATION::get_details(std::vector<std::string> &lines, const RTM_FLOW_STATE *s, int mc) const
{
    if (m_links.empty() || m_recommendations.empty())
        return;
    const RTM_RECOMMENDATION &f = first();
    if (!f.is_direction_relevant()) {
        for (const auto &[primary, secondaries] : m_links) {
            (void)secondaries;
            // Each entry uses the recommendation that introduced its name, because the message may
            // depend on that one's own data, such as the number of registers moved.
            lines.push_back(format_entry(s, *m_names.at(primary).m_recommendation, mc, primary, false));
        }
        return;
    }
    // The first recommendation speaks for the group: its direction, stage count and latency doubt
    // are used for the headline, and its latency for the notes of all entries. A nonzero count
    // passed here makes get_message say "up to" instead of "at least".
    const int32_t latency = std::abs(f.get_latency(s));
    std::string head = fill(f.get_message(s, mc, latency, f.might_need_more_latency(s)), "");
    // Cuts the end of the filled text before the path phrase is joined on, so this number has to
    // match how the templates of these types end. The size test matters because the subtraction is
    // unsigned and would wrap on a shorter text.
    if (mc == RECOMMENDATION_MESSAGE && head.size() >= 4)
        head.resize(head.size() - 4);
    head += " along these paths";
    head += f.is_ingress() ? " AFTER the sources" : " BEFORE the destinations";
    lines.push_back(head);
    // One line is written per linked pair, with the source half built once and reused: two sources
    // that each reach three destinations give six lines. A source without destinations gives none.
    for (const auto &[primary, secondaries] : m_links) {
        const std::string src = format_entry(s, f, mc, primary, true);
        for (const std::string &q : secondaries)
            lines.push_back(src + " " + format_entry(s, f, mc, q, false));
    }
}
