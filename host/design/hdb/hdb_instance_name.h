// Hierarchical instance names of the design database (the names side of the host's hierarchy
// database). Every atom and every output term has an HDB_INSTANCE_NAME: a node in a tree of
// names whose levels are the hierarchy levels ("top|sub|reg"), with a stable 64-bit identifier
// (HDB_NAME_GUID) that persisted records key on. Names are interned: one object per path, alive
// until the process ends, so a pointer to a name may be kept anywhere.
// Used by the atom netlist, the BLIF import/export, the engine's naming of new registers, the
// netlist-viewer records and the reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Identifier of a name; 0 is no name.
struct HDB_NAME_GUID
{
    uint64_t value = 0;
    bool is_valid() const { return value != 0; }
    friend bool operator==(HDB_NAME_GUID a, HDB_NAME_GUID b) { return a.value == b.value; }
    friend bool operator!=(HDB_NAME_GUID a, HDB_NAME_GUID b) { return a.value != b.value; }
    friend bool operator<(HDB_NAME_GUID a, HDB_NAME_GUID b) { return a.value < b.value; }
};

// Hash operations of a guid for the engine's hash-lite containers and the standard ones.
struct HDB_NAME_GUID_HASH_OPS
{
    static size_t hash(HDB_NAME_GUID g) { return std::hash<uint64_t>()(g.value); }
    static bool equal(HDB_NAME_GUID a, HDB_NAME_GUID b) { return a == b; }
    size_t operator()(HDB_NAME_GUID g) const { return hash(g); }
};

class HDB_INSTANCE_NAME
{
public:
    // Separator of hierarchy levels in paths.
    static constexpr char SEPARATOR = '|';
    // Flags of a name.
    enum FLAGS : uint32_t {
        FLAG_SYNTHESIZED = 1u << 0,      // made by create_synthesized_name
        FLAG_TOP_INPUT_PORT = 4,         // the name of a top-level input port
        FLAG_TOP_OUTPUT_PORT = 8,        // the name of a top-level output port
        FLAG_TOP_BIDIR_PORT = 16,        // the name of a top-level bidirectional port
    };
    // The character that separates a name from the suffix of a name synthesized from it.
    static char get_syn_separator() { return '~'; }

    // A new root: the top of one design's name tree (its unit name is the design's name, which
    // paths leave out).
    static HDB_INSTANCE_NAME *create_root(const std::string &design_name);
    // The name with this guid, or null.
    static HDB_INSTANCE_NAME *find_by_guid(HDB_NAME_GUID guid);

    // The child of this name with the given unit name, made when absent.
    HDB_INSTANCE_NAME *get_or_create_child(const std::string &unit_name);
    // Room for n more children.
    void reserve_children(size_t n);
    // The child with the given unit name, or null.
    HDB_INSTANCE_NAME *find_child(const std::string &unit_name) const;
    // The name at a path below this one ("a|b|c"); made when absent.
    HDB_INSTANCE_NAME *get_or_create_path(const std::string &path);

    // A new name beside this one (same parent) whose unit name is this unit name followed by
    // ext. With make_unique, a name that already exists gets "~1", "~2", ... appended until it
    // is new; otherwise an existing name is returned. is_new (when given) tells which happened.
    HDB_INSTANCE_NAME *create_synthesized_name(const std::string &ext, bool as_child, bool make_unique,
                                               bool *is_new = nullptr);

    HDB_INSTANCE_NAME *get_parent() const { return m_parent; }
    HDB_INSTANCE_NAME *get_root_iname() const;
    bool is_root() const { return m_parent == nullptr; }
    // The name this one stands for; names here are always their own underlying name.
    const HDB_INSTANCE_NAME *get_underlying_name() const { return this; }
    const std::string &get_unit_name() const { return m_unit; }
    int get_depth() const { return m_depth; }
    HDB_NAME_GUID get_guid() const { return m_guid; }

    // The path from the root's first child down to this name, levels joined by '|'.
    std::string get_string_hpath() const;
    // The full path from the root, the root's unit (the design name) included.
    std::string get_hierarchy_path() const;
    // The path of this name below its root (as get_string_hpath).
    std::string get_hpath_to_root() const { return get_string_hpath(); }
    // Short path: format 0 is the full path; format 1 the same path with escape backslashes
    // kept (as the name was written); format 2 the unit name only.
    std::string get_short_hpath(int format) const;

    // Bus members: a unit name "data[3]" or "mem[2][7]" is a member of the bus group "data"
    // ("mem") with the indices {3} ({2, 7}).
    bool is_bus_member() const { return m_extra && !m_extra->bus_indices.empty(); }
    const std::string &get_bus_group_name() const { return m_extra ? m_extra->bus_group : no_extra().bus_group; }
    const std::vector<int> &get_bus_indices() const { return m_extra ? m_extra->bus_indices : no_extra().bus_indices; }
    int get_bus_dimension() const { return static_cast<int>(get_bus_indices().size()); }
    // The members of a bus group among the children of this name, in index order.
    std::vector<HDB_INSTANCE_NAME *> get_bus_members(const std::string &group) const;
    // The group of a bus member: "mem[2][7]" -> "mem[2]" -> "mem" -> null (made on demand).
    HDB_INSTANCE_NAME *get_group();
    // The direct members of this group name ("mem" -> "mem[0]", "mem[1]", ...; in index order).
    std::vector<HDB_INSTANCE_NAME *> get_members() const;
    // Bounds {first, last} of index dimension d over all members below this group ({0, 0} when
    // there are none); first is the highest index, last the lowest.
    std::pair<int, int> get_dimension(int d) const;
    // The component (model) an instance name was made from, or null.
    const std::string *get_source_component() const
    {
        return m_extra && !m_extra->component.empty() ? &m_extra->component : nullptr;
    }
    void set_source_component(const std::string &c) { extra().component = c; }

    uint32_t get_flags() const { return m_flags; }
    void set_flag(uint32_t f) { m_flags |= f; }
    void clear_flag(uint32_t f) { m_flags &= ~f; }
    bool check_flag(uint32_t f) const { return (m_flags & f) != 0; }
    bool is_top_level_port() const { return (m_flags & (FLAG_TOP_INPUT_PORT | FLAG_TOP_OUTPUT_PORT)) != 0; }

    // Children in creation order.
    const std::vector<HDB_INSTANCE_NAME *> &children() const { return m_children_in_order; }

    HDB_INSTANCE_NAME(const HDB_INSTANCE_NAME &) = delete;
    HDB_INSTANCE_NAME &operator=(const HDB_INSTANCE_NAME &) = delete;
    ~HDB_INSTANCE_NAME();

private:
    HDB_INSTANCE_NAME(HDB_INSTANCE_NAME *parent, std::string unit);

    HDB_INSTANCE_NAME *m_parent;
    std::string m_unit;
    int m_depth;
    HDB_NAME_GUID m_guid;
    uint32_t m_flags = 0;
    // What few names have: the bus group and indices of a bus member, the source component.
    struct EXTRA
    {
        std::string bus_group;
        std::vector<int> bus_indices;
        std::string component;
    };
    static const EXTRA &no_extra();
    EXTRA &extra()
    {
        if (!m_extra)
            m_extra = std::make_unique<EXTRA>();
        return *m_extra;
    }
    std::unique_ptr<EXTRA> m_extra; // made on first use
    // Children by unit name (the key views the child's own unit name); made with the first child.
    std::unique_ptr<std::unordered_map<std::string_view, std::unique_ptr<HDB_INSTANCE_NAME>>> m_children;
    std::vector<HDB_INSTANCE_NAME *> m_children_in_order;
};
