// The engine's report builder RTM_REPORT: fills the host's report database with the retiming
// reports. Here: placing report objects into folders, and the instance name of the register at
// a routing-register slot (keeper) for report and debug texts. Used by the run statistics and
// the variable-latency records.
#pragma once

class HDB_INSTANCE_NAME;
class RDB_FOLDER_OBJECT;
class RDB_OBJECT;
class RTM_HIPI_SLOT_MGR;
class RTM_TDB_NETLIST_MGR;

class RTM_REPORT
{
public:
    RTM_REPORT() = default;
    RTM_REPORT(const RTM_REPORT &) = delete;
    RTM_REPORT &operator=(const RTM_REPORT &) = delete;

    // Appends the object to the folder's list; the folder owns it from now on.
    void add_object_to_folder(RDB_FOLDER_OBJECT *folder, RDB_OBJECT *object);
    // Called after every (re)build of the host timing netlist: the report starts over. Counts the
    // calls until the report folders exist.
    void initialize() { ++m_initializations; }
    int get_initializations() const { return m_initializations; }

private:
    int m_initializations = 0;
};

// The instance name of the register at a keeper (slot id): the atom at the keeper site of the
// slot; null when the keeper has none. The host timing-netlist manager, when given, is where
// the names of registers it replaced are kept; no such records exist while it is absent.
HDB_INSTANCE_NAME *get_keeper_iname(int keeper_id, const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr,
                                    const RTM_HIPI_SLOT_MGR &slot_mgr);
