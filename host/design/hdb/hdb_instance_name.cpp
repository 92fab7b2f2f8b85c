// Hierarchical instance names: interning, paths, bus members, synthesized names.
#include "host/design/hdb/hdb_instance_name.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_map>

#include "host/support/gen/gen_reserve.h"
#include "host/support/msg/msg_internal_error.h"

namespace {

// Keeps trees of interned names and reads bus indices out of unit names. The static registry owns
// the roots and finds a name by using its guid as an index, while a name owns its children.
// get_or_create_path splits a path and goes down through get_or_create_child, which takes the
// registry lock to build and link a missing node. The constructor hands out the guid and fills the
// bus fields, from which get_group, get_members and get_dimension work among the siblings under
// the same parent.
struct NAME_REGISTRY
{
    std::mutex lock;
    uint64_t next_guid = 1;
    std::vector<std::unique_ptr<HDB_INSTANCE_NAME>> roots;
    std::vector<HDB_INSTANCE_NAME *> by_guid{nullptr}; // by guid (guids count up from 1)
};

NAME_REGISTRY &registry()
{
    static NAME_REGISTRY r;
    return r;
}

// Splits "data[3][4]" into "data" and {3, 4}; a unit without a trailing index is no member.
void parse_bus(const std::string &unit, std::string &group, std::vector<int> &indices)
{
    indices.clear();
    group.clear();
    size_t end = unit.size();
    std::vector<int> rev;
    // Indices are read from the right, so rev holds them backwards: for "data[3][4]" it becomes
    // {4, 3} while end moves from 10 to 7 and then 4. A part that is no number ends the loop but
    // keeps what was read, so "a[x][4]" gives the group "a[x]" with {4}.
    while (end > 0 && unit[end - 1] == ']') {
        size_t open = unit.rfind('[', end - 1);
        if (open == std::string::npos || open + 1 >= end - 1)
            break;
        int v = 0;
        bool ok = true;
        for (size_t i = open + 1; i < end - 1; ++i) {
            // The bound is tested before the digit is added: v is at most 100000000 here, so v *
            // 10 + 9 is at most 1000000009 and fits an int.
            if (unit[i] < '0' || unit[i] > '9' || v > 100000000) {
                ok = false;
                break;
            }
            v = v * 10 + (unit[i] - '0');
        }
        if (!ok)
            break;
        rev.push_back(v);
        end = open;
    }
    if (rev.empty() || end == 0)
        return;
    group = unit.substr(0, end);
    indices.assign(rev.rbegin(), rev.rend());
}

} // namespace

// The caller holds the registry lock. It is not taken here because a std::mutex cannot be locked
// twice by the same thread.
HDB_INSTANCE_NAME::HDB_INSTANCE_NAME(HDB_INSTANCE_NAME *parent, std::string unit)
    : m_parent(parent), m_unit(std::move(unit)), m_depth(parent ? parent->m_depth + 1 : 0)
{
    auto &r = registry();
    // Taking a guid and appending to by_guid must stay paired: by_guid starts with one null entry,
    // so the first name gets guid 1 and lands at index 1.
    m_guid.value = r.next_guid++;
    r.by_guid.push_back(this);
    if (parent) {
        std::string group;
        std::vector<int> indices;
        parse_bus(m_unit, group, indices);
        if (!indices.empty()) {
            extra().bus_group = std::move(group);
            extra().bus_indices = std::move(indices);
        }
    }
}

const HDB_INSTANCE_NAME::EXTRA &HDB_INSTANCE_NAME::no_extra()
{
    static const EXTRA none;
    return none;
}

HDB_INSTANCE_NAME::~HDB_INSTANCE_NAME() = default;

HDB_INSTANCE_NAME *HDB_INSTANCE_NAME::create_root(const std::string &design_name)
{
    auto &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.roots.emplace_back(new HDB_INSTANCE_NAME(nullptr, design_name));
    return r.roots.back().get();
}

HDB_INSTANCE_NAME *HDB_INSTANCE_NAME::find_by_guid(HDB_NAME_GUID guid)
{
    auto &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return guid.value < r.by_guid.size() ? r.by_guid[guid.value] : nullptr;
}

HDB_INSTANCE_NAME *HDB_INSTANCE_NAME::find_child(const std::string &unit_name) const
{
    if (!m_children)
        return nullptr;
    auto it = m_children->find(std::string_view(unit_name));
    return it == m_children->end() ? nullptr : it->second.get();
}

void HDB_INSTANCE_NAME::reserve_children(size_t n)
{
    if (!m_children)
        m_children = std::make_unique<std::unordered_map<std::string_view, std::unique_ptr<HDB_INSTANCE_NAME>>>();
    gen_reserve_more(*m_children, n);
    gen_reserve_more(m_children_in_order, n);
}

HDB_INSTANCE_NAME *HDB_INSTANCE_NAME::get_or_create_child(const std::string &unit_name)
{
    if (auto *c = find_child(unit_name))
        return c;
    auto &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto *c = new HDB_INSTANCE_NAME(this, unit_name);
    if (!m_children)
        m_children = std::make_unique<std::unordered_map<std::string_view, std::unique_ptr<HDB_INSTANCE_NAME>>>();
    // The key views the node's own m_unit, not the argument, which may be gone after the call.
    // m_unit must stay unchanged while the child is in the map.
    m_children->emplace(std::string_view(c->m_unit), std::unique_ptr<HDB_INSTANCE_NAME>(c));
    m_children_in_order.push_back(c);
    return c;
}

HDB_INSTANCE_NAME *HDB_INSTANCE_NAME::get_or_create_path(const std::string &path)
{
    HDB_INSTANCE_NAME *cur = this;
    std::string unit;
    // Runs one step past the end so that the last unit is handled like the others. Empty units are
    // skipped: "a||b" leads to the same name as "a|b", and an empty path returns this name.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == SEPARATOR) {
            if (!unit.empty())
                cur = cur->get_or_create_child(unit);
            unit.clear();
        } else if (path[i] == '\\' && i + 1 < path.size()) {
            // The backslash stays in the unit and the next character is taken literally, so
            // "a\|b|c" has two units, "a\|b" and "c".
            unit += path[i];
            unit += path[++i];
        } else {
            unit += path[i];
        }
    }
    return cur;
}

HDB_INSTANCE_NAME *HDB_INSTANCE_NAME::create_synthesized_name(const std::string &ext, bool as_child, bool make_unique,
                                                              bool *is_new)
{
    HDB_INSTANCE_NAME *parent = as_child ? this : m_parent;
    if (!parent)
        MSG_INTERNAL_ERROR::report("parent != nullptr", "HDB", __FILE__, __LINE__);
    std::string base = as_child ? ext : m_unit + ext;
    std::string unit = base;
    if (make_unique) {
        for (int n = 1; parent->find_child(unit); ++n)
            unit = base + "~" + std::to_string(n);
    }
    // Has to be asked before the child is made. A name that already existed keeps its flags and is
    // not marked as synthesized.
    bool existed = parent->find_child(unit) != nullptr;
    HDB_INSTANCE_NAME *name = parent->get_or_create_child(unit);
    if (!existed)
        name->set_flag(FLAG_SYNTHESIZED);
    if (is_new)
        *is_new = !existed;
    return name;
}

HDB_INSTANCE_NAME *HDB_INSTANCE_NAME::get_root_iname() const
{
    const HDB_INSTANCE_NAME *n = this;
    while (n->m_parent)
        n = n->m_parent;
    return const_cast<HDB_INSTANCE_NAME *>(n);
}

std::string HDB_INSTANCE_NAME::get_string_hpath() const
{
    std::vector<const HDB_INSTANCE_NAME *> levels;
    for (const HDB_INSTANCE_NAME *n = this; n && n->m_parent; n = n->m_parent)
        levels.push_back(n);
    std::string out;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (!out.empty())
            out += SEPARATOR;
        out += (*it)->m_unit;
    }
    return out;
}

std::string HDB_INSTANCE_NAME::get_short_hpath(int format) const
{
    if (format == 2)
        return m_unit;
    return get_string_hpath();
}

std::vector<HDB_INSTANCE_NAME *> HDB_INSTANCE_NAME::get_bus_members(const std::string &group) const
{
    std::vector<HDB_INSTANCE_NAME *> out;
    for (auto *c : m_children_in_order)
        if (c->is_bus_member() && c->get_bus_group_name() == group)
            out.push_back(c);
    // Index lists compare as numbers, element by element, so "d[9]" comes before "d[10]" and
    // "d[2]" before "d[2][7]".
    std::stable_sort(out.begin(), out.end(), [](const HDB_INSTANCE_NAME *a, const HDB_INSTANCE_NAME *b) {
        return a->get_bus_indices() < b->get_bus_indices();
    });
    return out;
}

std::string HDB_INSTANCE_NAME::get_hierarchy_path() const
{
    std::string root = get_root_iname()->m_unit;
    std::string rest = get_string_hpath();
    if (root.empty())
        return rest;
    return rest.empty() ? root : root + SEPARATOR + rest;
}

HDB_INSTANCE_NAME *HDB_INSTANCE_NAME::get_group()
{
    if (!is_bus_member() || !m_parent)
        return nullptr;
    // The group drops the last index.
    std::string unit = get_bus_group_name();
    for (size_t i = 0; i + 1 < get_bus_indices().size(); ++i)
        unit += "[" + std::to_string(get_bus_indices()[i]) + "]";
    // Makes the group as a sibling when it is absent, so this call can grow the parent's child
    // list and must not run inside a loop over that list.
    return m_parent->get_or_create_child(unit);
}

std::vector<HDB_INSTANCE_NAME *> HDB_INSTANCE_NAME::get_members() const
{
    std::vector<HDB_INSTANCE_NAME *> out;
    if (!m_parent)
        return out;
    const std::string prefix = m_unit + "[";
    for (auto *c : m_parent->m_children_in_order) {
        if (!c->is_bus_member() || c->m_unit.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A direct member has exactly one index more than this name.
        size_t mine = is_bus_member() ? get_bus_indices().size() : 0;
        // The group name is compared too, because the prefix test alone lets "a[x][4]" through for
        // "a", although its group is "a[x]".
        if (c->get_bus_indices().size() == mine + 1 && c->get_bus_group_name() == (is_bus_member() ? get_bus_group_name() : m_unit))
            out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](const HDB_INSTANCE_NAME *a, const HDB_INSTANCE_NAME *b) {
        return a->get_bus_indices() < b->get_bus_indices();
    });
    return out;
}

std::pair<int, int> HDB_INSTANCE_NAME::get_dimension(int d) const
{
    if (!m_parent || d < 0)
        return {0, 0};
    std::string group = is_bus_member() ? get_bus_group_name() : m_unit;
    // The indices this name already fixes; d counts from the one after them. With "mem[2][7]" and
    // "mem[0][3]", "mem" gives {2, 0} for d = 0 and {7, 3} for d = 1, while "mem[2]" gives {7, 7}
    // for d = 0.
    size_t fixed = is_bus_member() ? get_bus_indices().size() : 0;
    int hi = INT_MIN, lo = INT_MAX;
    for (auto *c : m_parent->m_children_in_order) {
        if (!c->is_bus_member() || c->get_bus_group_name() != group || c->get_bus_indices().size() <= fixed + d)
            continue;
        // Keeps the members that start with this name's own indices. The size test above must come
        // first, since std::equal reads as many elements from the member as this name has.
        if (!std::equal(get_bus_indices().begin(), get_bus_indices().end(), c->get_bus_indices().begin()))
            continue;
        int v = c->get_bus_indices()[fixed + d];
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    if (hi == INT_MIN)
        return {0, 0};
    return {hi, lo};
}
