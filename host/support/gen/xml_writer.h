// A small streaming XML writer: one XML_WRITER per element, made with its name and element type
// (XML_WRITER::ELEMENT_WITH_CHILDREN or XML_WRITER::EMPTY_ELEMENT), given its attributes in order,
// then written with start() and, after its children, end(). Attribute values are escaped; an empty
// element closes itself in start() and end() writes nothing. Children are indented by two blanks
// per level of the writer objects that are open on the same stream.
// Used by the engine's XML netlist dump.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

class XML_WRITER
{
public:
    static constexpr int EMPTY_ELEMENT = 0;
    static constexpr int ELEMENT_WITH_CHILDREN = 2;

    XML_WRITER(std::string name, int element_type);
    void add_attribute(const std::string &name, const std::string &value);
    void start(std::ostream &os);
    void end(std::ostream &os);

    // Escapes &, <, >, " and ' for an attribute value or text.
    static std::string escape(const std::string &text);

private:
    std::string m_name;
    int m_type;
    int m_depth = 0;
    bool m_started = false;
    std::vector<std::pair<std::string, std::string>> m_attributes;
};
