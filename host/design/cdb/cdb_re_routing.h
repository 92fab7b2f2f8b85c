// The routing database view of the chip: which routing elements implement each connection of
// the atom netlist. Elements form trees (parent, first child, next sibling; -1 for none) from a
// source element (an output term's) to sink elements (the first element of an input term's
// list; the lists lie in one flat array of the database). A tree may be split into two records
// joined as stitch partners; the walks below pass through such pairs as if they were one element.
// An element's value is the device gid of its routing element (a routing gid, bit 31 set), an
// index >= 0 of an atom port element, or -1.
// This is only the data structure: the router fills it.
// Used by the engine's routing-tree walks (atom write-back, repopulation, clock map) and the router.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"

class CDB_RE_ROUTING
{
public:
    // The partner offset of a type whose partners are found through the partner map.
    static constexpr int PARTNER_BY_MAP = -32768;

    explicit CDB_RE_ROUTING(CDB_ATOM_NETLIST *netlist) : m_atom_netlist(netlist) {}

    CDB_ATOM_NETLIST *get_atom_netlist() const { return m_atom_netlist; }

    // Building. add_element appends the element as the last child of parent (-1: a root).
    int add_element(int type, int32_t value, int parent = -1);
    size_t num_elements() const { return m_elements.size(); }
    int get_element_type(int e) const { return m_elements.at(e).type; }
    int32_t get_element_value(int e) const { return m_elements.at(e).value; }
    // The logical port of an element type (the port its elements stand for).
    void set_element_type_port(int type, const CDB_ATOM_LOGICAL_PORT &port) { m_type_ports[type] = port; }
    bool get_element_logical_port(int e, CDB_ATOM_LOGICAL_PORT &port) const;
    // Stitch pairs: the partner of a stitch element is e + the offset of its type, or (offset
    // PARTNER_BY_MAP or no offset) the one recorded by make_stitch_pair.
    void set_type_partner_offset(int type, int offset) { m_type_offsets[type] = offset; }
    void make_stitch_pair(int a, int b);
    bool is_stitch_element(int e) const { return e >= 0 && m_stitch.at(e); }
    int get_stitch_partner(int e) const;
    // Connections: the elements of an input term's connection (sink first) and an output
    // term's source element. A list is handed out as a view into the database's storage: it
    // stays valid until the next change of any term's list (set_iterm_elements, insert_sink,
    // remove_tree); no list (std::nullopt) when the term has none.
    using ELEMENT_LIST = std::span<const int>;
    void set_iterm_elements(const CDB_ATOM_ITERM *t, const std::vector<int> &elements);
    std::optional<ELEMENT_LIST> get_iterm_elements(const CDB_ATOM_ITERM *t) const;
    size_t num_iterm_lists() const { return m_iterm_lists.size(); }
    void set_oterm_source_element(const CDB_ATOM_OTERM *t, int e);
    void erase_oterm(const CDB_ATOM_OTERM *t) { m_oterm_source.erase(t); }
    // The term's connection goes (its atom is deleted: a new term made later may take its address).
    void erase_iterm(const CDB_ATOM_ITERM *t);
    // Makes e the sink element of t (the front of its list).
    void insert_sink(const CDB_ATOM_ITERM *t, int e);
    // Takes the tree of root out of the database (for a connection routed again): root and every
    // element below it, through stitch pairs, lose their links and values (type and value -1, so
    // that no walk and no search by gid meets them again; their ids stay unused), and the output
    // and input terms whose source or sink element was among them lose their entries. Returns the
    // number of elements taken out (0 when root is not an element).
    size_t remove_tree(int root);

    // Queries.
    int get_sink_element(const CDB_ATOM_ITERM *t) const;
    int get_sink_element_of_port(const CDB_ATOM_ITERM *t, const CDB_ATOM_LOGICAL_PORT &port) const;
    int get_source_element(const CDB_ATOM_OTERM *t, const CDB_ATOM_LOGICAL_PORT &port) const;
    int get_source_element(const CDB_ATOM_OTERM *t) const;
    int get_parent_element(int e) const;
    int get_first_child_element(int e) const;
    int get_last_child_element(int e) const;
    int get_next_sibling_element(int e) const;
    int get_num_child_elements(int e) const;
    // Raw links, without passing through stitch pairs.
    int get_raw_parent(int e) const { return m_elements.at(e).parent; }
    int get_raw_first_child(int e) const { return m_elements.at(e).first_child; }
    int get_raw_next_sibling(int e) const { return m_elements.at(e).next_sibling; }
    int get_num_children(int e) const;

private:
    struct ELEMENT
    {
        int type;
        int32_t value;
        int parent = -1, first_child = -1, last_child = -1, next_sibling = -1;
    };
    // Where an input term's list lies in m_list_pool.
    struct LIST_REF
    {
        uint32_t start = 0, size = 0;
    };
    void check_netlist() const;
    // Puts a list at the end of the pool (making room a little at a time, so that the pool keeps
    // little spare room), after compacting the pool when replaced lists fill most of it.
    LIST_REF append_list(std::span<const int> elements);
    void compact_lists();

    CDB_ATOM_NETLIST *m_atom_netlist;
    std::deque<ELEMENT> m_elements; // in blocks: no spare room of a doubled array
    std::vector<bool> m_stitch;     // per element: a stitch element
    std::unordered_map<int, CDB_ATOM_LOGICAL_PORT> m_type_ports;
    std::unordered_map<int, int> m_type_offsets;
    std::unordered_map<int, int> m_partners;
    // Every input term's element list, one after the other; replaced lists leave unused
    // entries (m_pool_unused) until the pool is compacted.
    std::vector<int> m_list_pool;
    size_t m_pool_unused = 0;
    std::unordered_map<const CDB_ATOM_ITERM *, LIST_REF> m_iterm_lists;
    std::unordered_map<const CDB_ATOM_OTERM *, int> m_oterm_source;
};

// Edits of the routing database that follow netlist edits, named for the debug log.
class CDB_RE_ROUTING_MODIFIER
{
public:
    CDB_RE_ROUTING_MODIFIER(CDB_RE_ROUTING *routing, std::string name) : m_routing(routing), m_name(std::move(name)) {}
    const std::string &get_name() const { return m_name; }
    // The routing that old_source drove now starts at new_source.
    bool replace_source(const CDB_ATOM_OTERM *old_source, const CDB_ATOM_OTERM *new_source);
    // A register atom now sits at element e of a tree: its data input ends there and its
    // register output drives the subtree below e.
    bool split_at_routing_register(const CDB_ATOM_NODE *reg, int e);

private:
    CDB_RE_ROUTING *m_routing;
    std::string m_name;
};
