// Location objects of the message library: what a report or message hands the host's viewers so
// that the user can cross-probe ("locate") a node, a connection, a timing path or a whole critical
// chain in the design.
//
// A node is an instance of the design (by its hierarchical instance name, with an optional input
// or output port type, a kind of atom, a tooltip, a label and a register number) or a routing
// element (by its device gid). A connection joins a source and a destination node and may run
// through sub-connections (the routing elements between them). A path is a list of connections
// with a constraint type; a critical chain is a list of paths (its sections). Each object owns
// what it holds; a node used in two connections is cloned for the second.
//
// to_tcl_string gives the object as a Tcl list that the viewers' locate command reads:
//   critical_chain {path -type T {connection {node ...} {node ...} {sub-connection ...}} ...} ...
//   node -name "instance" -atom_type A [-in P] [-out P] [-reg N] [-label "..."] [-tooltip "..."]
//   node -gid G [-label "..."]
// Names and texts are written between double quotes in their Tcl-safe form
// (atcl_transform_string), so they read back unchanged whatever characters they hold.
// Used by the engine's critical-chain reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MSG_GEN_LOC_NODE
{
public:
    enum ATOM_TYPES : int
    {
        NOT_LOCATABLE = 0,
        PIN = 1,
        REGISTER = 2,
        ROUTING_REGISTER = 3,
        BYPASSED_REGISTER_NEIGHBOUR = 4,
        RAM = 5,
        DSP = 6,
        CARRY_SKIP = 7,
    };
    static constexpr int UNSET = -1;

    // An instance-based node.
    explicit MSG_GEN_LOC_NODE(std::string instance_name, int atom_type = NOT_LOCATABLE)
        : m_instance_name(std::move(instance_name)), m_atom_type(atom_type)
    {
    }
    // A routing-element node.
    static std::unique_ptr<MSG_GEN_LOC_NODE> make_routing_element(uint32_t gid);
    std::unique_ptr<MSG_GEN_LOC_NODE> clone() const { return std::make_unique<MSG_GEN_LOC_NODE>(*this); }

    bool is_routing_element() const { return m_is_routing_element; }
    uint32_t get_gid() const { return m_gid; }
    const std::string &get_instance_name() const { return m_instance_name; }
    void set_instance_name(const std::string &name) { m_instance_name = name; }
    int get_atom_type() const { return m_atom_type; }
    void set_atom_type(int type) { m_atom_type = type; }
    bool has_input_port_type() const { return m_input_port_type != UNSET; }
    int get_input_port_type() const { return m_input_port_type; }
    void set_input_port_type(int type) { m_input_port_type = type; }
    bool has_output_port_type() const { return m_output_port_type != UNSET; }
    int get_output_port_type() const { return m_output_port_type; }
    void set_output_port_type(int type) { m_output_port_type = type; }
    const std::string &get_tooltip() const { return m_tooltip; }
    void set_tooltip(const std::string &tooltip) { m_tooltip = tooltip; }
    const std::string &get_label() const { return m_label; }
    void set_label(const std::string &label) { m_label = label; }
    int get_register_number() const { return m_register_number; }
    void set_register_number(int number) { m_register_number = number; }
    int get_location_field() const { return m_location_field; }
    void set_location_field(int value) { m_location_field = value; }

    std::string to_tcl_string() const;

private:
    std::string m_instance_name;
    int m_atom_type = NOT_LOCATABLE;
    int m_input_port_type = UNSET;
    int m_output_port_type = UNSET;
    std::string m_tooltip;
    std::string m_label;
    int m_register_number = UNSET;
    int m_location_field = UNSET;
    bool m_is_routing_element = false;
    uint32_t m_gid = 0xFFFFFFFFu;
};

class MSG_GEN_LOC_CONNECTION
{
public:
    MSG_GEN_LOC_CONNECTION(std::unique_ptr<MSG_GEN_LOC_NODE> src, std::unique_ptr<MSG_GEN_LOC_NODE> dst)
        : m_src(std::move(src)), m_dst(std::move(dst))
    {
    }
    MSG_GEN_LOC_NODE *get_src() const { return m_src.get(); }
    MSG_GEN_LOC_NODE *get_dst() const { return m_dst.get(); }
    void add_sub_connection(std::unique_ptr<MSG_GEN_LOC_CONNECTION> sub) { m_subs.push_back(std::move(sub)); }
    size_t get_number_of_sub_connections() const { return m_subs.size(); }
    const MSG_GEN_LOC_CONNECTION *get_sub_connection(size_t i) const { return m_subs[i].get(); }

    std::string to_tcl_string() const;
    // A readable dump for debug output.
    std::string dump() const;

private:
    std::unique_ptr<MSG_GEN_LOC_NODE> m_src;
    std::unique_ptr<MSG_GEN_LOC_NODE> m_dst;
    std::vector<std::unique_ptr<MSG_GEN_LOC_CONNECTION>> m_subs;
};

class MSG_GEN_LOC_PATH
{
public:
    enum CONSTRAINT_TYPES : int
    {
        SHORT_PATH = 1,
        CRITICAL_LONG_PATH = 2,
        LONG_PATH = 3,
        OTHER_PATH = 4,
    };

    void add_connection(std::unique_ptr<MSG_GEN_LOC_CONNECTION> c) { m_connections.push_back(std::move(c)); }
    size_t get_number_of_connections() const { return m_connections.size(); }
    MSG_GEN_LOC_CONNECTION *get_connection(size_t i) const { return m_connections[i].get(); }
    int get_constraint_type() const { return m_constraint_type; }
    void set_constraint_type(int type) { m_constraint_type = type; }

    std::string to_tcl_string() const;

private:
    std::vector<std::unique_ptr<MSG_GEN_LOC_CONNECTION>> m_connections;
    int m_constraint_type = OTHER_PATH;
};

class MSG_GEN_LOC_CRITICAL_CHAIN
{
public:
    void add_section(std::unique_ptr<MSG_GEN_LOC_PATH> path) { m_sections.push_back(std::move(path)); }
    size_t get_number_of_sections() const { return m_sections.size(); }
    const MSG_GEN_LOC_PATH *get_section(size_t i) const { return m_sections[i].get(); }

    std::string to_tcl_string() const;

private:
    std::vector<std::unique_ptr<MSG_GEN_LOC_PATH>> m_sections;
};
