// The Fast Forward report: one step record per Fast Forward step (the state before retiming, the
// base retiming, every step that gained, and the record made when Fast Forward stopped), each with
// the worst-case slack of every super clock transfer, the per-clock Fmax, the limiting critical
// chain of every super clock transfer, the relaxations that led to it and the recommendations
// accumulated up to it. At the end the records become the tables of the Fast Forward folder
// ("Fast Forward Step Summary", "Why did Fast-Forward stop?", "Fast Forward Recommendations") and
// the run's result that the host reads back (rtm_ffc_last_result).
// Made and filled by the Fast Forward driver (fast_forward/rtm_ffc.cpp); everything runs on the
// host's calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/design/cut/cut_dev_hipi_dont_touch_reasons.h"
#include "core/rtm_slack.h"
#include "graphs/rtm_constraint_graph.h"
#include "reports/rtm_fmax_summary.h"
#include "host/store/rdb/rdb_object.h"
#include "reports/rtm_report_recommendations.h"

struct Tcl_Interp;
class RDB_FOLDER_OBJECT;
class RDB_TABLE_OBJECT;
class RTM_DOMAIN_MGR;
class RTM_FLOW_STATE;

// Per super clock transfer, the step record shown in each of the five value columns of the clock
// Fmax and slack tables (before retiming, base retiming, achieved with Vexel-Retiming,
// -Pipelining, -Optimization); -1: nothing to show.
using RTM_FMAX_LOOKUP = std::vector<std::array<int32_t, 5>>;

// Per clock transfer its related clock group (from 1, in the order of the groups' first clock
// transfers; 0 for a transfer alone in its super clock transfer); counts: clock transfers per
// super clock transfer; opens: the transfers that open a table (the first of each group and every
// transfer alone in its super clock transfer).
std::vector<int32_t> rtm_compute_related_clock_groups(const RTM_DOMAIN_MGR &dm, std::vector<int32_t> &counts,
                                                      std::vector<bool> &opens);
// The clock transfers in report order: by the worst-case slack value of their super clock
// transfer (slacks: one per super clock transfer), worst first, or with
// RTM_REPORT_SORT_BY_CLOCK_NAME by their source and destination clock names; ties keep
// clock-transfer order.
std::vector<int> rtm_get_ct_report_order(const RTM_DOMAIN_MGR &dm, const RTM_SLACK_VEC &slacks);
// "Related Clock Group #n" for a transfer of a related clock group (groups: per clock transfer,
// as rtm_compute_related_clock_groups gives them), else the transfer's own name.
std::string rtm_get_transfer_or_group_name(const RTM_DOMAIN_MGR &dm, const std::vector<int32_t> &groups, int ct);
// The display name of a super clock transfer: that of its first clock transfer, the one that opens
// its table ("Related Clock Group #n" for a related clock group); groups as above.
std::string rtm_get_super_ct_display_name(const RTM_DOMAIN_MGR &dm, const std::vector<int32_t> &groups,
                                          int super_ct);
// The table of a related clock group (titled with the group's name, header "Clock Name", one row
// per clock transfer of the group in clock-transfer order), new; null for a transfer in no group.
RDB_TABLE_OBJECT *rtm_new_related_clock_group_table(const RTM_DOMAIN_MGR &dm, const std::vector<int32_t> &groups,
                                                    int ct);
// The clock ids in report order: each once, grouped by super clock transfer in the order of their
// first clock transfer, source before destination; the port pseudo-clock -1 never.
std::vector<int32_t> rtm_get_clocks_in_report_order(const RTM_DOMAIN_MGR &dm);
// The clock Fmax and worst-case slack summary tables with their header rows (new; the caller
// owns them until added to a folder).
RDB_TABLE_OBJECT *rtm_new_fmax_table();
RDB_TABLE_OBJECT *rtm_new_slack_table();
// One row per clock of the report order: the Fmax of its clock domain (or the worst slack of its
// clock transfers) in the stage of each shown value column (stage j, or the lookup's entry),
// "N/A*" beyond num_stages; the Fmax table ends with the restricted Fmax. True when some entry is
// empty.
bool rtm_fill_fmax_table(RDB_TABLE_OBJECT *table, const RTM_DOMAIN_MGR &dm,
                         const std::vector<const RTM_FMAX_SUMMARY *> &stages, uint32_t num_stages,
                         const RTM_FMAX_LOOKUP *lookup);
bool rtm_fill_slack_table(RDB_TABLE_OBJECT *table, const RTM_DOMAIN_MGR &dm,
                          const std::vector<const RTM_FMAX_SUMMARY *> &stages, uint32_t num_stages,
                          const RTM_FMAX_LOOKUP *lookup);
// The notes under the tables: the six Fast Forward lines and, with empty entries, the note on
// them; outside Fast Forward the base-retiming line when base_note is set.
void rtm_add_fmax_table_notes(bool empty_entries, RDB_TABLE_OBJECT *table, bool fast_forward, bool base_note);
// The two tables of a normal retime (before and after it; the achieved-with columns "N/A*")
// added to the folder.
void rtm_report_before_after_fmax(RDB_FOLDER_OBJECT *folder, const RTM_DOMAIN_MGR &dm, const RTM_FMAX_SUMMARY &before,
                                  const RTM_FMAX_SUMMARY &after);

// One relaxation of a Fast Forward step: its priority class, the super clock transfer it was
// found in, the constraint edge it started from (as text) and, for a don't-touch class, the
// reasons it masked.
struct RTM_FFC_RELAXATION
{
    int m_priority = -1;
    int m_super_ct = -1;
    std::string m_edge_text;
    CUT_DEV_HIPI_DONT_TOUCH_REASONS m_reasons;
};

// One clock's Fmax at one step (the host timing analyser's shortest period).
struct RTM_FFC_CLOCK_FMAX
{
    std::string m_clock_name;
    int32_t m_period_ps = 0; // 0: unbounded
    double fmax_mhz() const { return m_period_ps > 0 ? 1000000.0 / m_period_ps : 0.0; }
};

// One recommendation as the host reads it: its type (number and name), its text and the
// registers or instances it names.
struct RTM_FFC_RECOMMENDATION_SUMMARY
{
    int m_type = -1;
    std::string m_type_name; // what it names: "Register", "Cell", "DSP block" ...
    std::string m_text;
    std::string m_reason; // why the node could not be retimed
    int32_t m_stages = 0; // pipeline stages a variable-latency recommendation adds
    std::vector<std::string> m_names;
    int m_step = 0; // the step that made it
};

// The report information of one super clock transfer at one step.
struct RTM_SUPERCT_INFO
{
    int32_t recommendation_count = 0;
    bool m_has_pipelining = false;
    bool m_has_optimization = false;
    std::vector<std::string> m_recommendation_lines;
    std::string m_name;             // its display name ("Related Clock Group #n", or its one transfer)
    int m_nc_type = 0;              // chain kind of its limiting chain (0: none)
    std::string m_limiting_reason;  // the kind's name
    std::vector<std::string> m_detail_lines;
    // The classified recommendations of the transfer: the largest stage count, how many ask for
    // stages, whether some might need more.
    int32_t m_max_latency = 0;
    int32_t m_count_with_latency = 0;
    bool m_might_need_more_latency = false;
    // The limiting chain's tables (the last record of a transfer analysed to the end): its
    // Critical Chain Details, Recommendation and negative-cycle tables and its locate text, handed
    // to the step's path object.
    std::unique_ptr<RDB_TABLE_OBJECT> m_critical_chain_table;
    std::unique_ptr<RDB_TABLE_OBJECT> m_recommendations_table;
    std::unique_ptr<RDB_TABLE_OBJECT> m_internal_negative_cycle_table;
    std::string m_gen_loc_path_str;
};

// One step record.
struct RTM_FFC_STAGE_INFO
{
    std::vector<std::unique_ptr<RTM_SUPERCT_INFO>> m_supercts; // null: nothing to report
    RTM_SLACK_VEC m_wc_slack_vec;
    bool m_is_ffc = false;
    bool m_is_base = false;
    bool m_is_first_ffc_step = false;
    bool m_is_last_ffc_step = false;
    RTM_FMAX_SUMMARY m_fmax_summary;
    // The step's slack vector as the driver gave it: the gain of a step, the remaining gap of the
    // last record; empty for the base records.
    RTM_SLACK_VEC m_step_slack_vec;
    std::vector<RTM_FFC_CLOCK_FMAX> m_clock_fmax;
    std::vector<RTM_FFC_RELAXATION> m_relaxations; // the relaxations since the previous record
};

// A step of the run's result.
struct RTM_FFC_STEP_SUMMARY
{
    int m_step = 0;         // 0 the base retiming, then 1, 2, ...
    bool m_is_last = false; // the record made when Fast Forward stopped
    std::vector<std::string> m_relaxed;
    std::vector<RTM_FFC_CLOCK_FMAX> m_clocks;
    // Per super clock transfer: its name, worst-case slack (ps), relationship (ps) and the kind of
    // its limiting chain.
    struct SCT
    {
        std::string m_name;
        int32_t m_slack_ps = 0;
        int32_t m_relationship_ps = 0;
        std::string m_limiting_chain;
        std::vector<std::string> m_chain_lines;
        // The grouped recommendations of the step (cumulative) and those new at the step.
        int32_t m_recommendation_count = 0;
        std::vector<std::string> m_recommendation_lines;
        std::vector<std::string> m_new_recommendation_lines;
    };
    std::vector<SCT> m_super_cts;
};

// What a Fast Forward run leaves for the host.
struct RTM_FFC_RESULT
{
    bool m_ran = false;
    bool m_result = false;
    std::vector<RTM_FFC_CLOCK_FMAX> m_before; // Fmax before retiming
    std::vector<RTM_FFC_STEP_SUMMARY> m_steps;
    std::vector<RTM_FFC_RECOMMENDATION_SUMMARY> m_recommendations;
    std::vector<std::string> m_why_stopped;
    // The clock Fmax and worst-case slack summary tables (header row first, then a row per clock)
    // and the notes under the Fmax table.
    std::vector<std::vector<std::string>> m_fmax_table;
    std::vector<std::vector<std::string>> m_slack_table;
    std::vector<std::string> m_fmax_table_notes;
    // The recommendation file written at the last step ("" none) and why it could not be written.
    std::string m_recommendation_file;
    std::string m_recommendation_file_error;
};

// The result of the last Fast Forward run of this process (empty before the first).
const RTM_FFC_RESULT &rtm_ffc_last_result();
void rtm_ffc_clear_last_result();

// The text of a relaxation ("DONT_TOUCH_USER: User don't touch assignment" ...).
std::string rtm_ffc_relaxation_text(const RTM_FFC_RELAXATION &relaxation);

class RTM_FFC_REPORT
{
public:
    explicit RTM_FFC_REPORT(RTM_FLOW_STATE &flow_state) : m_flow_state(flow_state) {}

    // The record of the state before retiming (index 0); internal error "m_ffc_stage_infos.empty()"
    // when a record exists.
    void start_ffc_report(const RTM_FMAX_SUMMARY &before);
    // One step (internal error "!m_ffc_stage_infos.empty()" before start_ffc_report). cycles: the
    // limiting chain per super clock transfer; slacks: the gain of the step, the gap of the last
    // record, empty for the base retiming; relaxations: what was relaxed since the last record.
    void add_ffc_step(const std::vector<RTM_NEGATIVE_CYCLE> &cycles, Tcl_Interp *interp, const RTM_SLACK_VEC &slacks,
                      bool last, std::vector<RTM_FFC_RELAXATION> relaxations);
    // The recommendations the run's relaxations turn into (set by the driver before finalising).
    void set_recommendations(std::vector<RTM_FFC_RECOMMENDATION_SUMMARY> recommendations)
    {
        m_recommendations = std::move(recommendations);
    }
    // What files the run's recommendations into a classifier (set by the driver): every step record
    // after it classifies them per super clock transfer.
    void set_recommendation_filler(std::function<void(RTM_RECOMMENDATION_CLASSIFIER &)> fill)
    {
        m_fill = std::move(fill);
    }
    // Writes the tables into the folder (null: none) and publishes the run's result.
    void finalize(RDB_FOLDER_OBJECT *folder, const std::vector<std::string> &why_stopped, bool result);

    // The step records: cumulative (every recommendation up to the step) and, parallel to them,
    // the differences (only the recommendations new at the step).
    const std::vector<RTM_FFC_STAGE_INFO> &get_stage_infos() const { return m_ffc_stage_infos; }
    const std::vector<RTM_FFC_STAGE_INFO> &get_diff_stage_infos() const { return m_ffc_diff_stage_infos; }

private:
    // A step's cumulative record and its difference record. An intermediate step leaves out a
    // transfer that gained 10 ps or less, and, in each record, a transfer that stopped early
    // without a recommendation.
    void collect_stage_info(const std::vector<RTM_NEGATIVE_CYCLE> &cycles, Tcl_Interp *interp,
                            const RTM_SLACK_VEC &slacks, bool first, bool last, RTM_FFC_STAGE_INFO &info,
                            RTM_FFC_STAGE_INFO &diff);
    void finalize_tables(RDB_FOLDER_OBJECT *folder, const std::vector<std::string> &why_stopped, bool result);

    // The step's recommendations per super clock transfer, all of them and those new at the step
    // (and the recommendation file).
    void collect_recommendations(RTM_FFC_STAGE_INFO &info, RTM_FFC_STAGE_INFO &diff);
    // Per super clock transfer (a related clock group, or a clock transfer alone in its super
    // clock transfer): a table with one row per step (what it analysed, Fmax per clock domain,
    // slack and relationship) and a path object per step holding its grouped recommendation
    // lines, all of them and those new at the step.
    void write_step_tables(RDB_FOLDER_OBJECT *folder);
    // Per super clock transfer, the latest step that qualifies for each column of the clock Fmax
    // and slack tables.
    RTM_FMAX_LOOKUP compute_fmax_lookup() const;
    // The clock Fmax and worst-case slack tables of the run (new, with their notes).
    void make_fmax_tables(RDB_TABLE_OBJECT *&fmax, RDB_TABLE_OBJECT *&slack) const;

    RTM_FLOW_STATE &m_flow_state;
    std::vector<RTM_FFC_STAGE_INFO> m_ffc_stage_infos;
    std::vector<RTM_FFC_STAGE_INFO> m_ffc_diff_stage_infos;
    std::vector<RTM_FFC_RECOMMENDATION_SUMMARY> m_recommendations;
    std::function<void(RTM_RECOMMENDATION_CLASSIFIER &)> m_fill;
    std::vector<RTM_RECOMMENDATION_KEY_SETS> m_key_sets; // per super clock transfer
    std::string m_recommendation_file;
    std::string m_recommendation_file_error;
};

// The per-clock Fmax of the current timing netlist.
std::vector<RTM_FFC_CLOCK_FMAX> rtm_ffc_clock_fmax(RTM_FLOW_STATE *flow_state);
