// The report frame: reports by type, the stage folder and its section, cleaning and finalising,
// the clock-transfer check, folder operations, and keeper names.
#include "reports/rtm_report.h"

#include <atomic>
#include <cstdio>

#include "host/support/atcl/atcl_text.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_post.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "config/rtm_cfg_host.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_domain_mgr.h"
#include "netlist/rtm_netlist_paths.h"
#include "tdb/rtm_tdb_netlist_mgr.h"

namespace {

// Shared by all sections in the process; the atomic exchange in write_and_close lets exactly one
// caller print the notice.
std::atomic<bool> s_section_hack_warning_printed{false};

// Each link from the flow state to the action point may be missing; the name is then an empty
// string instead of a null access.
std::string report_name_of(const RTM_FLOW_STATE *fs)
{
    if (fs == nullptr || fs->m_facade == nullptr || fs->m_facade->get_cmp_action_point_instance() == nullptr)
        return std::string();
    return fs->m_facade->get_cmp_action_point_instance()->get_name();
}

} // namespace

// A report file that could not be written is told to the user, never dropped in silence.
void rtm_report_post_write_failure(const std::string &error)
{
    MSG_POST msg(MSG_POST_TYPE_WARNING);
    msg.fill_args("Cannot write the report file: %1!s!/WRTM_REPORT_FILE_NOT_WRITTEN", error);
    msg.post();
    rtm_dbg_print("Cannot write the report file: %s", error.c_str());
}

// ---------------------------------------------------------------- sections

std::string rtm_report_stage_folder_name(bool fast_forward_compile)
{
    return fast_forward_compile ? RDB_RTM_FAST_FORWARD_FOLDER_NAME : RDB_RTM_FOLDER_NAME;
}

// Stores names, not pointers. The folder is looked up again at each use, so a section can be built
// before its report or folder exists, as RTM_REPORT::initialize does.
RTM_REPORT_SECTION::RTM_REPORT_SECTION(const std::string &report_name, bool fast_forward_compile)
    : m_report_name(report_name), m_fast_forward_compile(fast_forward_compile),
      m_folder_name(rtm_report_stage_folder_name(fast_forward_compile))
{
}

RTM_REPORT_SECTION::RTM_REPORT_SECTION(const RTM_REPORT &report)
    : RTM_REPORT_SECTION(report.get_report_name(), report.is_fast_forward_compile())
{
}

// For callers that know the folder is there: a missing report, main folder or stage folder is an
// internal error. Use folder_exists first where absence is possible.
RDB_FOLDER_OBJECT *RTM_REPORT_SECTION::get_folder() const
{
    RDB_REPORT *report = RDB_REPORT::get_report(m_report_name, RDB_REPORT_TYPE(RTM_REPORT::STAGE_REPORT));
    RDB_OBJECT *object = nullptr;
    if (report != nullptr && report->get_main_folder() != nullptr)
        object = report->get_main_folder()->find_object_by_path(m_folder_name);
    if (object == nullptr)
        RTM_INTERNAL_ERROR("Cannot find folder %s", m_folder_name.c_str());
    // The cast below is unchecked, so an object of another kind at the same path has to be stopped
    // here.
    if (!object->is_folder())
        RTM_INTERNAL_ERROR("folder_object");
    return static_cast<RDB_FOLDER_OBJECT *>(object);
}

// Tests that something exists at the path, without the folder-type test that get_folder makes.
bool RTM_REPORT_SECTION::folder_exists() const
{
    RDB_REPORT *report = RDB_REPORT::get_report(m_report_name, RDB_REPORT_TYPE(RTM_REPORT::STAGE_REPORT));
    return report != nullptr && report->get_main_folder() != nullptr &&
           report->get_main_folder()->find_object_by_path(m_folder_name) != nullptr;
}

// Works once per section. Later calls return at once, so changes made to the folder after the
// first call are not written by this section.
void RTM_REPORT_SECTION::write_and_close()
{
    if (m_closed)
        return;
    // Set before the write, so a failed write is reported once and not tried again by a second
    // call.
    m_closed = true;
    if (!s_section_hack_warning_printed.exchange(true)) {
        rtm_msg_local_debug(2, "****** HACK WARNING ******");
        rtm_msg_local_debug(2, "\t%s(%d) contains a hack by %s and is tracked by case %u", "rtm_report", 342,
                            "reports", 471638u);
        rtm_msg_local_debug(2, "\tDescription: %s.", "Report linking should not infer ownership rules");
        rtm_msg_local_debug(2, "**** END HACK WARNING ****");
    }
    const RDB_REPORT_TYPE type(RTM_REPORT::STAGE_REPORT);
    // No report under this name is not a failure; only a report that exists and cannot be written
    // leads to the warning.
    if (RDB_REPORT::get_report(m_report_name, type) != nullptr && !RDB_REPORT::write_report(m_report_name, type))
        rtm_report_post_write_failure(RDB_REPORT::get_last_write_error());
}

RTM_REPORT_SECTION::RTM_REPORT_SECTION(const RTM_REPORT *report, bool fast_forward_compile)
    : RTM_REPORT_SECTION(report ? report->get_report_name() : std::string(), fast_forward_compile)
{
}

// ---------------------------------------------------------------- the builder

RTM_REPORT::RTM_REPORT(RTM_FLOW_STATE *flow_state, bool skip_initialize, int) : m_flow_state(flow_state)
{
    // Skipping leaves the report database untouched, and the caller then has to call initialize
    // itself before using the stage folder.
    if (!skip_initialize)
        initialize();
}

// Removes the TAW report only if this builder created it and has not deleted it yet.
RTM_REPORT::~RTM_REPORT() { delete_taw_report(); }

std::string RTM_REPORT::get_report_name() const { return report_name_of(m_flow_state); }

bool RTM_REPORT::is_fast_forward_compile() const
{
    return m_flow_state != nullptr && m_flow_state->m_zsf != nullptr && m_flow_state->m_zsf->is_fast_forward_flow();
}

const RTM_DOMAIN_MGR &RTM_REPORT::get_domain_mgr() const
{
    // The domain manager comes from the timing data and must be set before any clock-transfer
    // count is asked for.
    RTM_CHECK_TEXT(m_timing.m_domain_mgr != nullptr, "domain_mgr");
    return *m_timing.m_domain_mgr;
}

RTM_SLACK_VEC RTM_REPORT::get_wc_slack_vec() const
{
    // The slacks come from a callable, so each call asks for current values. With none set, the
    // result is an empty vector.
    return m_timing.m_wc_slack_vec ? m_timing.m_wc_slack_vec() : RTM_SLACK_VEC();
}

RDB_REPORT *RTM_REPORT::get_report(int label) const
{
    return RDB_REPORT::get_report(get_report_name(), RDB_REPORT_TYPE(label));
}

// Brings a report to a known state: registered, with a main folder whose only entry is the legal
// notice. A null report is created, an existing one is emptied, and one without a main folder gets
// one. Its former content is lost, so it must not be called on a report that others have filled.
void RTM_REPORT::setup_report(RDB_REPORT *report, int label, CMP_FACADE *facade) const
{
    const RDB_REPORT_TYPE type(label);
    const char *which = label == RTM_REPORT_TYPE ? "RTM" : "TAW";
    const std::string name =
        facade != nullptr && facade->get_cmp_action_point_instance() ? facade->get_cmp_action_point_instance()->get_name()
                                                                      : get_report_name();
    if (report == nullptr) {
        rtm_dbg_print("RTM_REPORT creating new RDB_%s_REPORT", which);
        report = new RDB_REPORT();
        RDB_REPORT::add_report(name, type, report);
    } else if (report->get_main_folder() != nullptr) {
        report->get_main_folder()->clear();
    }
    if (report->get_main_folder() == nullptr) {
        rtm_dbg_print("RTM_REPORT creating new main folder for RDB_%s_REPORT", which);
        report->add_main_folder(new RDB_FOLDER_OBJECT(rdb_report_type_to_string(type)));
        if (report->get_main_folder() == nullptr)
            RTM_INTERNAL_ERROR("folder");
    }
    // The folder is empty here after either a clear or a fresh creation, so the notice becomes the
    // first entry. release() gives up ownership, because the folder takes a raw pointer.
    if (report->get_main_folder()->empty())
        report->get_main_folder()->push_back(rtm_make_legal_object().release());
}

// Makes sure the stage report exists, then its stage folder, then the TAW report, and writes the
// section last. Each step needs the one before: the folder lookup fails without a report that has
// a main folder.
void RTM_REPORT::initialize()
{
    if (m_flow_state == nullptr || m_flow_state->is_in_early_rtm())
        return;
    GEN_PROFILER profiler("RTM", "RTM_REPORT::initialize");
    rtm_dbg_print("RTM_REPORT Initialization for ZPro");
    RTM_CHECK_TEXT(m_flow_state->m_zsf != nullptr, "zsf");
    const std::string name = get_report_name();
    RTM_REPORT_SECTION section(name, is_fast_forward_compile());
    // The compile stage's report holds the stage folder; a host without one gets it made.
    RDB_REPORT *stage = RDB_REPORT::get_report(name, RDB_REPORT_TYPE(STAGE_REPORT));
    // A stage report that already has a main folder is left alone, since setup_report would clear
    // what other stages put there.
    if (stage == nullptr || stage->get_main_folder() == nullptr)
        setup_report(stage, STAGE_REPORT, m_flow_state->m_facade);
    // Fetched again because setup_report gets the pointer by value: a report it created is not
    // visible through the old variable.
    stage = RDB_REPORT::get_report(name, RDB_REPORT_TYPE(STAGE_REPORT));
    RDB_FOLDER_OBJECT *main = stage->get_main_folder_r();
    // On a repeated run the existing stage folder is emptied and reused, so old panels vanish
    // without a second folder of the same name being added.
    if (section.folder_exists()) {
        section.get_folder()->clear();
    } else {
        main->add_object_to_list(new RDB_FOLDER_OBJECT(section.get_folder_name()));
    }
    section.get_folder()->set_stage_folder(true);
    // Records whether this builder made the TAW report. Clearing and deleting it later both depend
    // on this flag, so a report that was already there is kept.
    m_taw_created = false;
    if (get_report(TAW_REPORT) == nullptr) {
        m_taw_created = true;
        setup_report(nullptr, TAW_REPORT, m_flow_state->m_facade);
        if (!RDB_REPORT::write_report(name, RDB_REPORT_TYPE(TAW_REPORT)))
            rtm_report_post_write_failure(RDB_REPORT::get_last_write_error());
    }
    section.write_and_close();
}

// The RTM report is always reset, or created if missing. The TAW report is reset only if this
// builder made it. All reports are then written, not just these two.
void RTM_REPORT::clean_all_reports()
{
    GEN_PROFILER profiler("RTM", "clean_all_reports");
    CMP_FACADE *facade = m_flow_state ? m_flow_state->m_facade : nullptr;
    setup_report(get_report(RTM_REPORT_TYPE), RTM_REPORT_TYPE, facade);
    if (m_taw_created)
        setup_report(get_report(TAW_REPORT), TAW_REPORT, facade);
    if (!RDB_REPORT::write_all_reports(""))
        rtm_report_post_write_failure(RDB_REPORT::get_last_write_error());
}

void RTM_REPORT::delete_taw_report()
{
    // The flag is cleared at the end of a successful deletion, so the destructor's call after an
    // explicit one does nothing.
    if (!m_taw_created || m_flow_state == nullptr || m_flow_state->m_facade == nullptr)
        return;
    RDB_REPORT *report = get_report(TAW_REPORT);
    if (report == nullptr)
        return;
    rtm_dbg_print("RTM_REPORT deleting RDB_TAW_REPORT (not needed)");
    if (report->get_main_folder())
        report->get_main_folder()->clear();
    RDB_REPORT::free_report(get_report_name(), RDB_REPORT_TYPE(TAW_REPORT));
    m_taw_created = false;
}

void RTM_REPORT::finalize()
{
    // Checked up front because the steps below rely on both the flow state and its settings.
    RTM_CHECK_TEXT(m_flow_state != nullptr && m_flow_state->m_zsf != nullptr, "zsf");
    {
        RTM_REPORT_SECTION section(*this);
        RDB_FOLDER_OBJECT *folder = section.get_folder();
        // The timing-model update applies only to a fast-forward snapshot; the settings panels and
        // the retime report are made in every case.
        if (rtm_snapshot_is_fastforward())
            update_summary_timing_models(folder);
        add_settings_panels(folder);
        write_retime_report_file(folder);
        // All panels must be in the folder by now, as the section writes only once. It is written
        // before the request below asks for the report to be opened.
        section.write_and_close();
    }
    rtm_open_rtm_report_section("Summary");
}

void RTM_REPORT::add_object_to_folder(RDB_FOLDER_OBJECT *folder, RDB_OBJECT *object)
{
    RTM_ASSERT(folder != nullptr);
    folder->add_object_to_list(object);
}

// Adds a line break only between lines: an empty footer becomes "b", a footer "a" becomes "a",
// newline, "b". Earlier lines are kept.
void RTM_REPORT::append_footer_line(RDB_OBJECT *object, const std::string &text)
{
    RTM_ASSERT(object != nullptr);
    std::string footer = object->get_footer();
    if (!footer.empty())
        footer += "\n";
    footer += text;
    object->set_footer(footer);
}

// May be called once per report. It stores the number of clock transfers at this moment as the
// reference for later checks.
void RTM_REPORT::finalize_cts()
{
    RTM_CHECK_TEXT(!m_cts_are_finalized, "m_cts_are_finalized == false");
    m_cts_are_finalized = true;
    m_finalized_ct_count = static_cast<uint32_t>(get_domain_mgr().get_num_ct());
}

// Asks the domain manager again on each call and compares with the stored number. If 5 transfers
// were finalised and there are now 6, it is an internal error, so report code cannot work with a
// set that grew meanwhile.
uint32_t RTM_REPORT::get_finalized_ct_count() const
{
    if (!m_cts_are_finalized)
        RTM_INTERNAL_ERROR("Tried to perform an RTM_REPORT operation that depends on cts, but set of cts will only be "
                           "final at the end of the flow.");
    const uint32_t now = static_cast<uint32_t>(get_domain_mgr().get_num_ct());
    if (now != m_finalized_ct_count)
        RTM_INTERNAL_ERROR("Hey! You said cts were final, but then you changed them - no fair! Expecting this many "
                           "cts: %u. Actually got this many: %u",
                           m_finalized_ct_count, now);
    return m_finalized_ct_count;
}

// ---------------------------------------------------------------- free operations

std::unique_ptr<RDB_OBJECT> rtm_make_legal_object() { return std::make_unique<RDB_LEGAL_OBJECT>(RDB_LEGAL_STR); }

// Keeps folder order and looks only at the folder's own entries, not inside subfolders. Path
// objects without a critical-chain table are left out. The pointers still refer to the folder's
// objects and must not be used after it is cleared.
std::vector<RDB_PATH_OBJECT *> rtm_critical_chain_path_objects(RDB_FOLDER_OBJECT *folder)
{
    std::vector<RDB_PATH_OBJECT *> out;
    if (folder == nullptr)
        return out;
    for (RDB_OBJECT *o : *folder)
        if (auto *p = dynamic_cast<RDB_PATH_OBJECT *>(o); p && p->get_critical_chain_table() != nullptr)
            out.push_back(p);
    return out;
}

void rtm_open_rtm_report_section(const std::string &sub_path)
{
    std::string path = RDB_RTM_FOLDER_NAME;
    // An empty sub-path opens the RTM folder itself; "Summary" opens that entry below it.
    if (!sub_path.empty())
        path += std::string(RDB_PATH_SEPARATOR) + sub_path;
    rtm_write_reports_and_open_section(path);
}

void rtm_write_reports_and_open_section(const std::string &section_path)
{
    // This host is the compiler's main executable: its stages write their reports where they end,
    // so nothing is written here.
    if (atcl_is_ipc_sh_mode() != 1)
        return;
    // The transformation changes its argument in place, so it works on a copy of the constant
    // parameter.
    std::string path = section_path;
    atcl_transform_string(path);
    // The braces make Tcl take the path as one word, even with spaces in it.
    const std::string command = "itc_open_report_section {" + path + "}";
    rtm_msg_local_debug(1, "SEND_TO_GUI: %s", command.c_str());
    // fputs writes the text as it is, with no format characters read from the path. The flush
    // sends the line at once, since stdout may be buffered when it is not a terminal.
    std::fputs((command + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Tries the saved original name first, then the register now in the slot. Null means the id has no
// slot or the slot is empty, so callers must test the result.
HDB_INSTANCE_NAME *get_keeper_iname(int keeper_id, const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr,
                                    const RTM_HIPI_SLOT_MGR &slot_mgr)
{
    // A register the timing-netlist manager replaced while converting slots keeps its name there,
    // also once the slot holds no register any more.
    if (tdb_netlist_mgr != nullptr && !tdb_netlist_mgr->get_keeper_node_info().empty() &&
        tdb_netlist_mgr->has_original_node_info(keeper_id))
        return tdb_netlist_mgr->get_original_node_info(keeper_id).m_iname;
    // The keeper id is used directly as a slot id; an id without a slot gives the invalid slot,
    // tested next.
    const RTM_HIPI_SLOT slot = slot_mgr.get_slot_from_slot_id(keeper_id);
    if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return nullptr;
    const RNL_NODE keeper = slot.get_keeper_site(slot_mgr);
    if (keeper.is_null())
        return nullptr;
    return rtm_get_rnl_node_iname(keeper, &slot_mgr, true);
}
