// The design-partition layer: the design root, its designs and their partitions. A partition
// owns no netlist; it points at the atom netlist it covers and carries its read-only state and
// whether it is a partial-reconfiguration partition. The design's database path carries the
// current snapshot ("placed", "retimed", ...).
// Used by the engine's partition and snapshot queries and by the compile facade.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class ZDB_DB_STATE;
class ZDB_MODEL_SERVICE;

// Snapshot numbers of a design's database path, "none" 0 .. "invalid" 16.
enum ZHD_SNAPSHOT_BASE : int {
    ZHD_SNAPSHOT_NONE = 0,
    ZHD_SNAPSHOT_SOURCE,
    ZHD_SNAPSHOT_ELABORATED,
    ZHD_SNAPSHOT_PARTITIONED,
    ZHD_SNAPSHOT_WYSIWYG,
    ZHD_SNAPSHOT_SYNTHESIZED,
    ZHD_SNAPSHOT_PLANNED,
    ZHD_SNAPSHOT_EARLY_PLACED,
    ZHD_SNAPSHOT_PLACED,
    ZHD_SNAPSHOT_ROUTED,
    ZHD_SNAPSHOT_RETIMED,
    ZHD_SNAPSHOT_FASTFORWARD,
    ZHD_SNAPSHOT_FINAL,
    ZHD_SNAPSHOT_ALL,
    ZHD_SNAPSHOT_LEGACY,
    ZHD_SNAPSHOT_LIVE,
    ZHD_SNAPSHOT_INVALID,
    ZHD_SNAPSHOT_COUNT
};

class ZHD_ENUM_IMPL
{
public:
    // The snapshot number of a name. An empty text is an internal error; an unknown text sets
    // *found to false (returning ZHD_SNAPSHOT_INVALID), or without found is an internal error.
    static int parse_snapshot_name(const std::string &text, bool *found = nullptr);
    static const char *snapshot_name(int snapshot);
};

// A database path: the design, its database directory, the snapshot and the model a file
// belongs to.
class ZDB_PATH
{
public:
    const std::string &get_design() const { return m_design; }
    void set_design(const std::string &d) { m_design = d; }
    const std::string &get_db_dir() const { return m_db_dir; }
    void set_db_dir(const std::string &d) { m_db_dir = d; }
    const std::string &get_snapshot() const { return m_snapshot; }
    void set_snapshot(const std::string &s) { m_snapshot = s; }
    const std::string &get_model() const { return m_model; }
    void set_model(const std::string &m) { m_model = m; }

private:
    std::string m_design;
    std::string m_db_dir;
    std::string m_snapshot = "none";
    std::string m_model;
};

class ZHD_PARTITION
{
public:
    // The partition state "unspecified" (the model database of any state).
    static constexpr int s_unspecified = 0;

    ZHD_PARTITION(std::string name, std::string hierarchy, CDB_ATOM_NETLIST *netlist, bool is_pr)
        : m_name(std::move(name)), m_hierarchy(std::move(hierarchy)), m_netlist(netlist), m_is_pr(is_pr)
    {
    }
    const std::string &get_name() const { return m_name; }
    const std::string &get_hierarchy() const { return m_hierarchy; }
    CDB_ATOM_NETLIST *get_netlist() const { return m_netlist; }
    void set_netlist(CDB_ATOM_NETLIST *n) { m_netlist = n; }
    bool is_pr_partition() const { return m_is_pr; }
    // Read-only: the partition's netlist may not be modified.
    bool is_read_only() const;

private:
    std::string m_name, m_hierarchy;
    CDB_ATOM_NETLIST *m_netlist;
    bool m_is_pr;
};

class ZHD_DESIGN
{
public:
    explicit ZHD_DESIGN(std::string name);
    ~ZHD_DESIGN();
    const std::string &get_name() const { return m_name; }
    // The first partition is the top partition.
    ZHD_PARTITION *add_partition(const std::string &name, const std::string &hierarchy, CDB_ATOM_NETLIST *netlist,
                                 bool is_pr = false);
    ZHD_PARTITION *get_top_partition() const { return m_partitions.empty() ? nullptr : m_partitions.front().get(); }
    ZHD_PARTITION *get_current_partition() const { return get_top_partition(); }
    std::vector<ZHD_PARTITION *> get_partitions() const;
    // The deepest partition whose hierarchy holds the instance path ("a|b|c"; a hierarchy "|x" or
    // "x" holds "x" and everything below it, the root "|" holds all), null when none does.
    ZHD_PARTITION *get_partition_of_instance(const std::string &hpath) const;
    // The deepest other partition whose hierarchy holds the partition's, null for the outermost.
    ZHD_PARTITION *get_parent_partition(const ZHD_PARTITION *partition) const;
    ZDB_PATH &get_path() { return m_path; }
    const ZDB_PATH &get_path() const { return m_path; }
    // The design's database state: the models handed to it (its path is get_path()).
    ZDB_DB_STATE *get_db_state() { return m_db_state.get(); }

private:
    std::string m_name;
    std::vector<std::unique_ptr<ZHD_PARTITION>> m_partitions;
    ZDB_PATH m_path;
    std::unique_ptr<ZDB_DB_STATE> m_db_state;
};

class ZHD_ROOT
{
public:
    static ZHD_ROOT *get();
    ZHD_ROOT();
    ~ZHD_ROOT();
    // The design-database model service of the root.
    ZDB_MODEL_SERVICE *get_zdb_service() const { return m_zdb_service.get(); }
    // The design of that name; an empty name is the current design. Null when none.
    ZHD_DESIGN *get_design(const std::string &name = "") const;
    // Makes (or replaces) a design and makes it current.
    ZHD_DESIGN *create_design(const std::string &name);
    // Forgets every design and closes the open models (registered model handlers stay).
    void clear();
    // Forgets one design (nothing when it is not one of the root's); when it was current, the
    // design made before it that is still there becomes current (none when there is none).
    void remove_design(const ZHD_DESIGN *design);

private:
    std::vector<std::unique_ptr<ZHD_DESIGN>> m_designs;
    ZHD_DESIGN *m_current = nullptr;
    std::unique_ptr<ZDB_MODEL_SERVICE> m_zdb_service;
};

struct ZHD_DESIGN_UTILS
{
    static bool has_pr_partition(const ZHD_DESIGN *design);
};

struct ZHD_UTILS
{
    // Sets the partition's read-only state (its netlist becomes unmodifiable or modifiable).
    static void set_read_only_status(ZHD_PARTITION *partition, bool read_only);
};
