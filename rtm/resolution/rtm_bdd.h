// BDD_ZBDD_MGR / BDD_ZBDD: a small reduced ordered binary decision diagram package.
//
// Nodes are hash-consed in the manager (one node per (variable, low, high) triple), so two
// diagrams of one manager are equal exactly when they denote the same function; operator== is
// therefore a pointer-free index compare. Variable 0 is the top of the order. Operations:
// constants, ithvar, !, &, |, ^ (apply with a memo table), restrict (cofactor) and the walk
// helpers variable / low_child / high_child. Nodes live as long as their manager.
//
//   BDD_ZBDD_MGR m(80, 20000, 1000, false, false);
//   BDD_ZBDD f = m.ithvar(0) & !m.ithvar(1);
//   BDD_ZBDD g = f.restrict(0, true);          // !x1
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class BDD_ZBDD_MGR;

class BDD_ZBDD
{
public:
    BDD_ZBDD() = default;
    BDD_ZBDD(BDD_ZBDD_MGR *mgr, uint32_t index) : m_mgr(mgr), m_index(index) {}

    BDD_ZBDD operator!() const;
    BDD_ZBDD operator&(const BDD_ZBDD &o) const;
    BDD_ZBDD operator|(const BDD_ZBDD &o) const;
    BDD_ZBDD operator^(const BDD_ZBDD &o) const;
    BDD_ZBDD &operator&=(const BDD_ZBDD &o) { return *this = *this & o; }
    BDD_ZBDD &operator|=(const BDD_ZBDD &o) { return *this = *this | o; }
    friend bool operator==(const BDD_ZBDD &a, const BDD_ZBDD &b) { return a.m_mgr == b.m_mgr && a.m_index == b.m_index; }
    friend bool operator!=(const BDD_ZBDD &a, const BDD_ZBDD &b) { return !(a == b); }

    bool is_const() const { return m_index < 2; }
    bool is_true() const { return m_index == 1; }
    bool is_false() const { return m_index == 0; }
    // Top variable of a non-constant diagram (-1 for a constant).
    int variable() const;
    BDD_ZBDD low_child() const;
    BDD_ZBDD high_child() const;
    // The cofactor with variable var fixed to value.
    BDD_ZBDD restrict(int var, bool value) const;
    // The value under a full assignment (bit v of the vector = variable v; missing = false).
    bool eval(const std::vector<bool> &assignment) const;
    // One satisfying assignment as "x0=1 x3=0 ..." (empty for true, "UNSAT" for false).
    std::string print_truth_assignment() const;

    BDD_ZBDD_MGR *get_mgr() const { return m_mgr; }
    uint32_t get_index() const { return m_index; }

private:
    BDD_ZBDD_MGR *m_mgr = nullptr;
    uint32_t m_index = 0;
};

class BDD_ZBDD_MGR
{
public:
    // num_vars and size are sizing hints; the other arguments are accepted for the caller's shape.
    BDD_ZBDD_MGR(int num_vars = 80, int size = 20000, int cache_ratio = 1000, bool reorder = false, bool verbose = false);
    BDD_ZBDD_MGR(const BDD_ZBDD_MGR &) = delete;
    BDD_ZBDD_MGR &operator=(const BDD_ZBDD_MGR &) = delete;

    BDD_ZBDD true_bdd() { return BDD_ZBDD(this, 1); }
    BDD_ZBDD false_bdd() { return BDD_ZBDD(this, 0); }
    BDD_ZBDD ithvar(int var);
    size_t node_count() const { return m_nodes.size(); }

private:
    friend class BDD_ZBDD;
    enum OP : uint32_t { OP_AND = 0, OP_OR = 1, OP_XOR = 2 };
    struct NODE
    {
        int var;
        uint32_t lo, hi;
    };
    uint32_t make_node(int var, uint32_t lo, uint32_t hi);
    uint32_t apply(OP op, uint32_t a, uint32_t b);
    uint32_t negate(uint32_t a);
    uint32_t restrict_rec(uint32_t a, int var, bool value, std::unordered_map<uint32_t, uint32_t> &memo);
    int top_var(uint32_t a) const { return a < 2 ? INT32_MAX : m_nodes[a].var; }

    std::vector<NODE> m_nodes; // 0 = false, 1 = true
    struct TRIPLE
    {
        int var;
        uint32_t lo, hi;
        bool operator==(const TRIPLE &o) const { return var == o.var && lo == o.lo && hi == o.hi; }
    };
    struct TRIPLE_HASH
    {
        size_t operator()(const TRIPLE &t) const
        {
            uint64_t h = uint64_t(uint32_t(t.var)) * 0x9E3779B97F4A7C15ull;
            h ^= (uint64_t(t.lo) << 32 | t.hi) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
            return size_t(h);
        }
    };
    std::unordered_map<TRIPLE, uint32_t, TRIPLE_HASH> m_unique; // (var, lo, hi) -> node
    std::unordered_map<uint64_t, uint32_t> m_apply_memo[3];
    std::unordered_map<uint32_t, uint32_t> m_not_memo;
};
