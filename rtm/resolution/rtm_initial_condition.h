// Power-up evaluation of atom logic.
//
// RTM_INIT_COND_VISITOR<T> walks backward from an atom output term through LUT cells, logic
// modules and register data paths to output terms whose values are known, and computes the
// start term's value over T: bool (forward register moves: known register values give the new
// register's value) or BDD_ZBDD (backward moves: each new register is a free variable and the
// result is the old register's value as a function of them).
//
//   RTM_INIT_COND_VISITOR<bool> v;
//   RTM_OTERM_VALUE_MAP<bool> known{{q_of_reg, true}}, out;
//   v.compute_oterm_values({{lut_out, false}}, known, out);
//
// Every value map is ordered by rtm_oterm_less (atom id, output usage, literal index), so that
// walks over the maps never depend on pointer values. Limits per computation: the recursion
// depth (RTM_INITIAL_CONDITION_MAX_REC_DEPTH) and the number of logic atoms evaluated
// (RTM_INITIAL_CONDITION_MAX_LOGIC_COUNT); exceeding them, a combinational loop, or an atom the
// walk cannot evaluate fails the computation softly (false).
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "resolution/rtm_bdd.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// Strict weak order of output terms by (atom id, output usage, literal index). Null terms or
// terms without an atom, and two distinct terms with equal keys, are internal errors.
bool rtm_oterm_less(const CDB_ATOM_OTERM *a, const CDB_ATOM_OTERM *b);

struct RTM_OTERM_LESS
{
    bool operator()(const CDB_ATOM_OTERM *a, const CDB_ATOM_OTERM *b) const { return rtm_oterm_less(a, b); }
};

template <class T>
using RTM_OTERM_VALUE_MAP = std::map<CDB_ATOM_OTERM *, T, RTM_OTERM_LESS>;

// Start terms with their skip_cache_once flag (compute the term through its own logic even
// when the known values hold it).
using RTM_OTERM_START_LIST = std::vector<std::pair<CDB_ATOM_OTERM *, bool>>;

// Host port codes of the logic module.
enum RTM_LM_PORT : int {
    RTM_LM_IPORT_S1 = 3671,
    RTM_LM_IPORT_D1 = 3673,
    RTM_LM_IPORT_A0 = 3674,
    RTM_LM_IPORT_S0 = 3675,
    RTM_LM_IPORT_B1 = 3676,
    RTM_LM_IPORT_B0 = 3677,
    RTM_LM_IPORT_D0 = 3678,
    RTM_LM_IPORT_A1 = 3679,
    RTM_LM_IPORT_C0 = 3680,
    RTM_LM_IPORT_C1 = 3681,
    RTM_LM_OPORT_COUT = 0,
    RTM_LM_OPORT_SUM0 = 4871,
    RTM_LM_OPORT_MUX1 = 4873,
    RTM_LM_OPORT_MUX01 = 4874,
    RTM_LM_OPORT_SUM1 = 4875,
    RTM_LM_OPORT_MUX0 = 4876,
};

template <class T>
class RTM_INIT_COND_VISITOR
{
public:
    RTM_INIT_COND_VISITOR() = default;

    virtual T get_true();
    virtual T get_false();
    virtual bool is_true(const T &v);
    virtual bool is_false(const T &v);

    // Evaluates every start term into result (one entry per distinct term). On failure the
    // result map is emptied and false returned.
    bool compute_oterm_values(const RTM_OTERM_START_LIST &start, const RTM_OTERM_VALUE_MAP<T> &known,
                              RTM_OTERM_VALUE_MAP<T> &result);
    bool check_supported_atoms(const RTM_OTERM_START_LIST &start, const RTM_OTERM_VALUE_MAP<T> &known);
    bool visit_oterm(CDB_ATOM_OTERM *t, RTM_OTERM_VALUE_MAP<T> &cache, T &out, bool skip_cache_once);
    bool visit_ff(CDB_ATOM_OTERM *t, RTM_OTERM_VALUE_MAP<T> &cache, T &out);
    bool visit_lcell_comb(CDB_ATOM_OTERM *t, RTM_OTERM_VALUE_MAP<T> &cache, T &out);
    bool visit_logic_module(CDB_ATOM_OTERM *t, RTM_OTERM_VALUE_MAP<T> &cache, T &out);
    bool get_iterm_value(CDB_ATOM_NODE *atom, int port_type, RTM_OTERM_VALUE_MAP<T> &cache, T &out);
    bool eval_lm_lut(CDB_ATOM_NODE *atom, uint16_t mask, const int ports[4], RTM_OTERM_VALUE_MAP<T> &cache, T &out);
    bool is_boundary_oterm(const CDB_ATOM_OTERM *t);
    void report_unsupported_atom(const CDB_ATOM_NODE *atom);

    bool m_verbose = false;
    int32_t m_depth = 0;
    int32_t m_logic_count = 0;
    ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *> m_visited_oterms;

private:
    // Trace lines that also need the host's debug messages for "RTM" at level 2.
    bool trace() const;
    const char *hl(const T &v) { return is_true(v) ? "High" : "Low"; }
};

template <>
bool RTM_INIT_COND_VISITOR<bool>::get_true();
template <>
bool RTM_INIT_COND_VISITOR<bool>::get_false();
template <>
bool RTM_INIT_COND_VISITOR<bool>::is_true(const bool &v);
template <>
bool RTM_INIT_COND_VISITOR<bool>::is_false(const bool &v);

// The BDD instance: constants from its own manager; each known term may stand for a variable.
template <class T>
class RTM_INIT_COND_BDD_VISITOR;

template <>
class RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD> : public RTM_INIT_COND_VISITOR<BDD_ZBDD>
{
public:
    RTM_INIT_COND_BDD_VISITOR();
    ~RTM_INIT_COND_BDD_VISITOR();
    RTM_INIT_COND_BDD_VISITOR(const RTM_INIT_COND_BDD_VISITOR &) = delete;
    RTM_INIT_COND_BDD_VISITOR &operator=(const RTM_INIT_COND_BDD_VISITOR &) = delete;

    BDD_ZBDD get_true() override;
    BDD_ZBDD get_false() override;
    bool is_true(const BDD_ZBDD &v) override;
    bool is_false(const BDD_ZBDD &v) override;

    BDD_ZBDD_MGR *get_mgr() { return m_bdd_mgr; }

    int32_t m_num_vars = 0;
    ZTL_HASH_LITE<const CDB_ATOM_OTERM *, BDD_ZBDD> m_oterm_vars;
    ZTL_HASH_LITE<int32_t, bool> m_var_values;
    BDD_ZBDD_MGR *m_bdd_mgr = nullptr;
};

// Whether the evaluation walks through atoms of this primitive type.
bool rtm_init_cond_is_supported_atom_type(uint16_t primitive_type);

extern template class RTM_INIT_COND_VISITOR<bool>;
extern template class RTM_INIT_COND_VISITOR<BDD_ZBDD>;
