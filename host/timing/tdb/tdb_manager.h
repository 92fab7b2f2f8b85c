// The process's timing-netlist manager: owns the current timing netlist and its saved copy.
// write_tdb_netlist_to_disk stores every record (ids and holes, links, flags, delays of every
// corner, names, cells, routing-element registrations, hops) in a binary file;
// read_tdb_netlist_from_disk replaces the current netlist by it. Atom and term pointers are not
// written: they are kept beside the file for this process and re-attached on restore, so only a
// file this process wrote at the current path is read back. Used by
// the engine's host-netlist manager, host/timing/sta and the flow.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/timing/tdb/tdb_netlist.h"

class TDB_SAVE_WRITER;

class TDB_MANAGER
{
public:
    static TDB_MANAGER *get();

    TDB_NETLIST *get_tdb_netlist() const { return m_netlist.get(); }
    // Installs a netlist (the old one is destroyed); null clears.
    void set_tdb_netlist(std::unique_ptr<TDB_NETLIST> netlist);
    TDB_NETLIST *create_tdb_netlist();
    std::unique_ptr<TDB_NETLIST> release_tdb_netlist() { return std::move(m_netlist); }

    // Saved copy. False when there is no netlist or the file cannot be written.
    bool write_tdb_netlist_to_disk();
    // True: the current netlist was replaced by the saved one. False: nothing saved (or the file
    // is unreadable); the current netlist then is null.
    bool read_tdb_netlist_from_disk();
    bool has_saved_netlist() const;
    // The saved copy belongs to the design it was taken from: a new design (or the end of one)
    // makes it unusable, since its atom and term pointers would dangle.
    void forget_saved_netlist();
    // Where the saved copy goes (default "vexel_tdb_netlist.sav" in the working directory).
    void set_save_path(const std::string &path) { m_save_path = path; }
    const std::string &get_save_path() const { return m_save_path; }

    // Serialisation as used by the saved copy; also for tests and the persistence layer.
    static std::string serialize(const TDB_NETLIST &nl);
    // Null when the text is not a saved netlist.
    static std::unique_ptr<TDB_NETLIST> deserialize(const std::string &bytes);

private:
    struct POINTERS
    {
        std::vector<CDB_ATOM_NODE *> node_atoms;
        std::vector<const CDB_ATOM_ITERM *> node_iterms;
        std::vector<const CDB_ATOM_OTERM *> node_oterms;
        std::unordered_map<TDB_CELL_ID_TYPE, CDB_ATOM_NODE *> cell_atoms;
        std::unordered_map<const CDB_ATOM_ITERM *, TDB_RE_HOP_ID> iterm_hops;
    };
    static POINTERS collect_pointers(const TDB_NETLIST &nl);
    // The saved form into w (a buffer, or pieces streamed to the save file).
    static void write_netlist(TDB_SAVE_WRITER &w, const TDB_NETLIST &nl);
    static void attach_pointers(TDB_NETLIST &nl, const POINTERS &p);

    std::unique_ptr<TDB_NETLIST> m_netlist;
    std::string m_save_path = "vexel_tdb_netlist.sav";
    std::unique_ptr<POINTERS> m_saved_pointers;
    std::string m_saved_path; // where this process last wrote the netlist
};
