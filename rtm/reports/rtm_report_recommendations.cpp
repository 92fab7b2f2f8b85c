// Recommendation reports. See rtm_report_recommendations.h.
#include "reports/rtm_report_recommendations.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/store/nvd/nvd_rtm_database.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_version.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_netlist_paths.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_rbf_edge.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "solver/rtm_retiming_solution.h"
#include "reports/rtm_report.h"
#include "reports/rtm_report_ffc.h"

namespace {

// Turns a tree of classified recommendations into table lines, a tab-separated file, or
// don't-touch records for the netlist viewer. A root scheme sorts recommendations into nested
// groups, and a visitor passed to its classifier writes the output. For the chain tables, one pass
// first works out each group's figures and a second prints them, so their order matters. New
// recommendations are found by comparing key sets that the caller keeps between calls. The viewer
// and restriction-row functions generate their own recommendations, classify them in a local tree
// and walk it at once.
std::string blanks(int32_t n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

// Puts the argument in place of the first "%s" by plain text search, so other percent signs in the
// message stay as they are. "Add %s here" with "2 stages" gives "Add 2 stages here"; a format
// without "%s" comes back unchanged.
std::string fill_first(const std::string &format, const std::string &arg)
{
    const size_t p = format.find("%s");
    return p == std::string::npos ? format : format.substr(0, p) + arg + format.substr(p + 2);
}

// The short path of the outermost bus group of a name (the name's own when it is no member).
std::string group_path(HDB_INSTANCE_NAME *n)
{
    HDB_INSTANCE_NAME *g = n;
    while (HDB_INSTANCE_NAME *up = g->get_group())
        g = up;
    return g->get_short_hpath(0);
}


} // namespace

// ---- table-report visitor

void RTM_TABLE_REPORT_VISITOR::enter_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent,
                                                RTM_RECOMMENDATION_CLASSIFIER *child, RTM_RECOMMENDATION *key)
{
    // Scope is tested before m_level is raised at the end. leave_classifier lowers it before its
    // own test, so both see the same level and the indentation stays balanced.
    const bool in_scope = rtm_visitor_in_scope(key, m_super_ct, m_level, m_min_level);
    // Groups are counted at the minimum level only; adding the deeper ones would count their
    // recommendations again.
    if (in_scope && m_level == m_min_level)
        m_recommendation_count += child->get_count();
    // The parent's flag decides whether its child groups get a heading. A hidden or out-of-scope
    // level prints nothing and adds no indentation, but its context text is kept on the stack for
    // the level below.
    if (parent->m_visible && in_scope) {
        const std::pair<std::string, bool> ctx = parent->get_context(key, m_flow_state);
        m_max_latency = std::max(m_max_latency, child->m_max_latency);
        m_might_need_more_latency = m_might_need_more_latency || child->m_might_need_more_latency;
        // The second half of the context marks the level at which headings switch from a plain
        // count to the recommendation's message. The check allows one such level on a path at a
        // time.
        if (ctx.second) {
            RTM_CHECK_TEXT(m_recommendation_depth < 0, "m_recommendation_depth < 0");
            m_recommendation_depth = m_indent_depth;
        }
        std::string heading;
        const int32_t count = child->get_count();
        // If the switch happens at indentation 2, headings at 0 and 1 read "5 Recommendations",
        // while those at 2 and deeper carry the message, until leave_classifier resets the depth.
        if (m_recommendation_depth == -1 || m_recommendation_depth > m_indent_depth) {
            heading = std::to_string(count) + " Recommendations";
        } else {
            const std::string message = key->get_message(m_flow_state, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE,
                                                         child->m_max_latency, child->m_might_need_more_latency);
            // The count and type name fill the message, with an "s" for each count but 1, so 3 of
            // a type X read "3 Xs".
            heading = fill_first(message, std::to_string(count) + " " + key->get_type_string() + (count == 1 ? "" : "s"));
        }
        // The group's own descriptor: how many groups of the next level it holds.
        const std::string desc = child->get_descriptor(key, static_cast<int32_t>(child->get_num_children()));
        const std::string indent = blanks(m_indent_depth);
        std::string line;
        // Text held back by a hidden level above is joined with this level's text on one line.
        // With A from above and B from here, an ingress recommendation reads A then B, and any
        // other B then A. The group descriptor is left out of such a line.
        if (key->is_direction_relevant() && !m_context_stack.empty() && !m_context_stack.back().empty())
            line = key->is_ingress() ? indent + heading + m_context_stack.back() + ctx.first
                                     : indent + heading + ctx.first + m_context_stack.back();
        else
            line = indent + heading + ctx.first + desc;
        m_lines->push_back(line);
        // An empty entry is pushed so that the stack keeps one entry per level, which
        // leave_classifier pops. Being empty, it also tells the next level that no text is
        // waiting.
        m_context_stack.emplace_back();
        ++m_indent_depth;
    } else {
        m_context_stack.push_back(parent->get_context(key, m_flow_state).first);
    }
    ++m_level;
}

void RTM_TABLE_REPORT_VISITOR::visit_recommendation(RTM_RECOMMENDATION *r)
{
    if (!rtm_visitor_in_scope(r, m_super_ct, m_level, m_min_level))
        return;
    std::vector<std::string> details;
    r->get_details(details, m_flow_state, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    for (const std::string &line : details)
        m_lines->push_back(blanks(m_indent_depth) + line);
    // Counts recommendations rather than stages: one that needs 3 stages adds 1, and a negative
    // latency counts as well.
    if (r->get_latency(m_flow_state) != 0)
        ++m_count_with_latency;
    const int type = r->get_type();
    // This flag is not copied into the figures; rtm_collect_new_superct_recommendations passes it
    // on through the key sets.
    if (type == 2)
        m_user_preserve = true;
    if (RTM_RECOMMENDATION::is_pipelining_type(type))
        m_has_pipelining = true;
    if (RTM_RECOMMENDATION::is_optimization_type(type))
        m_has_optimization = true;
}

void RTM_TABLE_REPORT_VISITOR::leave_classifier(RTM_RECOMMENDATION_CLASSIFIER *parent, RTM_RECOMMENDATION_CLASSIFIER *,
                                                RTM_RECOMMENDATION *key)
{
    // Undoes enter_classifier in reverse, so the level is lowered before the scope test.
    --m_level;
    if (parent->m_visible && rtm_visitor_in_scope(key, m_super_ct, m_level, m_min_level)) {
        --m_indent_depth;
        // A message level entered at indentation 2 raised it to 3; on the way out it is 2 again,
        // matches, and the next sibling group can set its own level.
        if (m_indent_depth == m_recommendation_depth)
            m_recommendation_depth = -1;
    }
    if (!m_context_stack.empty())
        m_context_stack.pop_back();
}

// ---- leaf visitor

void RTM_LEAF_VISITOR::visit_recommendation(RTM_RECOMMENDATION *r)
{
    auto *merged = dynamic_cast<RTM_MERGED_RECOMMENDATION *>(r);
    // Tested ahead of the scope, so this visitor must only be used on trees whose leaves are
    // merged recommendations, such as those from rtm_build_full_classification_chain.
    RTM_CHECK_TEXT(merged != nullptr, "merged_r != NULL");
    if (!rtm_visitor_in_scope(r, m_super_ct, m_level, m_min_level))
        return;
    // The keys come from the recommendations held inside the merged one. With a known and a and b
    // held, all keys gain a and b, and the new keys gain b.
    for (const RTM_RECOMMENDATION *held : merged->m_recommendations) {
        const std::string key = held->get_key(m_flow_state);
        m_all_keys->insert(key);
        if (!m_known_keys->count(key))
            m_new_keys->insert(key);
    }
}

// ---- don't-touch reason tables

void RTM_DONT_TOUCH_REASON_TABLE_VISITOR::visit_recommendation(RTM_RECOMMENDATION *r)
{
    std::vector<std::string> lines;
    r->get_details(lines, m_flow_state, RTM_RECOMMENDATION::REASON_MESSAGE);
    for (const std::string &line : lines) {
        // The limit covers the whole walk, as the counter lives in the visitor; later
        // recommendations find it used up and add nothing.
        if (m_row_count >= m_limit)
            break;
        const std::string text = blanks(m_indent_depth) + line;
        // The text is compared with its indentation, so the same reason at another depth is a
        // separate row. Duplicates do not use up the limit.
        if (m_rows_seen.insert(text).second) {
            m_rows->push_back(text);
            ++m_row_count;
        }
    }
}

void RTM_NODE_DONT_TOUCH_REASON_TABLE_VISITOR::visit_recommendation(RTM_RECOMMENDATION *r)
{
    std::vector<std::string> lines;
    r->get_details(lines, m_flow_state, RTM_RECOMMENDATION::REASON_MESSAGE);
    const bool merged = dynamic_cast<RTM_MERGED_RECOMMENDATION *>(r) != nullptr;
    for (const std::string &line : lines) {
        if (m_row_count >= m_limit)
            break;
        // A merged recommendation gives one row per reason. A single one names its instances, so
        // one reason with 3 paths gives 3 rows, and a recommendation without paths gives none.
        if (merged) {
            m_rows->push_back(" " + line);
            ++m_row_count;
            continue;
        }
        for (const std::string &path : r->get_instance_hpaths(m_flow_state, 2)) {
            m_rows->push_back(" " + path + ": " + line);
            ++m_row_count;
        }
    }
}

// ---- netlist viewer

void rtm_nvd_add_dont_touch_info(const RTM_FLOW_STATE &fs, NVD_RTM_DATABASE *db, int32_t edge_id,
                                 const CDB_ATOM_NODE *atom, std::string text, bool flag)
{
    DEV_GLOBAL_ID gid = DEV_ILLEGAL_GLOBAL_ID;
    bool empty_port = false;
    RNL_NODE node;
    const RTM_DUAL_GRAPH *dg = fs.dual_graph();
    const RTM_HIPI_SLOT_MGR *slots = fs.hipi_slot_mgr();
    const RTM_RNL_NETLIST *view = fs.rnl_netlist();
    // The site is looked up only with a valid edge and all three structures at hand. Otherwise the
    // node stays null and the record goes by the atom alone.
    if (edge_id >= 0 && dg != nullptr && slots != nullptr && view != nullptr) {
        RTM_CHECK_TEXT(static_cast<uint32_t>(edge_id) < dg->get_num_edges(), "is_valid_edge_id(edge_id)");
        const RDG_EDGE &edge = dg->get_edge(static_cast<RDG_EDGE_ID>(edge_id));
        const RTM_HIPI_SLOT slot = slots->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        node = slot.get_keeper_site(*slots);
        RTM_CHECK_TEXT(!node.is_null(), "node");
        // The site belongs to one of two netlists, and its gid must be asked from the one that
        // owns it. An illegal gid sends the record to the name-based cases below.
        gid = node.is_rtm() ? view->get_rtm_netlist()->get_node_gid(node.rtm())
                            : view->get_tdb_netlist()->get_re_gid_for_node(node.tdb());
        // An input-term site whose anchor leads to another register site: a port left empty.
        if (slot.get_type() == RTM_NODE_TYPE_ITERM) {
            const RNL_NODE anchored = slots->get_keeper_site_of_anchor(node);
            empty_port = !anchored.is_null() && slots->get_node_type(anchored) != 0;
        }
    }
    // This is an exact comparison, so the literal has to follow any change in the wording of the
    // reason; otherwise the longer text goes through.
    if (text == "Node is a path end-point with two or more different timing requirements")
        text = "Node has two or more different timing requirements";
    // A routing-element site under its element's gid, an empty port under its atom's instance
    // with the port named, any other site under the instance of its register's atom.
    if (gid != DEV_ILLEGAL_GLOBAL_ID) {
        // This case comes first, so a site with a legal gid is recorded by that gid even if it was
        // also found to be an empty port.
        db->add_dont_touch_info_by_id(gid, NVD_RTM_DONT_TOUCH_INFO(text, flag, false));
        return;
    }
    if (empty_port) {
        RTM_CHECK_TEXT(atom != nullptr && atom->get_instance_name() != nullptr, "iname");
        // The view can be used without a test here because empty_port is set only inside the block
        // that has already tested it.
        const TDB_NODE *tdb = view->get_tdb_node(node);
        const CDB_ATOM_ITERM *iterm = tdb != nullptr ? tdb->get_iterm() : nullptr;
        RTM_CHECK_TEXT(iterm != nullptr, "iterm");
        const std::string port = atom->is_wysiwyg() ? iterm->get_wysiwyg_port_name() : iterm->get_pin_name();
        db->add_dont_touch_info(atom->get_instance_name()->get_guid(),
                                NVD_RTM_DONT_TOUCH_INFO("On empty slot on port " + port + ": " + text, flag, true));
        return;
    }
    // The atom's name serves only when no site was found. If neither gives a name, nothing is
    // recorded.
    const HDB_INSTANCE_NAME *name = node.is_null() ? (atom != nullptr ? atom->get_instance_name() : nullptr)
                                                   : rtm_get_rnl_node_iname(node, slots, true);
    if (name != nullptr)
        db->add_dont_touch_info(name->get_guid(), NVD_RTM_DONT_TOUCH_INFO(text, flag, false));
}

void RTM_DONT_TOUCH_REASON_NVD_VISITOR::visit_recommendation(RTM_RECOMMENDATION *r)
{
    // The flow state is tested here because it is dereferenced for the record below.
    if (!r->data().m_dont_touch || m_flow_state == nullptr)
        return;
    std::vector<std::string> lines;
    r->get_details(lines, m_flow_state, RTM_RECOMMENDATION::REASON_MESSAGE);
    if (lines.empty())
        return;
    // A register site's recommendation is recorded at its site, any other at its atom.
    int32_t edge_id = -1;
    // An edge id of -1 makes rtm_nvd_add_dont_touch_info use the atom, so the id is filled in for
    // register class 1 alone and must then be valid.
    if (r->data().m_register_class == 1) {
        RTM_CHECK_TEXT(r->data().m_edge_id >= 0, "edge_id != RDG_INVALID_EDGE_ID");
        edge_id = r->data().m_edge_id;
    }
    // The first reason line alone reaches the viewer; further detail lines are dropped.
    rtm_nvd_add_dont_touch_info(*m_flow_state, m_db, edge_id, r->data().m_atom, lines.front(), false);
}

// ---- recommendation file

void RTM_BART_REPORT_VISITOR::visit_recommendation(RTM_RECOMMENDATION *r)
{
    if (r->get_type() != 6)
        return;
    // The sign of the latency is dropped and one stage is added when more might be needed, so -2
    // with that flag gives 3.
    const uint32_t stages = static_cast<uint32_t>(std::abs(r->get_latency(m_flow_state))) +
                            (r->might_need_more_latency(m_flow_state) ? 1u : 0u);
    // Each source is paired with each destination: 2 sources and 3 destinations give 6 records,
    // and an empty list on either side gives none.
    const std::vector<HDB_INSTANCE_NAME *> sources = r->get_inames(m_flow_state, 0);
    const std::vector<HDB_INSTANCE_NAME *> destinations = r->get_inames(m_flow_state, 1);
    for (HDB_INSTANCE_NAME *s : sources)
        for (HDB_INSTANCE_NAME *d : destinations) {
            // For an ingress recommendation the source comes first; otherwise the pair is swapped.
            // The flag is stored as well, because the file writes it as OUT or IN.
            if (r->is_ingress())
                m_records.push_back({s->get_short_hpath(0), group_path(s), d->get_short_hpath(0), group_path(d), stages, true});
            else
                m_records.push_back({d->get_short_hpath(0), group_path(d), s->get_short_hpath(0), group_path(s), stages, false});
        }
}

std::vector<std::string> rtm_recommendation_file_lines(const std::vector<RTM_BART_REPORT_VISITOR::RECORD> &records,
                                                       bool merge_buses)
{
    std::vector<std::string> lines;
    lines.reserve(records.size() + 2);
    lines.emplace_back("# The following FastForward recommendations are generated from");
    lines.emplace_back(std::string("# ") + rtm_version_string());
    using KEY = std::tuple<std::string, std::string, bool>;
    std::map<KEY, uint32_t> largest;
    // The maximum is found in a pass of its own, so that lines written early also get it. If two
    // bits of the same pair of groups need 1 and 3 stages, both lines say 3. Merging evens out the
    // counts but does not reduce the number of lines.
    if (merge_buses)
        for (const auto &rec : records) {
            // A new key starts at 0, so the first record's own count becomes the maximum.
            uint32_t &v = largest[KEY(rec.m_first_group, rec.m_second_group, rec.m_ingress)];
            v = std::max(v, rec.m_stages);
        }
    for (const auto &rec : records) {
        const uint32_t stages =
            merge_buses ? largest[KEY(rec.m_first_group, rec.m_second_group, rec.m_ingress)] : rec.m_stages;
        // The fields are split by tabs in a fixed order: keyword, first register, second register,
        // number of stages, direction.
        std::string line = "ADD_REG_BETWEEN\t";
        line.append(rec.m_first_register).append("\t").append(rec.m_second_register).append("\t");
        line.append(std::to_string(stages)).append("\t").append(rec.m_ingress ? "OUT" : "IN");
        lines.push_back(std::move(line));
    }
    return lines;
}

bool rtm_write_recommendation_file(const std::string &path, const RTM_FLOW_STATE *s,
                                   RTM_ROOT_CLASSIFICATION_SCHEME &root, std::string &error)
{
    // Records are gathered before the file is opened, so the file is open only while lines are
    // written.
    RTM_BART_REPORT_VISITOR visitor(s);
    root.get_classifier()->accept(visitor);
    // A file that cannot be opened or written is reported to the caller, never passed over.
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        error = "cannot open " + path + " for writing: " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    for (const std::string &line : rtm_recommendation_file_lines(visitor.m_records,
                                                                 cfg_is_on("rtm_bart_merge_bus_recommendations", false)))
        ok = ok && std::fprintf(f, "%s\n", line.c_str()) >= 0;
    // The close stands on the left so that it runs even after a failed write. Its result counts
    // too, since buffered text may fail only when it is flushed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

// ---- chain recommendation section

void rtm_build_full_classification_chain(RTM_ROOT_CLASSIFICATION_SCHEME &root)
{
    // Each scheme takes its child in the constructor, so the chain is built from the leaf upwards.
    // Read from the root, the levels are super clock transfer, type, domain, entity and instance,
    // with the merging leaf last.
    auto *leaf = new RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME();
    auto *inst1 = new RTM_INSTANCE_CLASSIFICATION_SCHEME<1>(leaf);
    auto *inst0 = new RTM_INSTANCE_CLASSIFICATION_SCHEME<0>(inst1);
    auto *ent1 = new RTM_ENTITY_CLASSIFICATION_SCHEME<1>(inst0);
    auto *ent0 = new RTM_ENTITY_CLASSIFICATION_SCHEME<0>(ent1);
    auto *dom1 = new RTM_DOMAIN_CLASSIFICATION_SCHEME<1>(ent0);
    auto *dom0 = new RTM_DOMAIN_CLASSIFICATION_SCHEME<0>(dom1);
    auto *type = new RTM_TYPE_CLASSIFICATION_SCHEME(dom0);
    auto *sct = new RTM_SUPERCT_CLASSIFICATION_SCHEME(type);
    root.set_child_scheme(sct);
    // The 0 half of each pair is hidden, so it gets no heading; its text waits on the visitor's
    // stack and is joined to the heading of the 1 half. A hidden scheme must therefore stay
    // directly above its partner.
    inst0->m_visible = false;
    ent0->m_visible = false;
    dom0->m_visible = false;
}

namespace {

const char *status_text(int32_t status)
{
    // A state without text yields an empty string, which is replaced by the general sentence so
    // that the row is not blank.
    const char *text = RTM_REPORT::sct_state_text(status);
    return *text != '\0' ? text : "No Fast Forward optimizations analyzed to achieve this performance and critical chain.";
}

void walk(const RTM_FLOW_STATE *s, RTM_ROOT_CLASSIFICATION_SCHEME &root, int32_t super_ct,
          RTM_TABLE_REPORT_VISITOR &table)
{
    RTM_RECOMMENDATION_CLASSIFIER *c = root.get_classifier();
    // The propagation must run before the table visitor, which reads the latency figures from each
    // group while it prints headings.
    RTM_PROPAGATE_VISITOR propagate(s, 1, super_ct);
    c->accept(propagate);
    c->accept(table);
}

void copy_figures(const RTM_TABLE_REPORT_VISITOR &v, RTM_SUPERCT_INFO &info)
{
    // The lines need no copy, because the visitor was given a pointer to the same structure's line
    // list and wrote into it directly.
    info.recommendation_count = v.m_recommendation_count;
    info.m_max_latency = v.m_max_latency;
    info.m_count_with_latency = v.m_count_with_latency;
    info.m_might_need_more_latency = v.m_might_need_more_latency;
    info.m_has_pipelining = v.m_has_pipelining;
    info.m_has_optimization = v.m_has_optimization;
}

} // namespace

void rtm_collect_superct_recommendations(const RTM_FLOW_STATE *s, RTM_ROOT_CLASSIFICATION_SCHEME &root,
                                         int32_t super_ct, int32_t status, RTM_SUPERCT_INFO &info)
{
    RTM_TABLE_REPORT_VISITOR table(s, &info.m_recommendation_lines, super_ct, 1);
    walk(s, root, super_ct, table);
    copy_figures(table, info);
    // When nothing was counted, the status sentence is added so that the section still says
    // something.
    if (table.m_recommendation_count == 0)
        info.m_recommendation_lines.emplace_back(status_text(status));
}

void rtm_collect_new_superct_recommendations(const RTM_FLOW_STATE *s, RTM_ROOT_CLASSIFICATION_SCHEME &root,
                                             int32_t super_ct, RTM_RECOMMENDATION_KEY_SETS &keys,
                                             const RTM_RECOMMENDATION_FILLER &fill, RTM_SUPERCT_INFO &info)
{
    // The order of the three sets matters: all keys seen now, the keys known from the previous
    // call, and the keys that are new.
    RTM_LEAF_VISITOR leaf(s, 1, super_ct, &keys.m_current, &keys.m_previous, &keys.m_new);
    root.get_classifier()->accept(leaf);
    // Done only after the walk has compared against the old set. The set is replaced, not
    // extended: after a call that sees a and b, one that sees b and c reports c and remembers b
    // and c, so a would count as new if it came back.
    keys.m_previous = keys.m_current;
    keys.m_current.clear();
    {
        // The second tree is given the address of m_new, so that set must stay unchanged until the
        // tree has been filled and walked; it is cleared only afterwards. The caller's fill
        // function supplies the recommendations again.
        RTM_ROOT_CLASSIFICATION_SCHEME second(nullptr, super_ct, &keys.m_new);
        rtm_build_full_classification_chain(second);
        fill(*second.get_classifier());
        RTM_TABLE_REPORT_VISITOR table(s, &info.m_recommendation_lines, super_ct, 1);
        walk(s, second, super_ct, table);
        keys.m_new.clear();
        copy_figures(table, info);
        // The flag is only ever raised here, so it stays set for later calls that use the same key
        // sets.
        if (table.m_user_preserve)
            keys.m_user_preserve = true;
    }
    if (info.recommendation_count == 0)
        info.m_recommendation_lines.emplace_back(RDB_RTM_NONE);
}

// ---- don't-touch information for the netlist viewer

const char *rtm_nvd_cloud_text(const RTM_DONT_TOUCH &dt, bool source)
{
    const CUT_DEV_HIPI_DONT_TOUCH_REASONS &r = dt.m_types;
    // The first match wins: with 27 and 30 both set, the text about timing requirements is
    // returned. With none of these reasons the result is an empty string, which the caller drops.
    if (r.test(27) || r.test(28))
        return source ? "Node has fanin from combinational cloud which has multiple timing requirements; cannot retime "
                        "backward across this cloud"
                      : "Node fans out to combinational cloud which has multiple timing requirements; cannot retime "
                        "forward across this cloud";
    if (r.test(30))
        return source ? "Node has fanin from combinational cloud which belongs to a cross clock transfer; cannot "
                        "retime backward across this cloud"
                      : "Node fans out to combinational cloud which belongs to a cross clock transfer; cannot retime "
                        "forward across this cloud";
    if (r.test(32))
        return source ? "Node belongs to multiple clock tranfers; cannot retime backward across this cloud"
                      : "Node belongs to multiple clock tranfers; cannot retime forward across this cloud";
    return "";
}

// The edge must lead to a named register site. A missing slot manager, an invalid slot or a site
// without a name ends in a failed check, not in a skipped edge.
void rtm_mark_nvd_instance(const RTM_FLOW_STATE &fs, const RDG_EDGE &edge, NVD_RTM_DATABASE *db)
{
    const RTM_HIPI_SLOT_MGR *slots = fs.hipi_slot_mgr();
    RNL_NODE node;
    if (slots != nullptr) {
        const RTM_HIPI_SLOT slot = slots->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        if (slot.get_id() != RTM_HIPI_SLOT::INVALID_SLOT_ID)
            node = slot.get_keeper_site(*slots);
    }
    RTM_CHECK_TEXT(!node.is_null(), "node");
    const HDB_INSTANCE_NAME *iname = rtm_get_rnl_node_iname(node, slots, true);
    RTM_CHECK_TEXT(iname != nullptr, "iname");
    db->add_instance_name(iname->get_guid());
}

void rtm_generate_nvd_recommendations(RTM_FLOW_STATE &fs, NVD_RTM_DATABASE *db)
{
    const RTM_DUAL_GRAPH *dg = fs.dual_graph();
    const RTM_RETIMING_SOLUTION *solution = fs.cumulative_solution();
    const RTM_HIPI_SLOT_MGR *slots = fs.hipi_slot_mgr();
    if (db == nullptr || dg == nullptr || solution == nullptr || slots == nullptr)
        return;
    RTM_ROOT_CLASSIFICATION_SCHEME root(new RTM_VECTOR_CLASSIFICATION_SCHEME());
    RTM_RECOMMENDATION_GENERATOR generator(fs, RTM_RECOMMENDATION::REASON_MESSAGE);
    // A missing end counts as 0, so an edge with one open end is judged by its other end alone.
    // The lambdas below must therefore test the node id as well as the value before they use the
    // node.
    auto value = [&](RDG_NODE_ID n) { return n == RDG_INVALID_NODE_ID ? 0 : (*solution)[static_cast<size_t>(n)]; };
    auto record = [&](uint32_t edge_id, const CDB_ATOM_NODE *atom, const char *text, bool flag) {
        if (*text != '\0')
            rtm_nvd_add_dont_touch_info(fs, db, static_cast<int32_t>(edge_id), atom, text, flag);
    };
    for (uint32_t e = 0; e < dg->get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg->get_edge(static_cast<RDG_EDGE_ID>(e));
        const RDG_NODE_ID src = edge.get_src_node_id(), dst = edge.get_dst_node_id();
        if (src == RDG_INVALID_NODE_ID && dst == RDG_INVALID_NODE_ID)
            continue;
        const int32_t rs = value(src), rd = value(dst);
        const RTM_HIPI_SLOT slot = slots->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        const CDB_ATOM_NODE *atom =
            slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID ? nullptr : slot.get_atom_node(*slots);
        // Reasons are generated only when both ends have the value 0. With 0 at the source and 1
        // at the destination there are none, but the source may still get its cloud text below.
        if (rs == 0 && rd == 0) {
            std::vector<RTM_RECOMMENDATION_ITEM> items;
            generator.generate_edge_recommendations(items, edge);
            for (RTM_RECOMMENDATION_ITEM &item : items)
                root.get_classifier()->classify(new RTM_RECOMMENDATION(std::move(item)), &fs);
        }
        RTM_DONT_TOUCH dt;
        // The cloud texts are written during the loop, one for each end that stayed at 0, and do
        // not pass through the tree.
        if (rs == 0 && src != RDG_INVALID_NODE_ID && fs.m_dont_touch_mgr &&
            fs.m_dont_touch_mgr->get_rdg_node_dont_touch(src, dt))
            record(e, atom, rtm_nvd_cloud_text(dt, true), true);
        if (rd == 0 && dst != RDG_INVALID_NODE_ID && fs.m_dont_touch_mgr &&
            fs.m_dont_touch_mgr->get_rdg_node_dont_touch(dst, dt))
            record(e, atom, rtm_nvd_cloud_text(dt, false), true);
        if (edge.get_reg_min() > 0)
            rtm_mark_nvd_instance(fs, edge, db);
    }
    // The classified reasons are written in one walk after all edges are done, and the visitor
    // keeps just those marked as don't touch.
    RTM_DONT_TOUCH_REASON_NVD_VISITOR visitor(db, &fs);
    root.get_classifier()->accept(visitor);
}

// ---- restriction rows of a critical chain's register

namespace {

// The classified reason lines of a tree, as the visitor writes them.
template <class VISITOR>
void walk_reasons(const RTM_FLOW_STATE &fs, RTM_ROOT_CLASSIFICATION_SCHEME &root, std::vector<std::string> &rows)
{
    RTM_CHECK_TEXT(root.get_classifier() != nullptr, "m_classifier");
    // The visitor appends to the caller's rows, so lines already there stay in front, and the row
    // limit starts afresh for each walk.
    VISITOR visitor(&fs, &rows, rtm_max_recommendations(fs));
    root.get_classifier()->accept(visitor);
}

void classify_all(RTM_FLOW_STATE &fs, RTM_ROOT_CLASSIFICATION_SCHEME &root, std::vector<RTM_RECOMMENDATION_ITEM> &items)
{
    for (RTM_RECOMMENDATION_ITEM &item : items)
        root.get_classifier()->classify(new RTM_RECOMMENDATION(std::move(item)), &fs);
}

// The timing requirements, crossing clock transfer or clock transfers of a node's logic cluster.
void add_cluster_rows(const RTM_FLOW_STATE &fs, const RTM_DONT_TOUCH &d, std::vector<std::string> &rows)
{
    char buf[256];
    auto requirement = [&](const char *title, const RTM_DT_REQUIREMENT &req) {
        // The title is used as the format string, so each title passed in must hold exactly one
        // %d.
        std::snprintf(buf, sizeof buf, title, static_cast<int>(req.m_req));
        rows.emplace_back(buf);
        if (req.m_src_name)
            rows.push_back("   From " + *req.m_src_name);
        if (req.m_dst_name)
            rows.push_back("   To " + *req.m_dst_name);
    };
    // A missing timing analysis is allowed here and fails a check only if a reason below needs
    // clock names.
    const RTM_DOMAIN_MGR *dm = fs.timing_analysis() ? &rtm_link_domain_mgr(*fs.timing_analysis()) : nullptr;
    if (d.m_types.test(27) || d.m_types.test(28)) {
        rows.push_back(std::string(" ") + RTM_RECOMMENDATION::REASON_STR[28]);
        requirement("  Timing Relationship #1 was %d ps", d.m_req_1);
        // The second requirement is printed only for reason 28. With 27 alone there is no second
        // figure, and the row says that the path was unanalyzed.
        if (d.m_types.test(28))
            requirement("  Timing Relationship #2 was %d ps", d.m_req_2);
        else
            rows.emplace_back("  Timing Relationship #2 was an unanalyzed path");
    }
    if (d.m_types.test(30)) {
        rows.push_back(std::string(" ") + RTM_RECOMMENDATION::REASON_STR[30]);
        rows.push_back(std::string("  Cross-Clock transfer is found at the node's ") +
                       (d.m_cross_clk_info.m_ct_on_fanout ? "fanouts" : "fanins"));
        const int32_t ct = d.m_cross_clk_info.m_cross_ct_id;
        // The range is checked before the id is used as an index into the domain pairs.
        RTM_CHECK_TEXT(dm != nullptr && ct >= 0 && ct < dm->get_num_ct(), "ct < domain_mgr.get_num_ct()");
        const std::pair<int32_t, int32_t> p = dm->get_domain_pair(ct);
        rows.push_back("   SRC clock: " + get_clock_or_port_name(p.first, true));
        rows.push_back("   DST clock: " + get_clock_or_port_name(p.second, false));
    }
    if (d.m_types.test(32)) {
        // The index of the text is not the number of the reason: reason 32 prints text 31, and
        // reasons 27 and 28 share text 28.
        rows.push_back(std::string(" ") + RTM_RECOMMENDATION::REASON_STR[31]);
        std::snprintf(buf, sizeof buf, " %u clock transfers are found at fanin(s)/fanout(s) of this node",
                      static_cast<unsigned>(d.m_multi_ct_list.size()));
        rows.emplace_back(buf);
        // Each transfer gets its own row under the count, so 3 transfers give the reason, the
        // count and 3 clock rows.
        for (uint32_t ct : d.m_multi_ct_list) {
            RTM_CHECK_TEXT(dm != nullptr && ct < static_cast<uint32_t>(dm->get_num_ct()), "ct < domain_mgr.get_num_ct()");
            const std::pair<int32_t, int32_t> p = dm->get_domain_pair(static_cast<int>(ct));
            rows.push_back("  SRC clock: " + get_clock_or_port_name(p.first, true) +
                           " --> DST clock: " + get_clock_or_port_name(p.second, false));
        }
    }
}

} // namespace

uint64_t rtm_max_recommendations(const RTM_FLOW_STATE &fs)
{
    // The project's maximum number of recommendations (none: the largest int32).
    const uint64_t limit = fs.m_zsf ? static_cast<uint64_t>(fs.m_zsf->get_setting_1230()) : 2147483647u;
    rtm_dbg_print("Max number of recommendations from ZSF setting: %lu", static_cast<unsigned long>(limit));
    return limit;
}

// Returns no rows for a null edge or any type but the three tested. For the rest, the rows come
// from one of three sources: the variable-latency kinds of the node, a register edge, or the
// node's own restrictions.
std::vector<std::string> rtm_restriction_rows(RTM_FLOW_STATE &fs, const RBF_EDGE *edge, RNL_NODE register_node)
{
    std::vector<std::string> rows;
    if (edge == nullptr)
        return rows;
    const int type = edge->get_type();
    if (type != RBF_EDGE::DONT_TOUCH && type != RBF_EDGE::VLAT_LIMIT && type != RBF_EDGE::SYNCHRONIZER_FW_ONLY)
        return rows;
    const RTM_DUAL_GRAPH *dg = fs.dual_graph();
    RTM_CHECK_TEXT(dg != nullptr && dg->has_host_node(), "m_host_node_id != RDG_INVALID_NODE_ID");
    const uint32_t host = static_cast<uint32_t>(dg->get_host_node_id());
    RTM_CHECK_TEXT(edge->get_src_node_id() != host || edge->get_dst_node_id() != host, "node_id != host_id");
    // Takes the end that is not the host, and the destination when neither is. Host to 7 and 7 to
    // host both give 7; 3 to 7 gives 7.
    const RDG_NODE_ID g = static_cast<RDG_NODE_ID>(edge->get_dst_node_id() != host ? edge->get_dst_node_id()
                                                                                   : edge->get_src_node_id());
    RTM_RECOMMENDATION_GENERATOR generator(fs, RTM_RECOMMENDATION::REASON_MESSAGE);
    if (type == RBF_EDGE::VLAT_LIMIT) {
        auto *types = new RTM_TYPE_CLASSIFICATION_SCHEME(new RTM_MERGING_VECTOR_CLASSIFICATION_SCHEME());
        types->m_visible = false;
        RTM_ROOT_CLASSIFICATION_SCHEME root(types);
        std::vector<RTM_RECOMMENDATION_ITEM> items;
        const RDG_NODE &node = dg->get_node(g);
        // The direction follows from which end is the host: 1 when the source is, -1 otherwise.
        const int32_t latency = edge->get_src_node_id() != host ? -1 : 1;
        for (int kind = 0; kind < 4; ++kind)
            if (node.is_variable_latency_type(static_cast<RDG_VLAT_TYPE>(kind)))
                generator.add_vlat_recommendation(items, g, kind, latency);
        classify_all(fs, root, items);
        walk_reasons<RTM_DONT_TOUCH_REASON_TABLE_VISITOR>(fs, root, rows);
        return rows;
    }
    // The register site of the chain's node when its slot carries restrictions of its own.
    int32_t e = edge->get_edge1();
    const RTM_HIPI_SLOT_MGR *slots = fs.hipi_slot_mgr();
    if (!register_node.is_null() && slots != nullptr && fs.m_dont_touch_mgr && slots->is_node_keeper_site(register_node)) {
        const int slot_id = slots->get_anchor_id_of_keeper(register_node);
        const RDG_EDGE_ID id = dg->get_rdg_edge_id_of_slot_id(slot_id);
        RTM_DONT_TOUCH slot_dt;
        if (id != RDG_INVALID_EDGE_ID && fs.m_dont_touch_mgr->get_slot_dont_touch(
                                             slots->get_slot_from_slot_id(slot_id), slot_dt))
            e = static_cast<int32_t>(id);
    }
    if (e >= 0) {
        RTM_ROOT_CLASSIFICATION_SCHEME root(new RTM_REGISTER_CLASSIFICATION_SCHEME<0>(new RTM_VECTOR_CLASSIFICATION_SCHEME()));
        std::vector<RTM_RECOMMENDATION_ITEM> items;
        generator.generate_edge_recommendations(items, dg->get_edge(static_cast<RDG_EDGE_ID>(e)), edge);
        classify_all(fs, root, items);
        walk_reasons<RTM_DONT_TOUCH_REASON_TABLE_VISITOR>(fs, root, rows);
        return rows;
    }
    // The restrictions of the node itself.
    rows.emplace_back("due to the following restrictions:");
    RTM_ROOT_CLASSIFICATION_SCHEME root(new RTM_VECTOR_CLASSIFICATION_SCHEME());
    std::vector<RTM_RECOMMENDATION_ITEM> items;
    // The count is kept because the items are used up by the classification on the next line.
    const int n = generator.generate_node_dont_touch_recommendations(items, g);
    classify_all(fs, root, items);
    RTM_DONT_TOUCH d;
    const bool has_dt = fs.m_dont_touch_mgr && fs.m_dont_touch_mgr->get_rdg_node_dont_touch(g, d);
    // The raw restriction types are listed only when the generator produced nothing for the node,
    // so a reason does not appear here and again through the walk.
    if (n == 0 && has_dt) {
        for (int t : generator.get_dont_touch_types(d, nullptr)) {
            rows.push_back(std::string(" ") + RTM_RECOMMENDATION::REASON_STR[t]);
            if (t == 16)
                rows.emplace_back("   Refer to Reset Strategies in the <i>Varno Ormweave Architecture High-Performance "
                                  "Design Handbook</i> for more information.");
        }
    }
    walk_reasons<RTM_NODE_DONT_TOUCH_REASON_TABLE_VISITOR>(fs, root, rows);
    // The details were filled in by the query above, so they are used only when it succeeded, and
    // they come after the reasons they explain.
    if (type == RBF_EDGE::DONT_TOUCH && has_dt)
        add_cluster_rows(fs, d, rows);
    return rows;
}
