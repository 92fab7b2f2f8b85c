// Reduced ordered BDDs with hash-consed nodes (see rtm_bdd.h).
#include "resolution/rtm_bdd.h"

#include <climits>

#include "core/rtm_assert.h"

namespace {
// The cast comes before the shift, because shifting a 32-bit value by 32 is undefined. Distinct
// pairs give distinct keys: (2, 5) becomes 0x200000005.
uint64_t pair_key(uint32_t a, uint32_t b) { return (uint64_t(a) << 32) | b; }
} // namespace

BDD_ZBDD_MGR::BDD_ZBDD_MGR(int num_vars, int size, int cache_ratio, bool reorder, bool verbose)
{
    (void)num_vars;
    (void)cache_ratio;
    (void)reorder;
    (void)verbose;
    m_nodes.reserve(size > 2 ? size_t(size) : 2);
    // The order of these two pushes matters, as index 0 is false and 1 is true throughout. INT_MAX
    // places the constants below every variable.
    m_nodes.push_back({INT_MAX, 0, 0});
    m_nodes.push_back({INT_MAX, 1, 1});
}

uint32_t BDD_ZBDD_MGR::make_node(int var, uint32_t lo, uint32_t hi)
{
    // Both branches agree, so the variable has no influence and no node is made. Together with the
    // lookup below, this keeps diagrams reduced and makes equal functions share one index.
    if (lo == hi)
        return lo;
    const TRIPLE key{var, lo, hi};
    auto found = m_unique.find(key);
    if (found != m_unique.end())
        return found->second;
    RTM_ASSERT(m_nodes.size() < UINT32_MAX);
    const uint32_t id = uint32_t(m_nodes.size());
    m_nodes.push_back({var, lo, hi});
    m_unique.emplace(key, id);
    return id;
}

uint32_t BDD_ZBDD_MGR::apply(OP op, uint32_t a, uint32_t b)
{
    switch (op) {
    case OP_AND:
        // These shortcuts end the recursion. Past the switch both operands are non-constant and
        // different.
        if (a == 0 || b == 0) return 0;
        if (a == 1) return b;
        if (b == 1 || a == b) return a;
        break;
    case OP_OR:
        if (a == 1 || b == 1) return 1;
        if (a == 0) return b;
        if (b == 0 || a == b) return a;
        break;
    case OP_XOR:
        if (a == b) return 0;
        if (a == 0) return b;
        if (b == 0) return a;
        if (a == 1) return negate(b);
        if (b == 1) return negate(a);
        break;
    }
    // Ordering the operands lets f & g and g & f share one memo entry.
    if (a > b)
        std::swap(a, b); // all three operations commute
    const uint64_t key = pair_key(a, b);
    auto found = m_apply_memo[op].find(key);
    if (found != m_apply_memo[op].end())
        return found->second;
    // Splits on the variable nearer the top. For x0 = node 2 and x1 = node 3, AND splits on 0: the
    // low side is apply(0, 3) = 0, the high side apply(1, 3) = 3, giving node (0, 0, 3).
    const int va = top_var(a), vb = top_var(b);
    const int v = va < vb ? va : vb;
    // An operand that does not start with v does not depend on it, so it serves unchanged as both
    // halves.
    const uint32_t a0 = va == v ? m_nodes[a].lo : a, a1 = va == v ? m_nodes[a].hi : a;
    const uint32_t b0 = vb == v ? m_nodes[b].lo : b, b1 = vb == v ? m_nodes[b].hi : b;
    const uint32_t lo = apply(op, a0, b0);
    const uint32_t hi = apply(op, a1, b1);
    const uint32_t r = make_node(v, lo, hi);
    m_apply_memo[op].emplace(key, r);
    return r;
}

uint32_t BDD_ZBDD_MGR::negate(uint32_t a)
{
    if (a < 2)
        return 1 - a;
    auto found = m_not_memo.find(a);
    if (found != m_not_memo.end())
        return found->second;
    // Copied, not referenced: the recursive calls can add nodes, and a growing vector would leave
    // a reference dangling.
    const NODE n = m_nodes[a];
    const uint32_t lo = negate(n.lo);
    const uint32_t hi = negate(n.hi);
    const uint32_t r = make_node(n.var, lo, hi);
    m_not_memo.emplace(a, r);
    return r;
}

uint32_t BDD_ZBDD_MGR::restrict_rec(uint32_t a, int var, bool value, std::unordered_map<uint32_t, uint32_t> &memo)
{
    // Variables increase downwards, so a top variable beyond var means var cannot occur below.
    if (a < 2 || m_nodes[a].var > var)
        return a;
    const NODE n = m_nodes[a];
    // The child needs no further work, since a variable appears at most once on a path.
    if (n.var == var)
        return value ? n.hi : n.lo;
    auto found = memo.find(a);
    if (found != memo.end())
        return found->second;
    const uint32_t lo = restrict_rec(n.lo, var, value, memo);
    const uint32_t hi = restrict_rec(n.hi, var, value, memo);
    const uint32_t r = make_node(n.var, lo, hi);
    memo.emplace(a, r);
    return r;
}

BDD_ZBDD BDD_ZBDD_MGR::ithvar(int var)
{
    RTM_ASSERT(var >= 0);
    // Asking for the same variable again returns the same index through the unique table.
    return BDD_ZBDD(this, make_node(var, 0, 1));
}

BDD_ZBDD BDD_ZBDD::operator!() const
{
    RTM_ASSERT(m_mgr);
    return BDD_ZBDD(m_mgr, m_mgr->negate(m_index));
}

BDD_ZBDD BDD_ZBDD::operator&(const BDD_ZBDD &o) const
{
    // Indices have meaning only within their own manager, so mixing managers is refused.
    RTM_ASSERT(m_mgr && m_mgr == o.m_mgr);
    return BDD_ZBDD(m_mgr, m_mgr->apply(BDD_ZBDD_MGR::OP_AND, m_index, o.m_index));
}

BDD_ZBDD BDD_ZBDD::operator|(const BDD_ZBDD &o) const
{
    RTM_ASSERT(m_mgr && m_mgr == o.m_mgr);
    return BDD_ZBDD(m_mgr, m_mgr->apply(BDD_ZBDD_MGR::OP_OR, m_index, o.m_index));
}

BDD_ZBDD BDD_ZBDD::operator^(const BDD_ZBDD &o) const
{
    RTM_ASSERT(m_mgr && m_mgr == o.m_mgr);
    return BDD_ZBDD(m_mgr, m_mgr->apply(BDD_ZBDD_MGR::OP_XOR, m_index, o.m_index));
}

int BDD_ZBDD::variable() const
{
    RTM_ASSERT(m_mgr);
    return is_const() ? -1 : m_mgr->m_nodes[m_index].var;
}

BDD_ZBDD BDD_ZBDD::low_child() const
{
    RTM_ASSERT(m_mgr && !is_const());
    return BDD_ZBDD(m_mgr, m_mgr->m_nodes[m_index].lo);
}

BDD_ZBDD BDD_ZBDD::high_child() const
{
    RTM_ASSERT(m_mgr && !is_const());
    return BDD_ZBDD(m_mgr, m_mgr->m_nodes[m_index].hi);
}

BDD_ZBDD BDD_ZBDD::restrict(int var, bool value) const
{
    RTM_ASSERT(m_mgr);
    // The memo lives for one call because its results depend on var and value.
    std::unordered_map<uint32_t, uint32_t> memo;
    return BDD_ZBDD(m_mgr, m_mgr->restrict_rec(m_index, var, value, memo));
}

bool BDD_ZBDD::eval(const std::vector<bool> &assignment) const
{
    RTM_ASSERT(m_mgr);
    uint32_t a = m_index;
    while (a >= 2) {
        const BDD_ZBDD_MGR::NODE &n = m_mgr->m_nodes[a];
        // A variable beyond the end of the vector counts as false.
        const bool v = size_t(n.var) < assignment.size() && assignment[size_t(n.var)];
        a = v ? n.hi : n.lo;
    }
    return a == 1;
}

std::string BDD_ZBDD::print_truth_assignment() const
{
    RTM_ASSERT(m_mgr);
    if (m_index == 0)
        return "UNSAT";
    std::string out;
    uint32_t a = m_index;
    while (a >= 2) {
        const BDD_ZBDD_MGR::NODE &n = m_mgr->m_nodes[a];
        // The low branch is taken unless it is constant false. In a reduced diagram any other node
        // can be satisfied, so the walk ends at true without backtracking. For x0 & !x1 the result
        // is "x0=1 x1=0"; variables not on the path are left out, as either value works.
        const bool take_hi = n.lo == 0;
        if (!out.empty())
            out += ' ';
        out += "x" + std::to_string(n.var) + (take_hi ? "=1" : "=0");
        a = take_hi ? n.hi : n.lo;
    }
    return out;
}
