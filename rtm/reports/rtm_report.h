// The engine's report builder RTM_REPORT: fills the host's report database with the retiming
// reports. Here: placing report objects into folders, the report sections of a run (a section is
// a folder of the retiming report; writing and closing it files the folder as one panel of the
// report), clearing a run's panels, and the instance name of the register at a routing-register
// slot (keeper) for report and debug texts. Used by the run statistics, the variable-latency
// records and the engine flow.
#pragma once

#include <memory>
#include <string>
#include <vector>

class HDB_INSTANCE_NAME;
class RDB_FOLDER_OBJECT;
class RDB_OBJECT;
class RTM_FLOW_STATE;
class RTM_HIPI_SLOT_MGR;
class RTM_TDB_NETLIST_MGR;

class RTM_REPORT
{
public:
    RTM_REPORT();
    // A run's report; not_in_retime_stage names the report of an early run.
    RTM_REPORT(RTM_FLOW_STATE *flow_state, bool not_in_retime_stage, int reserved);
    ~RTM_REPORT();
    RTM_REPORT(const RTM_REPORT &) = delete;
    RTM_REPORT &operator=(const RTM_REPORT &) = delete;

    // Appends the object to the folder's list; the folder owns it from now on.
    void add_object_to_folder(RDB_FOLDER_OBJECT *folder, RDB_OBJECT *object);

    // The stage name of the run's report ("Retimer", or "Early Retimer" outside the retime stage).
    const std::string &get_stage_name() const { return m_stage_name; }
    // Creates or clears the retiming report folder; nothing in an early run.
    void initialize();
    // Clears every panel of the run.
    void clean_all_reports();
    // Closes the report of a run (the panels stay readable).
    void finalize() { m_finalized = true; }
    bool is_finalized() const { return m_finalized; }
    // The panels written so far, in writing order (owned by the report).
    const std::vector<std::unique_ptr<RDB_FOLDER_OBJECT>> &get_panels() const { return m_panels; }
    // Takes over a written section's folder as a panel.
    void add_panel(std::unique_ptr<RDB_FOLDER_OBJECT> folder);

private:
    std::string m_stage_name = "Retimer";
    bool m_not_in_retime_stage = false;
    bool m_finalized = false;
    std::vector<std::unique_ptr<RDB_FOLDER_OBJECT>> m_panels;
};

// A scoped handle on the retiming report folder of one stage: its folder receives report
// objects; write_and_close files it with the report (a section destroyed without it drops them).
class RTM_REPORT_SECTION
{
public:
    RTM_REPORT_SECTION(RTM_REPORT *report, bool fast_forward);
    ~RTM_REPORT_SECTION();
    RTM_REPORT_SECTION(const RTM_REPORT_SECTION &) = delete;
    RTM_REPORT_SECTION &operator=(const RTM_REPORT_SECTION &) = delete;

    RDB_FOLDER_OBJECT *get_folder() const { return m_folder.get(); }
    void write_and_close();

private:
    RTM_REPORT *m_report;
    std::unique_ptr<RDB_FOLDER_OBJECT> m_folder;
};

// The instance name of the register at a keeper (slot id): the atom at the keeper site of the
// slot; null when the keeper has none. The host timing-netlist manager, when given, is where
// the names of registers it replaced are kept; no such records exist while it is absent.
HDB_INSTANCE_NAME *get_keeper_iname(int keeper_id, const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr,
                                    const RTM_HIPI_SLOT_MGR &slot_mgr);
