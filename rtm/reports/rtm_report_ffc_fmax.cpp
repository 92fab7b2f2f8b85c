// The clock Fmax and worst-case slack summary tables: one row per clock with its Fmax (or the
// worst slack of its clock transfers) at each shown stage, and the notes under them. Written for
// Fast Forward (before retiming, base retiming and the best steps reached with each kind of design
// change, through the lookup the step tables fill) and for a normal retime (before and after).
// Also the related clock groups and the order in which clocks are listed. See rtm_report_ffc.h.
#include <cstdio>
#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "h/rdb_table_sys.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "graphs/rtm_domain_mgr.h"
#include "reports/rtm_report.h"
#include "reports/rtm_report_ffc.h"

namespace {

// Turns the Fmax and slack summaries of a run's stages into table cells, one row per clock and one
// column per stage. The fill functions take their clocks from rtm_get_clocks_in_report_order,
// translate each column into a stage index with stage_of, and return whether some cell stayed
// empty, which rtm_add_fmax_table_notes can turn into a footnote. The header builders and the fill
// functions read the same configuration switch, so the header and the rows must agree on the
// number of columns. The grouping functions come first in use, because their group numbers decide
// the names and the member tables of related clocks.
constexpr uint32_t k_columns = 5;

// The row is sized from the cells and not checked against the header, so a caller must supply as
// many cells as the table has columns.
void add_row(RDB_TABLE_OBJECT *table, const std::vector<std::string> &cells)
{
    auto *row = new RDB_TABLE_ROW(cells.size());
    for (const std::string &c : cells)
        row->push_back(new RDB_TABLE_STRING_ELEMENT(c));
    table->add_row(row);
}

// The stage shown in value column j for super clock transfer s: the lookup's entry, or stage j
// without a lookup; -1 for an empty entry.
int32_t stage_of(const RTM_FMAX_LOOKUP *lookup, int s, uint32_t j)
{
    if (lookup == nullptr)
        return static_cast<int32_t>(j);
    RTM_CHECK_TEXT(s >= 0 && static_cast<size_t>(s) < lookup->size(), "ct_index < m_ffc_fmax_lookup.size()");
    // Column j is not checked here, so each lookup entry needs a value for every column below
    // num_stages.
    return (*lookup)[static_cast<size_t>(s)][j];
}

// a is worse than b: value over relationship compared by cross-multiplication, a relationship
// below 2 counting as 1.
bool slack_below(const RTM_SLACK &a, const RTM_SLACK &b)
{
    // Both divisors are at least 1, so multiplying across keeps the direction of the comparison,
    // and the 64-bit products avoid overflow and rounding. Example: -300 over 1000 against -200
    // over 500 gives -150000 < -200000, which is false, so the second slack is the worse one (-0.4
    // against -0.3).
    const int64_t da = a.m_divisor < 2 ? 1 : a.m_divisor, db = b.m_divisor < 2 ? 1 : b.m_divisor;
    return static_cast<int64_t>(a.m_value) * db < static_cast<int64_t>(b.m_value) * da;
}

// Column 0 is the stage before retiming, shown only when the switch is on. Columns keep their
// stage numbers either way, so leaving it out means starting at 1, not renumbering.
uint32_t first_value_column() { return RTM_CFG::RTM_REPORT_WITHOUT_ORMWEAVE_FMAX ? 0u : 1u; }

} // namespace

// Numbers the super clock transfers that hold more than one clock transfer. The result and opens
// are indexed by clock transfer, counts by super clock transfer. Example: transfers 0 to 3 with
// super transfers 0, 1, 0, 2 give counts 2, 1, 1, 0, groups 1, 0, 1, 0 and opens true, true,
// false, true.
std::vector<int32_t> rtm_compute_related_clock_groups(const RTM_DOMAIN_MGR &dm, std::vector<int32_t> &counts,
                                                      std::vector<bool> &opens)
{
    const int num_cts = dm.get_num_ct();
    // The number of clock transfers is enough room for a super transfer index too, as the check in
    // the loop requires each index to be below it.
    counts.assign(static_cast<size_t>(num_cts), 0);
    opens.assign(static_cast<size_t>(num_cts), false);
    for (int ct = 0; ct < num_cts; ++ct) {
        const int s = dm.get_super_ct(ct);
        RTM_CHECK_TEXT(s >= 0 && s < num_cts, "ct_index = %d size = %ld");
        ++counts[static_cast<size_t>(s)];
    }
    std::vector<int32_t> groups;
    std::map<int, int32_t> number;
    int32_t n = 0;
    // This needs a second pass: at the first transfer of a shared super transfer a running count
    // would still be 1 and the group would be missed.
    for (int ct = 0; ct < num_cts; ++ct) {
        const int s = dm.get_super_ct(ct);
        if (counts[static_cast<size_t>(s)] > 1) {
            // Numbers start at 1 in the order the groups are met, which leaves 0 free to mean a
            // transfer that stands alone. Only the first member opens the group, so a caller that
            // skips the others reports the group once.
            if (!number.count(s)) {
                number[s] = ++n;
                opens[static_cast<size_t>(ct)] = true;
            }
            groups.push_back(number[s]);
        } else {
            opens[static_cast<size_t>(ct)] = true;
            groups.push_back(0);
        }
    }
    RTM_CHECK_TEXT(groups.size() == static_cast<size_t>(num_cts), "m_related_clock_group.size() == num_cts");
    return groups;
}

// Returns the indices of all clock transfers, sorted either by clock name or by slack, smallest
// first. Both sorts are stable, so ties stay in index order and the report does not change from
// run to run.
std::vector<int> rtm_get_ct_report_order(const RTM_DOMAIN_MGR &dm, const RTM_SLACK_VEC &slacks)
{
    std::vector<int> order(static_cast<size_t>(dm.get_num_ct()));
    std::iota(order.begin(), order.end(), 0);
    if (RTM_CFG::RTM_REPORT_SORT_BY_CLOCK_NAME) {
        // The sort key is both clock names joined by a space. A negative clock id contributes
        // nothing, so a pair with only its second clock set sorts under that name alone.
        auto key = [&](int ct) {
            const std::pair<int32_t, int32_t> p = dm.get_domain_pair(ct);
            return (p.first >= 0 ? get_clock_name(p.first) + " " : std::string()) +
                   (p.second >= 0 ? get_clock_name(p.second) : std::string());
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
        return order;
    }
    // The slack belongs to the super transfer, so its members compare equal. The raw value counts
    // here, without the relationship that slack_below divides by. A transfer without a slack entry
    // counts as 0 and lands after the negative slacks and before the positive ones.
    auto value = [&](int ct) {
        const int s = dm.get_super_ct(ct);
        return s >= 0 && static_cast<uint32_t>(s) < slacks.size() ? slacks[static_cast<uint32_t>(s)].m_value : 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return value(a) < value(b); });
    return order;
}

std::string rtm_get_transfer_or_group_name(const RTM_DOMAIN_MGR &dm, const std::vector<int32_t> &groups, int ct)
{
    RTM_CHECK_TEXT(ct >= 0, "clock_transfer_index >= 0");
    // Group 0 and an index beyond the vector both fall through to the transfer's own name, so an
    // empty groups vector turns group names off.
    if (static_cast<size_t>(ct) < groups.size() && groups[static_cast<size_t>(ct)] > 0)
        return "Related Clock Group #" + std::to_string(groups[static_cast<size_t>(ct)]);
    return dm.get_clock_transfer_name(ct);
}

// A super transfer is named after its first member, which gives the group name if it is shared.
// The domain manager's own name is used only when no clock transfer maps to this index.
std::string rtm_get_super_ct_display_name(const RTM_DOMAIN_MGR &dm, const std::vector<int32_t> &groups,
                                          int super_ct)
{
    for (int ct = 0; ct < dm.get_num_ct(); ++ct)
        if (dm.get_super_ct(ct) == super_ct)
            return rtm_get_transfer_or_group_name(dm, groups, ct);
    return dm.get_super_ct_name(super_ct);
}

RDB_TABLE_OBJECT *rtm_new_related_clock_group_table(const RTM_DOMAIN_MGR &dm, const std::vector<int32_t> &groups,
                                                    int ct)
{
    // Null tells the caller that the transfer has no related clocks and needs no table.
    if (ct < 0 || static_cast<size_t>(ct) >= groups.size() || groups[static_cast<size_t>(ct)] == 0)
        return nullptr;
    const int32_t group = groups[static_cast<size_t>(ct)];
    RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table(rtm_get_transfer_or_group_name(dm, groups, ct).c_str());
    add_row(table, {"Clock Name"});
    // The transfer asked about is listed among the members as well.
    for (size_t c = 0; c < groups.size(); ++c)
        if (groups[c] == group)
            add_row(table, {dm.get_clock_transfer_name(static_cast<int>(c))});
    return table;
}

// Lists each clock once, keeping the clocks of one super transfer together. Example: pairs (0,0),
// (1,1), (0,2) with super transfers 0, 1, 0 give the order 0, 2, 1, because transfer 2 is handled
// along with transfer 0.
std::vector<int32_t> rtm_get_clocks_in_report_order(const RTM_DOMAIN_MGR &dm)
{
    std::vector<int32_t> clocks;
    std::set<int32_t> listed;
    std::set<int> visited;
    const int num_cts = dm.get_num_ct();
    for (int ct = 0; ct < num_cts; ++ct) {
        const int s = dm.get_super_ct(ct);
        // A super transfer seen before has had all its members handled by the inner loop.
        if (!visited.insert(s).second)
            continue;
        for (int c = ct; c < num_cts; ++c) {
            if (dm.get_super_ct(c) != s)
                continue;
            const std::pair<int32_t, int32_t> p = dm.get_domain_pair(c);
            for (int32_t clock : {p.first, p.second}) {
                // An id of -1 stands for no clock and is left out of the list. Anything lower is
                // an error.
                RTM_CHECK_TEXT(clock >= -1, "clock >= -1");
                if (clock >= 0 && listed.insert(clock).second)
                    clocks.push_back(clock);
            }
        }
    }
    return clocks;
}

// The header has 7 columns with the switch on and 6 without. rtm_fill_fmax_table must produce the
// same number: the name, the stage values and the restricted Fmax.
RDB_TABLE_OBJECT *rtm_new_fmax_table()
{
    RDB_TABLE_OBJECT *t = rdb_create_rdb_tcl_table(RDB_RTM_CLOCK_FMAX_SUMMARY_TBL);
    if (RTM_CFG::RTM_REPORT_WITHOUT_ORMWEAVE_FMAX)
        rdb_table_add_row(t, RDB_RTM_CLOCK_NAME, RDB_RTM_WITHOUT_ORMWEAVE, RDB_RTM_WITH_ORMWEAVE,
                          RDB_RTM_ACHIEVED_VEXEL_RETIMING, RDB_RTM_ACHIEVED_VEXEL_PIPELINING,
                          RDB_RTM_ACHIEVED_VEXEL_OPTIMIZATION, RDB_RTM_FMAX_RESTRICTED, RDB_ROW_END);
    else
        rdb_table_add_row(t, RDB_RTM_CLOCK_NAME, RDB_RTM_FMAX, RDB_RTM_ACHIEVED_VEXEL_RETIMING,
                          RDB_RTM_ACHIEVED_VEXEL_PIPELINING, RDB_RTM_ACHIEVED_VEXEL_OPTIMIZATION,
                          RDB_RTM_FMAX_RESTRICTED, RDB_ROW_END);
    return t;
}

// There is no restricted column here, so the header has 6 or 5 columns, one fewer than the Fmax
// table.
RDB_TABLE_OBJECT *rtm_new_slack_table()
{
    RDB_TABLE_OBJECT *t = rdb_create_rdb_tcl_table(RDB_RTM_CLOCK_WORST_CASE_SLACK_SUMMARY_TBL);
    if (RTM_CFG::RTM_REPORT_WITHOUT_ORMWEAVE_FMAX)
        rdb_table_add_row(t, RDB_RTM_CLOCK_NAME, RDB_RTM_WITHOUT_ORMWEAVE, RDB_RTM_WITH_ORMWEAVE,
                          RDB_RTM_ACHIEVED_VEXEL_RETIMING, RDB_RTM_ACHIEVED_VEXEL_PIPELINING,
                          RDB_RTM_ACHIEVED_VEXEL_OPTIMIZATION, RDB_ROW_END);
    else
        rdb_table_add_row(t, RDB_RTM_CLOCK_NAME, RDB_RTM_SLACK, RDB_RTM_ACHIEVED_VEXEL_RETIMING,
                          RDB_RTM_ACHIEVED_VEXEL_PIPELINING, RDB_RTM_ACHIEVED_VEXEL_OPTIMIZATION, RDB_ROW_END);
    return t;
}

void rtm_add_fmax_table_notes(bool empty_entries, RDB_TABLE_OBJECT *table, bool fast_forward, bool base_note)
{
    // A normal retime gets at most the one line on the base estimate, and empty_entries has no
    // effect. In Fast Forward base_note has no effect instead.
    if (!fast_forward) {
        if (base_note)
            RTM_REPORT::append_footer_line(
                table, "- Fmax/Slack: Estimated performance from retiming existing registers in the design");
        return;
    }
    for (const char *line :
         {"Fast Forward Compilation enabled: Post-place & route results are analyzed to provide step-by-step "
          "recommendations for suggested RTL changes and show the estimated performance improvement from making "
          "these changes",
          "- Fmax/Slack: Estimated performance from retiming existing registers in the design",
          "- Relationship: Timing relationship between launch and latch clock edge",
          "- Achieved with Vexel-Retiming: Estimated performance from analyzing optimizations to remove restrictions "
          "that prevent registers from retiming",
          "- Achieved with Vexel-Pipelining: Estimated performance from analyzing optimizations to add new registers "
          "to the design to pipeline paths better",
          "- Achieved with Vexel-Optimization: Estimated performance from analyzing optimizations to further improve "
          "the design"})
        RTM_REPORT::append_footer_line(table, line);
    if (empty_entries)
        RTM_REPORT::append_footer_line(table, "Note: Some entries in this table are empty because Fast Forward was "
                                              "enabled and Fast Forward optimizations were already analyzed.");
}

// Writes one row for each clock that has a transfer to itself and returns true if a stage cell had
// no value. Call it on a table with only its header.
bool rtm_fill_fmax_table(RDB_TABLE_OBJECT *table, const RTM_DOMAIN_MGR &dm,
                         const std::vector<const RTM_FMAX_SUMMARY *> &stages, uint32_t num_stages,
                         const RTM_FMAX_LOOKUP *lookup)
{
    RTM_CHECK_TEXT(table != nullptr, "new_fmax_table");
    std::map<int32_t, int> clock_to_ct;
    for (int ct = 0; ct < dm.get_num_ct(); ++ct) {
        const std::pair<int32_t, int32_t> p = dm.get_domain_pair(ct);
        // Fmax is taken only for transfers within a single clock. A clock that appears just in
        // transfers with other clocks gets no row here but still has one in the slack table.
        if (p.first != p.second)
            continue;
        // A clock may have only one transfer to itself, otherwise the choice of super transfer for
        // its row would be ambiguous.
        RTM_CHECK_TEXT(!clock_to_ct.count(p.first), "!clock_to_ct.exists(clk_pair.first)");
        clock_to_ct[p.first] = ct;
    }
    bool empty = false;
    for (int32_t clock : rtm_get_clocks_in_report_order(dm)) {
        auto it = clock_to_ct.find(clock);
        if (it == clock_to_ct.end())
            continue;
        RTM_CHECK_TEXT(clock >= 0, "cur_clock_id >= 0");
        const std::string name = get_clock_name(clock);
        const int s = dm.get_super_ct(it->second);
        std::vector<std::string> cells{name};
        // The restricted Fmax follows the last stage that had a row for the clock. If columns 1
        // and 2 have values and column 3 is empty, it comes from column 2. With no value at all it
        // stays RDB_NONE.
        std::string restricted = RDB_NONE;
        uint32_t j = first_value_column();
        for (; j < num_stages; ++j) {
            const int32_t stage = stage_of(lookup, s, j);
            const RTM_FMAX_ROW *found = nullptr;
            // An empty lookup entry, an index past the stages and a null stage all lead to an
            // empty cell instead of a failed check.
            if (stage >= 0 && static_cast<size_t>(stage) < stages.size() && stages[static_cast<size_t>(stage)])
                for (const RTM_FMAX_ROW &row : stages[static_cast<size_t>(stage)]->get_clock_rows())
                    if (row.m_clock_name == name) {
                        found = &row;
                        break;
                    }
            if (found == nullptr) {
                cells.emplace_back(RDB_NONE);
                empty = true;
                continue;
            }
            cells.push_back(found->m_fmax);
            restricted = found->m_restricted_fmax;
        }
        // j carries on from the loop above. Stages that this kind of run does not have are padded
        // without counting as empty. With two stages and the switch off there is one value and
        // three padded cells.
        for (; j < k_columns; ++j)
            cells.emplace_back("N/A*");
        cells.push_back(restricted);
        add_row(table, cells);
    }
    return empty;
}

// Writes one row per clock with the worst slack over all transfers the clock takes part in, on
// either side. The return value has the same meaning as in rtm_fill_fmax_table.
bool rtm_fill_slack_table(RDB_TABLE_OBJECT *table, const RTM_DOMAIN_MGR &dm,
                          const std::vector<const RTM_FMAX_SUMMARY *> &stages, uint32_t num_stages,
                          const RTM_FMAX_LOOKUP *lookup)
{
    RTM_CHECK_TEXT(table != nullptr, "new_slack_table");
    std::map<int32_t, std::vector<int>> clock_cts;
    for (int ct = 0; ct < dm.get_num_ct(); ++ct) {
        const std::pair<int32_t, int32_t> p = dm.get_domain_pair(ct);
        clock_cts[p.first].push_back(ct);
        // A transfer within one clock is entered once, not twice.
        if (p.second != p.first)
            clock_cts[p.second].push_back(ct);
    }
    bool empty = false;
    for (int32_t clock : rtm_get_clocks_in_report_order(dm)) {
        auto it = clock_cts.find(clock);
        if (it == clock_cts.end() || it->second.empty())
            continue;
        std::vector<std::string> cells{get_clock_name(clock)};
        uint32_t j = first_value_column();
        for (; j < num_stages; ++j) {
            RTM_SLACK worst = RTM_SLACK::MAX_SLACK;
            bool none = false;
            for (int ct : it->second) {
                const int s = dm.get_super_ct(ct);
                const int32_t stage = stage_of(lookup, s, j);
                // One transfer without a stage empties the whole cell, since a worst slack over
                // only some of the transfers could look better than it is.
                if (stage < 0) {
                    none = true;
                    break;
                }
                // Unlike in the Fmax table, a stage index past the end is an error here.
                RTM_CHECK_TEXT(static_cast<size_t>(stage) < stages.size(), "lookup_index < stage_info_vec.size()");
                const RTM_SLACK_VEC v = stages[static_cast<size_t>(stage)]->get_wc_slack_vec();
                // A summary taken before the timing analysis kept slacks has none to show.
                if (v.size() == 0) {
                    none = true;
                    break;
                }
                RTM_CHECK_TEXT(static_cast<uint32_t>(s) < v.size(), "cur_super_ct < wc_slack_vec.size()");
                const RTM_SLACK slack = v[static_cast<uint32_t>(s)];
                // The comparison is by ratio, so the slack shown need not be the smallest number:
                // it is the worst relative to its relationship.
                if (slack_below(slack, worst))
                    worst = slack;
            }
            if (none) {
                cells.emplace_back(RDB_NONE);
                empty = true;
                continue;
            }
            char buf[96];
            // Values are held in thousandths of the unit shown: -250 with a divisor of 2000 prints
            // as "-0.250 (2.000 Relationship)".
            std::snprintf(buf, sizeof buf, "%.3lf (%.3lf Relationship)", worst.m_value / 1000.0,
                          worst.m_divisor / 1000.0);
            cells.emplace_back(buf);
        }
        for (; j < k_columns; ++j)
            cells.emplace_back("N/A*");
        add_row(table, cells);
    }
    return empty;
}

void rtm_report_before_after_fmax(RDB_FOLDER_OBJECT *folder, const RTM_DOMAIN_MGR &dm, const RTM_FMAX_SUMMARY &before,
                                  const RTM_FMAX_SUMMARY &after)
{
    RTM_CHECK_TEXT(folder != nullptr, "folder");
    RDB_TABLE_OBJECT *fmax = rtm_new_fmax_table();
    RDB_TABLE_OBJECT *slack = rtm_new_slack_table();
    // Without a lookup, column 0 is the state before and column 1 the state after, so with the
    // switch off only the result of the retime appears.
    const std::vector<const RTM_FMAX_SUMMARY *> stages{&before, &after};
    // The fill runs first as an argument of the notes call, so the rows are in place before the
    // footer lines are added.
    rtm_add_fmax_table_notes(rtm_fill_fmax_table(fmax, dm, stages, 2, nullptr), fmax, false, true);
    rtm_add_fmax_table_notes(rtm_fill_slack_table(slack, dm, stages, 2, nullptr), slack, false, true);
    folder->add_object_to_list(fmax);
    folder->add_object_to_list(slack);
}
