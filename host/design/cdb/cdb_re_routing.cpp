// The routing database view.
#include "host/design/cdb/cdb_re_routing.h"

#include <algorithm>
#include <unordered_set>

#include "host/support/msg/msg_internal_error.h"

// Keeps routing as trees of numbered elements and records which elements each input term and
// output term uses. Tree links are indices into one vector, and a removed element leaves its slot
// behind, so numbers stay stable. Stitch elements come in partnered pairs that join pieces of
// tree; the element-level walks step across them, while the raw links still show them. Input term
// lists share one pool and are addressed by start and size, so a view of a list lasts only until
// the pool next changes. The modifier methods at the end move or split routes using these lookups.
void CDB_RE_ROUTING::check_netlist() const
{
    if (!m_atom_netlist)
        MSG_INTERNAL_ERROR::report("m_atom_netlist", "CDB", __FILE__, __LINE__);
}

// The new element goes to the end of its parent's child list, so children keep the order in which
// they were added; last_child saves walking that list. A negative parent makes a root.
int CDB_RE_ROUTING::add_element(int type, int32_t value, int parent)
{
    int id = static_cast<int>(m_elements.size());
    ELEMENT e;
    e.type = type;
    e.value = value;
    e.parent = parent;
    m_elements.push_back(e);
    // m_stitch runs parallel to m_elements and must grow with it, as both are indexed by element
    // number.
    m_stitch.push_back(false);
    if (parent >= 0) {
        // Taken after the push_back, which may have moved the elements.
        ELEMENT &p = m_elements.at(parent);
        if (p.last_child >= 0)
            m_elements[p.last_child].next_sibling = id;
        else
            p.first_child = id;
        p.last_child = id;
    }
    return id;
}

// Goes by the element's type alone. On false, port is left as the caller passed it.
bool CDB_RE_ROUTING::get_element_logical_port(int e, CDB_ATOM_LOGICAL_PORT &port) const
{
    auto it = m_type_ports.find(get_element_type(e));
    if (it == m_type_ports.end())
        return false;
    port = it->second;
    return true;
}

void CDB_RE_ROUTING::make_stitch_pair(int a, int b)
{
    m_stitch.at(a) = true;
    m_stitch.at(b) = true;
    m_partners[a] = b;
    m_partners[b] = a;
}

int CDB_RE_ROUTING::get_stitch_partner(int e) const
{
    if (!is_stitch_element(e))
        return -1;
    // A type with a fixed offset finds its partner by arithmetic: offset 4 takes element 10 to 14.
    // Types without one, or marked PARTNER_BY_MAP, use the pairs recorded by make_stitch_pair().
    auto off = m_type_offsets.find(get_element_type(e));
    if (off != m_type_offsets.end() && off->second != PARTNER_BY_MAP)
        return e + off->second;
    auto it = m_partners.find(e);
    return it == m_partners.end() ? -1 : it->second;
}

// The span must not point into m_list_pool, since compaction or growth here would move the data
// under it.
CDB_RE_ROUTING::LIST_REF CDB_RE_ROUTING::append_list(std::span<const int> elements)
{
    // Compacts only when the waste is both large and more than half the pool: 5000 unused of 9000
    // triggers it, 5000 of 12000 does not.
    if (m_pool_unused > 4096 && m_pool_unused * 2 > m_list_pool.size())
        compact_lists();
    const size_t need = m_list_pool.size() + elements.size();
    // Grows by an eighth plus 1024 entries, so a full capacity of 8000 becomes 10024 for a small
    // list, which keeps spare memory low on big designs.
    if (need > m_list_pool.capacity())
        m_list_pool.reserve(std::max<size_t>(need, m_list_pool.capacity() + m_list_pool.capacity() / 8 + 1024));
    if (need > UINT32_MAX)
        MSG_INTERNAL_ERROR::report("m_list_pool", "CDB", __FILE__, __LINE__);
    LIST_REF ref{static_cast<uint32_t>(m_list_pool.size()), static_cast<uint32_t>(elements.size())};
    m_list_pool.insert(m_list_pool.end(), elements.begin(), elements.end());
    return ref;
}

// Copies the lists still in the map into a new pool and rewrites each start. Sizes and contents
// stay the same, but earlier views of the old pool dangle.
void CDB_RE_ROUTING::compact_lists()
{
    std::vector<int> pool;
    pool.reserve(m_list_pool.size() - m_pool_unused);
    for (auto &[t, ref] : m_iterm_lists) {
        const uint32_t start = static_cast<uint32_t>(pool.size());
        pool.insert(pool.end(), m_list_pool.begin() + ref.start, m_list_pool.begin() + ref.start + ref.size);
        ref.start = start;
    }
    m_list_pool = std::move(pool);
    m_pool_unused = 0;
}

void CDB_RE_ROUTING::set_iterm_elements(const CDB_ATOM_ITERM *t, const std::vector<int> &elements)
{
    check_netlist();
    auto it = m_iterm_lists.find(t);
    if (it != m_iterm_lists.end() && it->second.size >= elements.size()) {
        // Room enough where the old list lies.
        std::copy(elements.begin(), elements.end(), m_list_pool.begin() + it->second.start);
        // Replacing five elements by three leaves two pool entries unused.
        m_pool_unused += it->second.size - elements.size();
        it->second.size = static_cast<uint32_t>(elements.size());
        return;
    }
    if (it != m_iterm_lists.end())
        m_pool_unused += it->second.size;
    const LIST_REF ref = append_list(elements);
    m_iterm_lists[t] = ref;
}

// No entry gives nullopt, while a term stored with an empty list gives an empty view.
std::optional<CDB_RE_ROUTING::ELEMENT_LIST> CDB_RE_ROUTING::get_iterm_elements(const CDB_ATOM_ITERM *t) const
{
    check_netlist();
    auto it = m_iterm_lists.find(t);
    if (it == m_iterm_lists.end())
        return std::nullopt;
    return ELEMENT_LIST(m_list_pool.data() + it->second.start, it->second.size);
}

void CDB_RE_ROUTING::set_oterm_source_element(const CDB_ATOM_OTERM *t, int e)
{
    check_netlist();
    m_oterm_source[t] = e;
}

void CDB_RE_ROUTING::insert_sink(const CDB_ATOM_ITERM *t, int e)
{
    check_netlist();
    // The old list is copied out before set_iterm_elements() runs, because the view points into
    // the pool that call may move. The new element goes in front, where get_sink_element() looks
    // for the sink end.
    std::vector<int> list{e};
    if (const std::optional<ELEMENT_LIST> old = get_iterm_elements(t))
        list.insert(list.end(), old->begin(), old->end());
    set_iterm_elements(t, list);
}

// Removes root, its descendants, and whatever hangs below the stitch partners met on the way.
// Returns the number of elements removed, or 0 for a number out of range or already removed.
size_t CDB_RE_ROUTING::remove_tree(int root)
{
    if (root < 0 || static_cast<size_t>(root) >= m_elements.size() || m_elements[root].type == -1)
        return 0;
    // Detach root from its parent's list of children.
    if (const int p = m_elements[root].parent; p >= 0) {
        ELEMENT &parent = m_elements[p];
        int prev = -1;
        for (int c = parent.first_child; c >= 0; prev = c, c = m_elements[c].next_sibling)
            if (c == root) {
                (prev < 0 ? parent.first_child : m_elements[prev].next_sibling) = m_elements[c].next_sibling;
                // Without this, the next add_element() under the parent would link its child
                // behind a removed element.
                if (parent.last_child == root)
                    parent.last_child = prev;
                break;
            }
    }
    std::unordered_set<int> removed;
    std::vector<int> stack{root};
    while (!stack.empty()) {
        const int e = stack.back();
        stack.pop_back();
        // Partners name each other, so the walk would go back and forth forever without this
        // check.
        if (!removed.insert(e).second)
            continue;
        for (int c = m_elements[e].first_child; c >= 0; c = m_elements[c].next_sibling)
            stack.push_back(c);
        if (m_stitch[e])
            if (const int q = get_stitch_partner(e); q >= 0)
                stack.push_back(q);
    }
    for (const int e : removed) {
        m_partners.erase(e);
        // Type -1 marks the slot as removed. Erasing waits until the walk is done, because the
        // walk still reads the child links and partners.
        m_elements[e] = ELEMENT{-1, -1};
        m_stitch[e] = false;
    }
    std::erase_if(m_iterm_lists, [&](const auto &kv) {
        // A list is judged by its front element, the sink end of the route. Empty lists have no
        // front and are kept.
        if (kv.second.size == 0 || !removed.count(m_list_pool[kv.second.start]))
            return false;
        m_pool_unused += kv.second.size;
        return true;
    });
    std::erase_if(m_oterm_source, [&](const auto &kv) { return removed.count(kv.second) > 0; });
    return removed.size();
}

void CDB_RE_ROUTING::erase_iterm(const CDB_ATOM_ITERM *t)
{
    const auto it = m_iterm_lists.find(t);
    if (it == m_iterm_lists.end())
        return;
    m_pool_unused += it->second.size;
    m_iterm_lists.erase(it);
}

int CDB_RE_ROUTING::get_sink_element(const CDB_ATOM_ITERM *t) const
{
    return t ? get_sink_element_of_port(t, t->get_logical_port()) : -1;
}

// The front of the list counts only if it is not a stitch and its type maps to exactly the asked
// port and literal index; otherwise the answer is -1.
int CDB_RE_ROUTING::get_sink_element_of_port(const CDB_ATOM_ITERM *t, const CDB_ATOM_LOGICAL_PORT &port) const
{
    const std::optional<ELEMENT_LIST> list = get_iterm_elements(t);
    if (!list || list->empty())
        return -1;
    int first = list->front();
    if (is_stitch_element(first))
        return -1;
    CDB_ATOM_LOGICAL_PORT p;
    if (!get_element_logical_port(first, p) || !(p.port_type == port.port_type && p.literal_index == port.literal_index))
        return -1;
    return first;
}

int CDB_RE_ROUTING::get_source_element(const CDB_ATOM_OTERM *t, const CDB_ATOM_LOGICAL_PORT &port) const
{
    check_netlist();
    auto it = m_oterm_source.find(t);
    if (it == m_oterm_source.end() || it->second < 0 || is_stitch_element(it->second))
        return -1;
    CDB_ATOM_LOGICAL_PORT p;
    if (!get_element_logical_port(it->second, p) || !(p.port_type == port.port_type && p.literal_index == port.literal_index))
        return -1;
    return it->second;
}

int CDB_RE_ROUTING::get_source_element(const CDB_ATOM_OTERM *t) const
{
    return t ? get_source_element(t, t->get_logical_port()) : -1;
}

// Steps over a stitch parent: if the parent is stitch 4, its partner is 9 and 9 hangs under 2, the
// result is 2. A stitch without a partner gives -1.
int CDB_RE_ROUTING::get_parent_element(int e) const
{
    int p = m_elements.at(e).parent;
    if (p >= 0 && is_stitch_element(p)) {
        int q = get_stitch_partner(p);
        return q >= 0 ? m_elements.at(q).parent : -1;
    }
    return p;
}

int CDB_RE_ROUTING::get_first_child_element(int e) const
{
    int c = m_elements.at(e).first_child;
    if (c >= 0 && is_stitch_element(c)) {
        int q = get_stitch_partner(c);
        return q >= 0 ? m_elements.at(q).first_child : -1;
    }
    return c;
}

int CDB_RE_ROUTING::get_next_sibling_element(int e) const
{
    int s = m_elements.at(e).next_sibling;
    if (s < 0) {
        // At the end of a child list the walk goes on only if the parent is a stitch, because
        // these children then stand in for that stitch in its partner's list. If the parent is 9
        // with partner 4, the next candidates are the siblings after 4; a stitch among them is
        // replaced by the first child of its own partner.
        int p = m_elements.at(e).parent;
        if (p < 0 || !is_stitch_element(p))
            return -1;
        int q = get_stitch_partner(p);
        for (int t = q >= 0 ? m_elements.at(q).next_sibling : -1; t >= 0; t = m_elements.at(t).next_sibling) {
            if (!is_stitch_element(t))
                return t;
            int r = get_stitch_partner(t);
            if (r != p)
                return r >= 0 ? m_elements.at(r).first_child : -1;
        }
        return -1;
    }
    if (!is_stitch_element(s))
        return s;
    if (m_elements.at(s).parent >= 0) {
        int q = get_stitch_partner(s);
        return q >= 0 ? m_elements.at(q).first_child : -1;
    }
    for (int t = s; t >= 0; t = m_elements.at(t).next_sibling)
        if (!is_stitch_element(t))
            return t;
    return -1;
}

// Counts children as seen across stitches, whereas get_num_children() counts the raw links,
// stitches included.
int CDB_RE_ROUTING::get_num_child_elements(int e) const
{
    int n = 0;
    for (int c = get_first_child_element(e); c >= 0; c = get_next_sibling_element(c))
        ++n;
    return n;
}

int CDB_RE_ROUTING::get_last_child_element(int e) const
{
    int last = -1;
    for (int c = get_first_child_element(e); c >= 0; c = get_next_sibling_element(c))
        last = c;
    return last;
}

int CDB_RE_ROUTING::get_num_children(int e) const
{
    int n = 0;
    for (int c = m_elements.at(e).first_child; c >= 0; c = m_elements.at(c).next_sibling)
        ++n;
    return n;
}

bool CDB_RE_ROUTING_MODIFIER::replace_source(const CDB_ATOM_OTERM *old_source, const CDB_ATOM_OTERM *new_source)
{
    if (!m_routing || !old_source || !new_source)
        return false;
    int e = m_routing->get_source_element(old_source);
    if (e < 0)
        return false;
    // Erasing before setting keeps the entry when both terms are the same.
    m_routing->erase_oterm(old_source);
    m_routing->set_oterm_source_element(new_source, e);
    return true;
}

bool CDB_RE_ROUTING_MODIFIER::split_at_routing_register(const CDB_ATOM_NODE *reg, int e)
{
    if (!m_routing || !reg || e < 0 || static_cast<size_t>(e) >= m_routing->num_elements())
        return false;
    const CDB_ATOM_OTERM *q = reg->get_output_term_by_type(DB_OPORT_REG_OUT);
    const CDB_ATOM_ITERM *d = reg->get_input_term_by_type(DB_IPORT_D);
    // Both terms are checked before anything is written, so a false result leaves the routing
    // unchanged.
    if (!q || !d)
        return false;
    // The path runs from e up to the root, so e is at the front as the sink end of D's list. Steps
    // by get_parent_element() leave the stitches out. Q then starts from the same element e, where
    // the route is split.
    std::vector<int> path;
    for (int x = e; x >= 0; x = m_routing->get_parent_element(x))
        path.push_back(x);
    m_routing->set_iterm_elements(d, std::move(path));
    m_routing->set_oterm_source_element(q, e);
    return true;
}
