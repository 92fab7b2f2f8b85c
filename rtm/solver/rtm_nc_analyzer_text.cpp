// Negative-cycle analyzer: entry points, summaries and path texts. Everything goes to the debug log
// one line per message, unless it is returned as a string.
#include <cstdarg>
#include <cstdio>
#include <set>
#include <sstream>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cut/cut_dev_hipi_dont_touch_reasons.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "restrictions/rtm_dont_touch.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "solver/rtm_nc_analyzer.h"

namespace {

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Texts of up to 1023 characters are served from the stack buffer. The return value of
    // vsnprintf is the full length without the terminator, so 1024 or more means the text was cut
    // and needs the second pass.
    char buf[1024];
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    // One extra byte makes room for the terminator, which the resize below takes off again. The
    // argument list has to be restarted, because the first pass used it up.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(args, fmt);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Gives a missing edge an empty column, so the result can go straight to a %s.
const char *type_name_or_empty(const RBF_EDGE *e) { return e ? RBF_EDGE::type_name(e->get_type()) : ""; }

// The reason names of an entry: one per set reason bit 0 to 58, RAM and DSP told apart for the
// reasons 18 and 20.
void add_reason_names(const RTM_DONT_TOUCH &dt, std::set<std::string> &names)
{
    for (int bit = 0; bit <= 58; ++bit) {
        if (!dt.m_types.test(bit))
            continue;
        std::string name = CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(bit);
        // The suffix needs the atom, so without one, or with an atom that is neither kind, the
        // plain name is kept.
        if ((bit == 18 || bit == 20) && dt.m_atom != nullptr) {
            if (dt.m_atom->is_ram())
                name += "-RAM";
            else if (CUT_HIPI_UTIL::is_a_mac(dt.m_atom))
                name += "-DSP";
        }
        // The set sorts the names and drops duplicates, so the same reason on several slots is
        // listed once.
        names.insert(name);
    }
}

} // namespace

// ---------------------------------------------------------------- entry points

int RTM_NC_ANALYZER::analyze(const RTM_NEGATIVE_CYCLE &cycle)
{
    GEN_PROFILER profiler("RTM", "NC Analyzer");
    RTM_NC_ENTRY_PATH_LIST paths;
    // The report below switches on m_nc_type and prints the paths, so the paths must be generated
    // first. They are local here; callers that need them use one of the other two entry points.
    generate_cycle_paths(cycle, paths);
    print_cycle_report(cycle, paths);
    rtm_dbg_print("*** Negative Cycle Analysis Complete ***");
    return m_nc_type;
}

int RTM_NC_ANALYZER::analyze_cycle(const RTM_NEGATIVE_CYCLE &cycle, RTM_NC_ENTRY_PATH_LIST &paths)
{
    // The edges of the cycle go to the log before the paths are built, so they can be read there
    // even if building the paths stops with an internal error. No report by kind is printed.
    print_cycle_summary(cycle);
    generate_cycle_paths(cycle, paths);
    return m_nc_type;
}

int RTM_NC_ANALYZER::analyze_cycle_with_paths(const RTM_NEGATIVE_CYCLE &cycle, RTM_NC_ENTRY_PATH_LIST &paths,
                                              RTM_NC_SHORT_PATH_RECORDS &short_paths)
{
    generate_cycle_paths(cycle, paths);
    // Relies on the short, shared and extension marks of the finished paths. The records are
    // appended to short_paths, so records already in the list stay and are printed again.
    extract_short_paths(paths, short_paths);
    print_short_paths(short_paths);
    return m_nc_type;
}

void RTM_NC_ANALYZER::print_paths(const RTM_NC_ENTRY_PATH_LIST &paths) const
{
    for (size_t i = 0; i < paths.size(); ++i) {
        // The blank line separates paths and is left out before the first.
        if (i > 0)
            rtm_dbg_print(" ");
        print_path(paths[i]);
    }
}

void RTM_NC_ANALYZER::print_path(const RTM_NC_ENTRY_PATH &path) const
{
    for (const RTM_NC_PATH_ENTRY &e : path)
        rtm_dbg_print("%s", describe_path_node(e).c_str());
}

void RTM_NC_ANALYZER::print_cycle_summary(const RTM_NEGATIVE_CYCLE &cycle) const
{
    rtm_dbg_print("Negative Cycle Summary:");
    for (size_t i = 0; i < cycle.size(); ++i) {
        std::ostringstream os;
        cycle_edge(cycle, i)->print(os, false, constraint_graph().get_edge_info());
        rtm_dbg_print("    %s", os.str().c_str());
    }
}

void RTM_NC_ANALYZER::print_cycle_report(const RTM_NEGATIVE_CYCLE &cycle, const RTM_NC_ENTRY_PATH_LIST &paths) const
{
    switch (m_nc_type) {
    case RTM_CHAIN::NONE_TYPE:
        rtm_dbg_print("Zero-length negative cycle found");
        RTM_ASSERT(cycle.size() == 0);
        break;
    case RTM_CHAIN::INSUFFICIENT_REGISTERS: {
        rtm_dbg_print("***Need more registers in the following path:***");
        int64_t sum = 0;
        for (size_t i = 0; i < cycle.size(); ++i)
            sum += cycle_edge(cycle, i)->get_stored_weight();
        // The stored weights of a negative cycle add up to less than zero, and the shortfall is
        // the number of registers to add: weights 2, -3 and -1 sum to -2, so 2 are needed. A sum
        // of zero or more contradicts the kind and only raises a warning.
        const int64_t num_lack_reg = -sum;
        if (num_lack_reg > 0)
            rtm_dbg_print("In total %d registers are needed", static_cast<int>(num_lack_reg));
        else
            RTM_INTERNAL_WARNING("num_lack_reg > 0");
        break;
    }
    case RTM_CHAIN::SHORT_LONG_TYPE: {
        rtm_dbg_print("***Short Path / Long Path:***");
        // Splits the same sum in two: short-path edges add to the capacity, the others count
        // negated as required. A short-path weight of 1 with other weights of -2 and -1 gives
        // required 3 > capacity 1. The total weight is capacity minus required, so it is negative
        // exactly when required is larger.
        int64_t required = 0, capacity = 0;
        for (size_t i = 0; i < cycle.size(); ++i) {
            const RBF_EDGE *e = cycle_edge(cycle, i);
            if (rtm_nc_is_short_path_type(e->get_type()))
                capacity += e->get_stored_weight();
            else
                required -= e->get_stored_weight();
        }
        rtm_dbg_print("required %d > capacity %d", static_cast<int>(required), static_cast<int>(capacity));
        break;
    }
    case RTM_CHAIN::PATH_LIMIT_TYPE:
        rtm_dbg_print("***This is the limit of a path (no available slots)***");
        break;
    case RTM_CHAIN::DEPENDENCY_LOOP_TYPE:
    case RTM_CHAIN::RTL_LOOP_TYPE:
        rtm_dbg_print("***Break the following loop:***");
        break;
    default:
        // A kind added to RTM_CHAIN needs a case above, or it ends up here.
        RTM_INTERNAL_ERROR("negative cycle unanalyzed!");
    }
    print_paths(paths);
}

// ---------------------------------------------------------------- path node texts

std::string RTM_NC_ANALYZER::describe_path_node(const RTM_NC_PATH_ENTRY &entry) const
{
    const RTM_DUAL_GRAPH &dg = dual_graph();
    // The manager is passed as a plain pointer and may be null; describe_dont_touch then prints
    // just its header.
    return describe_path_node(entry, dg, m_flow_state->m_dont_touch_mgr.get(), slot_mgr());
}

std::string RTM_NC_ANALYZER::describe_path_node(const RTM_NC_PATH_ENTRY &entry, const RTM_DUAL_GRAPH &dg,
                                                const RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                                const RTM_HIPI_SLOT_MGR &slot_mgr)
{
    const RBF_EDGE *ne = entry.m_node_edge;
    // Without a node edge the type is -1, so the edge branches are passed over and the entry is
    // described by its node. This also means ne is not null inside those branches.
    const int t = ne ? ne->get_type() : -1;
    if (t == RBF_EDGE::DONT_TOUCH)
        return describe_dont_touch(entry, static_cast<RDG_NODE_ID>(ne->get_dst_node_id()),
                                   static_cast<RDG_NODE_ID>(ne->get_src_node_id()), dg, dont_touch_mgr, slot_mgr);
    if (t == RBF_EDGE::BACKWARD || t == RBF_EDGE::FORWARD || t == RBF_EDGE::BOUNDED || t == RBF_EDGE::POWER_UP ||
        t == RBF_EDGE::VLAT_LIMIT || t == RBF_EDGE::SYNCHRONIZER_FW_ONLY) {
        // Chooses the end of the edge to show. BACKWARD shows the destination and FORWARD the
        // source. The other types show the destination unless it is the host node, in which case
        // the source is the informative end: a BOUNDED edge from node 7 to the host prints 7.
        uint32_t node = ne->get_dst_node_id();
        if (t == RBF_EDGE::FORWARD)
            node = ne->get_src_node_id();
        else if (t != RBF_EDGE::BACKWARD && static_cast<RDG_NODE_ID>(node) == dg.get_host_node_id())
            node = ne->get_src_node_id();
        return format("%-8s rdg_node=%d", RBF_EDGE::type_name(t), static_cast<int>(node));
    }
    const RNL_NODE n = entry.m_rnl_node;
    // Entries that reach this point are described by their netlist node, so one is required.
    if (n.is_null())
        RTM_INTERNAL_ERROR("m_rnl_node");
    const bool keeper = slot_mgr.get_node_type(n) != RTM_NODE_TYPE_UNKNOWN;
    // Register bits win over the slot type: a keeper site shows REG when it holds a register and
    // byp when it does not, and any other node without register bits leaves the column blank.
    const char *reg = has_register_kind_bits(n) ? "REG" : (keeper ? "byp" : "");
    const char *kind = keeper ? RTM_NODE_TYPE_name(slot_mgr.get_node_type(n)) : "";
    const std::string name = rnl_node_name(n, *slot_mgr.get_rnl_netlist());
    // Uses the same column widths as the ordinary row below, with "exception" in the start edge
    // column and the long, short and end edge columns blank, so the rows line up in the log.
    if (t == RBF_EDGE::EXCEPTION)
        return format("%-4s %-5s %-9s %-9s TDB %-8d %-3s %-10s %-3s %-3s %s", "", "", "exception", "", n.get_id(), reg,
                      kind, entry.m_is_bwd ? "BWD" : "", entry.m_is_extension ? "EXT" : "", name.c_str());
    return format("%-4s %-5s %-9s %-9s TDB %-8d %-3s %-10s %-3s %-3s %s", entry.m_is_long ? "LONG" : "",
                  entry.m_is_short ? "SHORT" : "", type_name_or_empty(entry.m_start_edge),
                  type_name_or_empty(entry.m_end_edge), n.get_id(), reg, kind, entry.m_is_bwd ? "BWD" : "",
                  entry.m_is_extension ? "EXT" : "", name.c_str());
}

std::string RTM_NC_ANALYZER::describe_dont_touch(const RTM_NC_PATH_ENTRY &entry, RDG_NODE_ID dst, RDG_NODE_ID src,
                                                 const RTM_DUAL_GRAPH &dg, const RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                                 const RTM_HIPI_SLOT_MGR &slot_mgr)
{
    (void)entry;
    const RDG_NODE_ID host = dg.get_host_node_id();
    std::string text;
    RDG_NODE_ID node;
    // The host node at one end tells which side is meant, and the other end is the node to
    // describe. With host 0, an edge from 12 to 0 gives DST_DONT_TOUCH for node 12, and an edge
    // from 0 to 12 gives SRC_DONT_TOUCH for node 12.
    if (dst == host) {
        if (src == host)
            RTM_INTERNAL_ERROR("dst_dont_touch != host_node_id");
        node = src;
        text = "DST_DONT_TOUCH (rdg_node=" + std::to_string(node) + ")";
    } else {
        node = dst;
        text = "SRC_DONT_TOUCH (rdg_node=" + std::to_string(node) + ")";
    }
    // The node is looked up right after this, so its id has to be valid. Otherwise the header line
    // alone is returned.
    if (dont_touch_mgr == nullptr || !dg.is_valid_node_id(node))
        return text + "\n";
    const RDG_NODE &rn = dg.get_node(node);
    std::set<std::string> names;
    std::string in_text, out_text;
    const TDB_NETLIST *tdb = slot_mgr.get_tdb_netlist();
    // Goes over the slots of a range of edges. The detail lines go into the given text while the
    // reason names gather in one set, because the header with all names comes first in the result
    // and can be completed only after both directions are done.
    auto collect = [&](RDG_EDGE_ID_ITERATOR b, RDG_EDGE_ID_ITERATOR e, std::string &lines) {
        for (; b != e; ++b) {
            const RDG_EDGE &edge = dg.get_edge(*b);
            RTM_DONT_TOUCH dt;
            // Edges whose slot has no record add neither names nor lines.
            if (!dont_touch_mgr->get_slot_dont_touch_by_id(static_cast<int>(edge.get_hipi_slot_id()), dt))
                continue;
            add_reason_names(dt, names);
            lines += "\n    " + dt.to_string(&slot_mgr, tdb, nullptr, false);
        }
    };
    collect(rn.begin_in_edges(dg), rn.end_in_edges(dg), in_text);
    collect(rn.begin_out_edges(dg), rn.end_out_edges(dg), out_text);
    RTM_DONT_TOUCH own;
    const bool has_own = dont_touch_mgr->get_rdg_node_dont_touch(node, own);
    // The node's own reasons join the header only if the record names a dual graph node, or if it
    // names no TDB node and its reasons belong to the dual graph node group. The detail line of
    // the record is added at the end in either case.
    if (has_own &&
        (own.m_rdg_node_id != RDG_INVALID_NODE_ID ||
         (own.m_tdb_node_id == TDB_ILLEGAL_ID &&
          RTM_DONT_TOUCH::get_type_group_of_reasons(own.m_types, false) == RTM_DONT_TOUCH::RDG_NODE_ID_TYPE)))
        add_reason_names(own, names);
    for (const std::string &name : names)
        text += " " + name;
    text += "\n";
    text += in_text + out_text;
    if (has_own)
        text += "\n    " + own.to_string(&slot_mgr, tdb, nullptr, true);
    return text;
}

// ---------------------------------------------------------------- short paths

void RTM_NC_ANALYZER::extract_short_paths(const RTM_NC_ENTRY_PATH_LIST &paths, RTM_NC_SHORT_PATH_RECORDS &short_paths) const
{
    for (const RTM_NC_ENTRY_PATH &p : paths) {
        if (p.empty())
            RTM_INTERNAL_ERROR("path.size() > 0");
        // The front entry speaks for the whole path, since mark_short_and_long_paths sets the flag
        // on all entries of a path alike.
        if (!p.front().m_is_short)
            continue;
        // The first short-path edge met along the path is the constraint, and within one entry the
        // end edge goes before the start edge. A path without such an edge yields no record.
        RBF_EDGE *constraint = nullptr;
        for (const RTM_NC_PATH_ENTRY &e : p) {
            if (e.m_end_edge && rtm_nc_is_short_path_type(e.m_end_edge->get_type())) {
                constraint = e.m_end_edge;
                break;
            }
            if (e.m_start_edge && rtm_nc_is_short_path_type(e.m_start_edge->get_type())) {
                constraint = e.m_start_edge;
                break;
            }
        }
        if (constraint == nullptr)
            continue;
        // Finds the first and last entries that belong to this path alone, neither added by
        // extension nor shared with a neighbour. Shared entries lying between them stay in the
        // record. If there are none, first stays -1 and the path is skipped.
        int64_t first = -1, last = -1;
        for (size_t i = 0; i < p.size(); ++i)
            if (!p[i].m_is_extension && !p[i].m_is_shared) {
                if (first < 0)
                    first = static_cast<int64_t>(i);
                last = static_cast<int64_t>(i);
            }
        if (first < 0)
            continue;
        if (last < 0)
            RTM_INTERNAL_ERROR("last_not_shared >= 0");
        if (first > last)
            RTM_INTERNAL_ERROR("static_cast<int>(first_not_shared) <= last_not_shared");
        // Widens the range by one entry on each side, unless that entry is an extension. Such a
        // neighbour must be a shared one, so the record shows where the path branches off and
        // rejoins. For extension, shared, free, free, shared, extension the range 2..3 grows to
        // 1..4 and four entries are kept.
        if (first > 0 && !p[static_cast<size_t>(first) - 1].m_is_extension)
            --first;
        if (static_cast<size_t>(last) + 1 < p.size() && !p[static_cast<size_t>(last) + 1].m_is_extension)
            ++last;
        RTM_NC_SHORT_PATH_RECORD sp;
        sp.m_constraint = constraint;
        // last is inclusive, hence the + 1 for the end iterator.
        sp.m_entries.assign(p.begin() + first, p.begin() + last + 1);
        short_paths.push_back(std::move(sp));
    }
}

void RTM_NC_ANALYZER::print_short_paths(const RTM_NC_SHORT_PATH_RECORDS &short_paths) const
{
    for (const RTM_NC_SHORT_PATH_RECORD &sp : short_paths) {
        // extract_short_paths stores no record without a constraint, but the list comes from the
        // caller, so a null one is still printed with a placeholder.
        rtm_dbg_print("Short path associated with a %s constraint",
                      sp.m_constraint ? RBF_EDGE::type_name(sp.m_constraint->get_type()) : "<UNKNOWN_RBF_TYPE>");
        for (const RTM_NC_PATH_ENTRY &e : sp.m_entries)
            rtm_dbg_print("   %s", e.has_node() ? node_name(e.m_rnl_node).c_str() : "nullptr");
    }
}
