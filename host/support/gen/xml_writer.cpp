/*
 * Writes XML elements as indented lines, with the nesting depth kept per stream so that separate
 * writers on one stream line up. start writes the tag with the attributes added so far and, for an
 * element with children, raises the depth; end lowers it and writes the closing tag. Both must run
 * on the same thread, as the depths are per thread.
 */
#include "host/support/gen/xml_writer.h"

#include <map>

namespace {

// Open writers with children per stream: the indentation of the next element.
std::map<const std::ostream *, int> &open_depths()
{
    static thread_local std::map<const std::ostream *, int> depths;
    return depths;
}

} // namespace

XML_WRITER::XML_WRITER(std::string name, int element_type) : m_name(std::move(name)), m_type(element_type) {}

void XML_WRITER::add_attribute(const std::string &name, const std::string &value)
{
    m_attributes.emplace_back(name, value);
}

std::string XML_WRITER::escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

void XML_WRITER::start(std::ostream &os)
{
    int &depth = open_depths()[&os];
    // Kept so that end indents the closing tag like the opening one.
    m_depth = depth;
    os << std::string(static_cast<size_t>(m_depth) * 2, ' ') << '<' << m_name;
    for (const auto &[name, value] : m_attributes)
        os << ' ' << name << "=\"" << escape(value) << '"';
    if (m_type == ELEMENT_WITH_CHILDREN) {
        os << ">\n";
        ++depth;
    } else {
        os << "/>\n";
    }
    m_started = true;
}

void XML_WRITER::end(std::ostream &os)
{
    // An element without children was closed by start, and a second end writes nothing.
    if (!m_started || m_type != ELEMENT_WITH_CHILDREN)
        return;
    auto &depths = open_depths();
    auto it = depths.find(&os);
    // Dropping the entry with the outermost element keeps the map small.
    if (it != depths.end() && --it->second <= 0)
        depths.erase(it);
    os << std::string(static_cast<size_t>(m_depth) * 2, ' ') << "</" << m_name << ">\n";
    m_started = false;
}
