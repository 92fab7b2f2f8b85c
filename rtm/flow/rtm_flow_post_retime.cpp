// After the retime core: the post-retime step (don't-touch reasons on the atoms, the run's
// result written into the atom netlist, report sections, the persisted engine database, ACF 312
// given back), the reports of a run, the violation summary, the retiming value of an atom with
// its statistics and the file of retimed nodes, and the marks left on the host's data (atoms
// flagged as compiler-generated, the "auto_pipeline" trait of add_pipelining groups).
#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/dtrait/dtrait.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_debug.h"
#include "host/store/nvd/nvd_rtm_database.h"
#include "host/store/rdb/rdb_object.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_delay_model.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "flow/rtm_nvd_database.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_fmax_summary.h"
#include "reports/rtm_report_ffc.h"
#include "reports/rtm_report.h"
#include "reports/rtm_report_add_pipelining.h"
#include "reports/rtm_report_recommendations.h"
#include "restrictions/rtm_dont_touch_mgr.h"

namespace {

// The setting is read on the first call and kept in a function-local static, so a change to it
// later in the same process has no effect. It is on unless configured otherwise.
bool ini_rtm_log_dont_touch_info_to_trait()
{
    static const bool s_value = cfg_is_on("rtm_log_dont_touch_info_to_trait", true);
    return s_value;
}

// Without a settings object the flow counts as not fast-forward, so callers can build a report
// section in either case.
bool fast_forward_flag(const RTM_FLOW_STATE &fs) { return fs.m_zsf && fs.m_zsf->is_fast_forward_flow(); }

} // namespace

// ---------------------------------------------------------------- post-retime

bool RTM_FLOW::post_retime(bool success)
{
    // Work here depends on three conditions: whether this is a retimer run, whether the core
    // succeeded, and whether changes are to be written back. The dump and the don't-touch tagging
    // don't look at success, so a failed core still leaves that information behind.
    GEN_PROFILER profiler("RTM", "post-retime");
    RTM_FLOW_STATE *fs = m_flow_state.get();
    // With no flow state this is false. Since write_back and recommendations build on it, every
    // later use of fs is skipped, and only the settings restore and the completion marker remain.
    const bool retimer = fs && (fs->is_in_early_rtm() || fs->m_is_in_vexel_retimer);
    if (fs && RTM_CFG::RTM_DUMP_GRAPHS && fs->tdb_netlist_mgr()) {
        rtm_dbg_print("dumping iter %s", "iter_netlist_last");
        rtm_link_write_rtm_netlist_xml(*fs->tdb_netlist_mgr(), "iter_netlist_last");
    }
    // Done before any change is written into the atom netlist, so the reasons land on the atoms as
    // the retimer saw them.
    if (retimer && ini_rtm_log_dont_touch_info_to_trait() && fs->m_dont_touch_mgr)
        tag_atoms_with_dont_touch_reasons(*fs->m_dont_touch_mgr, fs->m_atom_netlist);
    // Owned here until it is handed over near the end. If no recommendations are produced, it is
    // destroyed unused on return.
    std::unique_ptr<NVD_RTM_DATABASE> database = std::make_unique<NVD_RTM_DATABASE>();
    // A core that failed leaves the netlist as it was: its reports are kept, its moves are not
    // written into the atom netlist.
    const bool write_back = retimer && success && fs->m_atom_mgr && RTM_CFG::RTM_APPLY_CHANGES_TO_ATOM_NETLIST;
    if (retimer && !success && fs->m_atom_mgr)
        rtm_dbg_print("The retime core failed: the atom netlist is left unchanged");
    bool recommendations = false;
    if (write_back && fs->m_is_in_vexel_retimer && RTM_CFG::RTM_COMMIT_CHANGED_ATOM_NETLIST_TO_DISK &&
        !fs->is_in_early_rtm())
        recommendations = true; // the recommendation tables come with the reports
    // The netlist viewer's don't-touch information of the sites the retime left alone.
    if (recommendations)
        rtm_generate_nvd_recommendations(*fs, database.get());
    if (write_back) {
        // Null unless recommendations are on, which excludes the early retime. The second apply
        // call below, made for the early retime, therefore gets a null database.
        NVD_RTM_DATABASE *db = recommendations ? database.get() : nullptr;
        if (!fs->is_in_early_rtm())
            rtm_link_apply_changes_to_atom_netlist(*fs->m_atom_mgr, db);
        // m_write_report is set by rtm_post_retiming_reporting_common, so that reporting step has
        // to run first for its decision to count here.
        if (RTM_CFG::RTM_COMMIT_CHANGED_ATOM_NETLIST_TO_DISK && m_write_report && fs->m_report) {
            RTM_REPORT_SECTION section(fs->m_report.get(), fast_forward_flag(*fs));
            // This runs before write_add_pipelining_stages, so while the table is built the trait
            // still holds the total from earlier stages, without this run's registers.
            if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING && section.folder_exists())
                rtm_report_additional_pipelining(*fs, section.get_folder());
            // After every table is in: the cells name the written design's atoms.
            if (section.folder_exists())
                update_report_locate_names(section.get_folder(), rtm_atom_mgr_locate_lookup(*fs->m_atom_mgr));
            // The section is closed before the report is finalized, so its tables and renamed
            // cells are in the report by then.
            section.write_and_close();
            fs->m_report->finalize();
        }
        // The early retime applies its changes after the report block, whereas the other flow
        // applies them before it. Exactly one of the two apply calls runs in a write-back.
        if (fs->is_in_early_rtm()) {
            rtm_link_apply_changes_to_atom_netlist(*fs->m_atom_mgr, db);
            // The additional reset cycles of the early retime, for the retime stage's table.
            if (fs->m_report)
                fs->m_report->store_reset_sequence_cycles();
        }
        if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING)
            write_add_pipelining_stages();
    }
    // release() gives up ownership, so the database must not be touched through the unique_ptr
    // after this call.
    if (recommendations)
        rtm_store_nvd_rtm_database(database.release());
    // Restored whatever the outcome of the core, so a failed run doesn't leave the changed
    // tolerance in the host's settings. Clearing the flag keeps a second call from restoring it
    // again.
    if (m_ccpp_setting_saved) {
        set_ccpp_tradeoff_acf(m_facade, m_saved_ccpp_tolerance, nullptr);
        m_ccpp_setting_saved = false;
    }
    // A run that had nothing to write back counts as written, a failed core included, so the
    // return value doesn't tell whether the core succeeded. It is false only if the write-back
    // left an error text.
    const bool written = !write_back || rtm_link_get_fv_file_error(*fs->m_atom_mgr).empty();
    // Opening with trunc creates an empty file or empties an old one; its existence is the signal.
    // It needs both a successful core and a clean write-back.
    if (success && written && RTM_CFG::RTM_GENERATE_RETIMING_COMPLETED) {
        std::ofstream marker(fio_get_unc_full_path("retiming_completed"), std::ios::trunc);
    }
    return written;
}

// Builds the optional tables of a run in one report section, then hands over to the common part
// for the statistics. In the early retime it prints the statistics and returns before any section
// is opened, so the common part isn't reached from here.
void RTM_FLOW::rtm_post_retiming_reporting(const char *label)
{
    GEN_PROFILER profiler("RTM", "rtm_post_retiming_reporting");
    GEN_STOPWATCH watch;
    RTM_FLOW_STATE &fs = *m_flow_state;
    if (fs.is_in_early_rtm()) {
        (void)label;
        print_rtm_statistics_report();
        return;
    }
    RTM_REPORT_SECTION section(fs.m_report.get(), fast_forward_flag(fs));
    if (RTM_CFG::RTM_SHOW_LIMIT_PER_CT && !RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS) {
        GEN_PROFILER limit_profiler("RTM", "report_limit_per_ct");
        const std::vector<RTM_NEGATIVE_CYCLE> cycles = find_limiting_negative_cycles(
            RTM_CFG::RTM_SHOW_LIMIT_PER_CT_DELAY_STEPS, RTM_CFG::RTM_SHOW_LIMIT_PER_CT_NUM_CYCLES);
        if (fs.m_report && fs.m_nc_analyzer)
            fs.m_report->report_limit_per_ct(section.get_folder(), cycles);
    }
    if (RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE && fs.m_report) {
        GEN_PROFILER vlat_profiler("RTM", "report_variable_latency");
        fs.m_report->print_vlat_summary();
        RDB_TABLE_OBJECT *tables[2] = {nullptr, nullptr};
        fs.m_report->report_vlat_tables(tables, nullptr);
        for (RDB_TABLE_OBJECT *t : tables)
            fs.m_report->add_object_to_folder(section.get_folder(), t);
    }
    if (RTM_CFG::RTM_BASE_NUM_REG_PER_NODE > 0)
        dump_over_capacity_registers();
    if (RTM_CFG::RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT ||
        (fs.is_in_early_rtm() && RTM_CFG::RTM_EARLY_RETIMING_DEBUG)) {
        GEN_PROFILER fmax_profiler("RTM", "report_before_after_fmax");
        RTM_FMAX_SUMMARY after;
        rtm_get_fmax_summary(after, m_interp, &fs);
        // Both the timing analysis and the section's folder are needed, as the slack vector and
        // clock domains come from the former and the table goes into the latter. The "before" side
        // is m_fmax_summary_before, which must have been filled ahead of the retime.
        if (fs.timing_analysis() != nullptr && section.get_folder() != nullptr) {
            after.set_wc_slack_vec(rtm_link_get_wc_slack_vec(*fs.timing_analysis()));
            rtm_report_before_after_fmax(section.get_folder(), rtm_link_domain_mgr(*fs.timing_analysis()),
                                         m_fmax_summary_before, after);
        }
    }
    // Added before the common part runs, so the time is in the statistics array when the
    // statistics report is made. The time spent in the common part itself is not counted.
    s_rtm_stat_values[rtm_stat_report_generation_time] += static_cast<float>(watch.seconds());
    rtm_post_retiming_reporting_common();
    section.write_and_close();
}

void RTM_FLOW::rtm_post_retiming_reporting_common()
{
    GEN_PROFILER profiler("RTM", "rtm_post_retiming_reporting_common");
    GEN_STOPWATCH watch;
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_REPORT_SECTION section(fs.m_report.get(), fast_forward_flag(fs));
    // Outside the early retime this is true. In the early retime one of the two settings must ask
    // for the report; post_retime reads the result later.
    m_write_report = !fs.is_in_early_rtm() || RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT ||
                     RTM_CFG::RTM_EARLY_RETIMER_WRITE_REPORT;
    rtm_report_statistics(fs.m_report.get(), section.get_folder());
    rtm_dbg_print("%s", ("rtm_report writing to disk and printing stats report took " +
                         std::to_string(watch.seconds()) + " seconds")
                            .c_str());
    section.write_and_close();
}

// Counts hold and architectural violations and prints them under the given label, so that
// printouts from different points of a run can be told apart.
void RTM_FLOW::print_violations(const char *label)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    uint32_t hold = 0;
    int32_t arch = 0;
    count_hold_and_arch_violations(hold, arch, nullptr, RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE);
    // What each missing architectural register costs at the current (default) corner.
    const int32_t d = fs.m_delay_model ? fs.m_delay_model->get_arch_delay(-1) : 0;
    rtm_dbg_print("# hold violations  (%s): %d", label, static_cast<int>(hold));
    rtm_dbg_print("# arch violations  (%s): %d", label, arch);
    // The factor 0.001 turns the delay into nanoseconds, and the sign makes it read like a
    // negative slack. With d = 500 and 4 missing registers the line shows -2.00. Without a delay
    // model d is 0, and so is the total.
    rtm_dbg_print("arch TNS (ns)      (%s): %8.2f", label, -(static_cast<double>(d) * 0.001 * arch));
}

// ---------------------------------------------------------------- retiming value of an atom

bool RTM_FLOW::get_atom_r_value(const CDB_ATOM_NODE *atom, int32_t &r, uint64_t *bypassed) const
{
    // Finds the retiming value of an atom by looking up the graph nodes on its input and output
    // sides and reconciling their values in the cumulative solution. Returns false, with r at 0,
    // if neither side has a node. bypassed may be null; otherwise it is added to rather than
    // reset, so the caller must start it at zero.
    r = 0;
    const RTM_FLOW_STATE &fs = *m_flow_state;
    const TDB_NETLIST *tdb = fs.tdb_netlist_mgr() ? rtm_link_tdb_netlist(*fs.tdb_netlist_mgr()) : nullptr;
    // The three assertions are preconditions: a timing netlist, a cumulative solution and the node
    // map must all exist before a caller asks for a value.
    RTM_ASSERT(tdb != nullptr);
    RTM_ASSERT(m_flow_state->cumulative_solution_available());
    RTM_ASSERT(m_flow_state->node_to_rdg_node_id_available());
    const std::vector<int32_t> &map = *fs.m_node_to_rdg_node_id;
    const RTM_RNL_NETLIST &view = *fs.rnl_netlist();
    // Goes from timing node to retiming netlist node to graph node id. The result is -1 if there
    // is no timing node, if the id lies past the end of the map, or if the map itself holds -1. A
    // timing node with no counterpart in the retiming netlist is an internal error instead.
    auto rdg_of = [&](const TDB_NODE *tdb_node) -> int32_t {
        if (tdb_node == nullptr)
            return -1;
        const RNL_NODE n = view.get_rnl_node_of_tdb_node(tdb_node);
        if (n.is_null())
            RTM_INTERNAL_ERROR("rnl_node");
        const size_t id = static_cast<size_t>(n.get_id());
        return id < map.size() ? map[id] : -1;
    };
    int32_t left = -1, right = -1;
    // The first connected plain data input that has a graph node stands for the whole input side;
    // other kinds of input are passed over.
    for (const CDB_ATOM_ITERM *iterm : atom->iterms()) {
        if (!iterm->is_connected() || !rtm_is_plain_data_iterm(iterm))
            continue;
        const int32_t n = rdg_of(tdb->get_tdb_node_from_iterm(iterm));
        if (n != -1) {
            left = n;
            break;
        }
    }
    for (const CDB_ATOM_OTERM *oterm : atom->oterms()) {
        if (!cdb_is_connected(oterm, CDB_TRAVERSE_HIER))
            continue;
        const int32_t n = rdg_of(tdb->get_tdb_node_from_oterm(oterm));
        if (n != -1) {
            right = n;
            break;
        }
    }
    if (left == -1 && right == -1)
        return false;
    const RTM_RETIMING_SOLUTION &sol = *fs.cumulative_solution();
    // A side without a node reads as 0, so from here on it looks the same as a side whose value
    // really is 0.
    const int32_t l = left != -1 ? sol[static_cast<size_t>(left)] : 0;
    const int32_t rr = right != -1 ? sol[static_cast<size_t>(right)] : 0;
    const bool print = RTM_CFG::RTM_REPORT_VERBOSE && MSG_D::debug_level("rtm") >= 2;
    if (atom->is_ff()) {
        // For a flip-flop the two sides are its input and its output. Equal values mean there is
        // no difference to reconcile, and either can be taken.
        if (l == rr) {
            r = l;
        } else if (rr == l + 1) {
            if (bypassed)
                ++*bypassed;
            // The sides differ by one, and the value further from zero is taken so that the move
            // stays visible: (0, 1) gives 1, (2, 3) gives 3, and (-1, 0) gives -1.
            r = l >= 0 ? rr : l;
        } else {
            if (print && l != 0)
                rtm_dbg_print("Unexpected r value pair (%d, %d) for FF atom \"%s\".", l, rr,
                              atom->get_string_hpath().c_str());
            // For other pairs the input side wins unless it is 0: (2, 5) gives 2, and (0, 3) gives
            // 3. A pair starting with 0 is expected enough to go unreported.
            r = l != 0 ? l : rr;
        }
    } else {
        if (print && l != rr)
            rtm_dbg_print("Unexpected r value pair (%d, %d) for FF atom \"%s\".", l, rr,
                          atom->get_string_hpath().c_str());
        // Other atoms take the output side whenever it has a node, even if its value is 0: (1, 0)
        // gives 0. The input side is used only when no output has a node.
        r = right != -1 ? rr : l;
    }
    return true;
}

namespace {

// Ties an atom type code to its heading in the printed statistics and in the file of retimed
// nodes. A null file heading keeps the type out of that file.
struct ATOM_TYPE_LABEL
{
    int code;
    const char *histogram;
    const char *file;
};

// The codes are compared with get_atom_type(). print_r_value_stats also tests 31 and 202 directly,
// so a change of those codes has to be made there too.
const ATOM_TYPE_LABEL s_type_labels[] = {
    {20, "\tAtom type: DDIO_IN", nullptr},
    {22, "\tAtom type: DDIO_OUT", nullptr},
    {31, "\tAtom type: FF", "Node type: FF"},
    {32, "\tAtom type: FP_MAC", "Node type: Floating-point DSP"},
    {202, "\tAtom type: LCELL_COMB", "Node type: LUT"},
    {213, "\tAtom type: LUTRAM", "Node type: LUTRAM"},
    {215, "\tAtom type: MAC", "Node type: Fixed-point DSP"},
    {224, "\tAtom type: RAM", "Node type: Block RAM"},
};

// Returns a reference to static data, so it stays valid after the call. A code not in the table
// gets the UNKNOWN entry, which has no file heading.
const ATOM_TYPE_LABEL &label_of(int code)
{
    static const ATOM_TYPE_LABEL s_unknown = {-1, "\tAtom type: UNKNOWN", nullptr};
    for (const ATOM_TYPE_LABEL &l : s_type_labels)
        if (l.code == code)
            return l;
    return s_unknown;
}

} // namespace

void RTM_FLOW::print_r_value_stats()
{
    // Walks the atoms once, filling a histogram and, when needed, lists of atoms, then prints the
    // former and uses the lists for the verbose printout and the file. Atoms that get_atom_r_value
    // can't place are left out of every count, so the percentages cover placed atoms only.
    rtm_dbg_print("Collecting r value stats...");
    RTM_ASSERT(m_atom_netlist);
    RTM_ASSERT(m_flow_state);
    const bool verbose = RTM_CFG::RTM_PRINT_R_VALUE_STATS_DEBUG_VERBOSE;
    const bool dump = RTM_CFG::RTM_DUMP_RETIMED_NODES;
    const bool include_ff_lut = RTM_CFG::RTM_PRINT_R_VALUE_STATS_DEBUG_VERBOSE_INCLUDE_FF_LUT;
    // Ordered maps, so types and r values come out in ascending order, negative values first.
    std::map<int, std::map<int32_t, uint64_t>> histogram;
    std::map<int, std::map<int32_t, std::vector<const CDB_ATOM_NODE *>>> lists;
    uint64_t bypassed = 0;
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        RTM_ASSERT(atom);
        int32_t r = 0;
        if (!rtm_atom_is_reg_or_block(atom) || !get_atom_r_value(atom, r, &bypassed))
            continue;
        const int type = atom->get_atom_type();
        ++histogram[type][r];
        if (verbose || dump) {
            const bool ff_or_lut = type == 31 || type == 202;
            // The file needs flip-flops and LUTs even when the printout leaves them out, so a dump
            // collects them regardless, and the printing loop below filters them again.
            if (!ff_or_lut || include_ff_lut || dump)
                lists[type][r].push_back(atom);
        }
    }
    const char *dashes = "--------------------------------------------";
    rtm_dbg_print("%s", dashes);
    rtm_dbg_print("  R Value Stats");
    rtm_dbg_print("%s", dashes);
    for (const auto &[type, counts] : histogram) {
        rtm_dbg_print("%s", label_of(type).histogram);
        uint64_t total = 0;
        for (const auto &[r, count] : counts) {
            rtm_dbg_print("\t   r = %d : %llu", r, static_cast<unsigned long long>(count));
            total += count;
        }
        // Holds because a type enters the histogram only by an increment; it also protects the
        // division below.
        RTM_ASSERT(total != 0);
        rtm_dbg_print("\t   Total : %llu", static_cast<unsigned long long>(total));
        if (type == 31)
            rtm_dbg_print("\t   Total bypassed : %llu", static_cast<unsigned long long>(bypassed));
        // A type with no atom at r = 0 has no such entry and shows 0.00. With three atoms at 0 and
        // one at 1 the line shows 75.00.
        auto zero = counts.find(0);
        rtm_dbg_print("\t   Percent r0 : %.2f",
                      100.0 * static_cast<double>(zero == counts.end() ? 0 : zero->second) / static_cast<double>(total));
    }
    rtm_dbg_print("%s", dashes);
    if (verbose) {
        rtm_dbg_print("  R Value Stats Atom List");
        rtm_dbg_print("%s", dashes);
        for (const auto &[type, by_r] : lists) {
            rtm_dbg_print("%s", label_of(type).histogram);
            // The type's heading is already printed at this point, so an excluded type shows its
            // heading with no atoms under it.
            if ((type == 31 || type == 202) && !include_ff_lut)
                continue;
            for (const auto &[r, atoms] : by_r) {
                rtm_dbg_print("\t   r = %d: ", r);
                for (const CDB_ATOM_NODE *a : atoms)
                    rtm_dbg_print("\t      %s", a->get_string_hpath().c_str());
            }
        }
        rtm_dbg_print("%s", dashes);
    }
    // The lists were filled because dump is set. An existing file is replaced, and in the FFC flow
    // no file is written.
    if (dump && !m_flow_state->m_is_ffc_flow) {
        const std::string path = gen_get_project_dir_path() + "/retimed_nodes.txt";
        std::ofstream out(path, std::ios::trunc);
        if (!out) {
            rtm_dbg_print("Cannot open file %s", path.c_str());
            return;
        }
        rtm_dbg_print("Dumping retimed nodes to %s", path.c_str());
        for (const auto &[type, by_r] : lists) {
            // Merges all nonzero r values of a type into one sorted set, so each path appears once
            // under its type and the r value itself is not in the file.
            std::set<std::string> paths;
            for (const auto &[r, atoms] : by_r)
                if (r != 0)
                    for (const CDB_ATOM_NODE *a : atoms)
                        paths.insert(a->get_string_hpath());
            const char *file_label = label_of(type).file;
            // Skips the heading too, so a type with no moved atoms leaves no empty section.
            if (paths.empty() || file_label == nullptr)
                continue;
            out << file_label << "\n";
            for (const std::string &p : paths)
                out << "\t" << p << "\n";
        }
    }
}

// ---------------------------------------------------------------- marks on the host's data

void RTM_FLOW::set_cmp_generated_flags()
{
    GEN_PROFILER profiler("RTM", "Set CMP_GENERATED flags");
    RTM_ASSERT(m_atom_netlist != nullptr);
    RTM_ASSERT(m_flow_state != nullptr);
    // Leaves quietly when there is no retiming data, where get_atom_r_value would assert. The
    // cumulative solution isn't tested here, so it must exist once the other two do.
    if (!m_flow_state->node_to_rdg_node_id_available() || !m_flow_state->tdb_netlist_mgr())
        return;
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        int32_t r = 0;
        // Unlike the statistics, this looks at every atom, not just registers and blocks. The flag
        // is set and not cleared here, so an atom flagged earlier keeps it even if its value is
        // now 0.
        if (get_atom_r_value(atom, r, nullptr) && r != 0)
            CUT_ATOM_UTIL::set_atom_with_cmp_generated_flag(atom);
    }
}

void RTM_FLOW::write_add_pipelining_stages()
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    if (!fs.m_add_pipelining_groups)
        return;
    const DTRAIT::TRAIT_DEF *def = rtm_get_auto_pipeline_trait();
    DTRAIT::TRAIT_TABLE &table = DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get();
    for (const auto &entry : *fs.m_add_pipelining_groups) {
        const std::string &name = entry.first;
        const RTM_ADD_PIPELINING_GROUP &group = entry.second;
        if (group.m_registers.empty())
            continue;
        // The first register speaks for the group: both the total from earlier stages and this
        // stage's count are read from it alone.
        CDB_ATOM_NODE *first = group.m_registers.begin()->first;
        const uint64_t first_id = DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(first);
        const int64_t v = table.has_value_impl(def, first_id) ? static_cast<int64_t>(table.get_value_impl(def, first_id))
                                                              : static_cast<int64_t>(table.default_value_impl(def));
        const int32_t c = group.m_registers.begin()->second;
        // The trait holds a running total: 3 stages from before plus 2 now gives 5. Calling this
        // twice for the same stage would count its registers twice, giving 7.
        const int32_t d = static_cast<int32_t>(v + c);
        rtm_dbg_print("Added %d (%d from current retiming stage) pipelining stages for add_pipelining group %s", d, c,
                      name.c_str());
        // With nothing added in this stage the message is still printed, but the atoms and their
        // trait stay as they were.
        if (c <= 0)
            continue;
        for (const auto &member : group.m_registers) {
            CDB_ATOM_NODE *atom = member.first;
            if (def->get_category() != 7)
                atom->check_is_modifiable_or_die();
            // Every member gets the same total, so whichever register comes first at a later stage
            // can stand for the group again.
            table.set_value_impl(def, DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(atom), d);
            atom->set_trait_enabled(true);
        }
    }
}
