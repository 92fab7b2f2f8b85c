// Power-up evaluation of atom logic over booleans and BDDs (see rtm_initial_condition.h).
#include "resolution/rtm_initial_condition.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/dbs/dbs_translator.h"
#include "host/support/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "netlist/rtm_misc.h"

// Computes power-up values of logic output terms by a memoised backward walk, over booleans or
// BDDs alike. compute_oterm_values copies the known values into a working cache and calls
// visit_oterm for its start terms; visit_oterm picks an evaluator by the atom's primitive type,
// and the evaluators read their inputs through get_iterm_value, which recurses into visit_oterm.
// The visited set and depth start afresh for a new start term, while the cache and the logic count
// carry over. A failure travels up as false and empties the result. The value maps rely on
// rtm_oterm_less for an order that does not depend on addresses.
bool rtm_oterm_less(const CDB_ATOM_OTERM *oterm_a, const CDB_ATOM_OTERM *oterm_b)
{
    RTM_CHECK_TEXT(oterm_a && oterm_b, "oterm_a && oterm_b");
    const CDB_ATOM_NODE *oterm_a_node = oterm_a->get_atom();
    const CDB_ATOM_NODE *oterm_b_node = oterm_b->get_atom();
    RTM_CHECK_TEXT(oterm_a_node && oterm_b_node, "oterm_a_node && oterm_b_node");
    if (oterm_a_node->get_id() != oterm_b_node->get_id())
        return oterm_a_node->get_id() < oterm_b_node->get_id();
    if (oterm_a->get_any_usage_as() != oterm_b->get_any_usage_as())
        return oterm_a->get_any_usage_as() < oterm_b->get_any_usage_as();
    if (oterm_a->get_literal_index() != oterm_b->get_literal_index())
        return oterm_a->get_literal_index() < oterm_b->get_literal_index();
    // A tie on all three keys must be the same term. Two distinct terms that compare as equal
    // would share one entry in the ordered maps, and one would be given the other's value.
    RTM_CHECK_TEXT(oterm_a == oterm_b, "oterm_a == oterm_b");
    return false;
}

namespace {

// Value operations common to bool and BDD_ZBDD.
template <class T>
T v_and(const T &a, const T &b) { return T(a & b); }
template <class T>
T v_or(const T &a, const T &b) { return T(a | b); }
template <class T>
T v_xor(const T &a, const T &b) { return T(a ^ b); }
template <class T>
T v_not(const T &a) { return T(!a); }
// x ? y : z
template <class T>
T v_mux(const T &x, const T &y, const T &z) { return v_or(v_and(x, y), v_and(v_not(x), z)); }

bool is_ff_type(uint16_t t)
{
    return (t >= CDB_PRIMITIVE::FF && t <= CDB_PRIMITIVE::FF_LAST) || (t >= CDB_PRIMITIVE::FF2_FIRST && t <= CDB_PRIMITIVE::FF2_LAST);
}

// Each number here is also accepted by is_supported_type, so such an atom passes
// check_supported_atoms, and visit_oterm gives it low without looking at its inputs. A number
// added here must be added there too.
bool is_constant_false_type(uint16_t t)
{
    return t == 42 || t == 43 || t == 44 || t == 58 || t == 59 || t == 168 || t == 248;
}

bool is_supported_type(uint16_t t)
{
    return (t >= 42 && t <= 51) || t == 58 || t == 59 || t == 62 || (t >= 73 && t <= 78) || t == 168 || t == 248;
}

bool is_in_extended_mode(const CDB_ATOM_NODE *node) { return node->test_bit(CDB_ATOM_BIT_EXTENDED_MODE); }

bool lut_bit(uint64_t mask, int bit) { return (mask >> bit) & 1u; }

// Mask bit of the combinational output in extended (7-input) mode; the mask is read MSB first.
bool ext_mode_mask_bit(const CDB_ATOM_NODE *node, uint64_t mask, const int a[9])
{
    RTM_CHECK_TEXT(node->is_lcell_comb(), "node->is_lcell_comb()");
    RTM_CHECK_TEXT(is_in_extended_mode(node), "is_in_extended_mode(node)");
    // a[7] picks the half of the mask; the upper half is indexed with a[5] and a[6] in place of
    // a[2] and a[3]. With a[7] alone set the result is mask bit 31, and with all inputs 0 it is
    // bit 31 of the upper half, which is mask bit 63.
    if (a[7])
        return lut_bit(mask, 31 - (a[0] + 2 * a[1] + 4 * a[2] + 8 * a[3] + 16 * a[4]));
    return lut_bit(mask >> 32, 31 - (a[0] + 2 * a[1] + 4 * a[5] + 8 * a[6] + 16 * a[4]));
}

bool normal_mode_mask_bit(const CDB_ATOM_NODE *node, uint64_t mask, const int a[9])
{
    RTM_CHECK_TEXT(node->is_lcell_comb(), "node->is_lcell_comb()");
    RTM_CHECK_TEXT(!is_in_extended_mode(node), "!is_in_extended_mode(node)");
    // With a[0] and a[2] set and the rest 0, the index is 63 - 5 = 58; all inputs 0 reads bit 63.
    return lut_bit(mask, 63 - (a[0] + 2 * a[1] + 4 * a[2] + 8 * a[3] + 16 * a[4] + 32 * a[5]));
}

// The position in this table is a contract: visit_lcell_comb takes bit i of its row number as the
// value of entry i, and the mask functions use the same numbering, with DATAH at 7 and carry in at
// 8.
const int LCELL_PORTS[9] = {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC, DB_IPORT_DATAD, DB_IPORT_DATAE,
                            DB_IPORT_DATAF, DB_IPORT_DATAG, DB_IPORT_DATAH, DB_IPORT_CARRY_IN};

// A term that exists but is not connected still counts as present; get_iterm_value then reads it
// as low.
bool input_present(const CDB_ATOM_NODE *atom, int port)
{
    return atom->type_has_input_port(port) && atom->get_input_term_by_type(port, 0) != nullptr;
}

} // namespace

bool rtm_init_cond_is_supported_atom_type(uint16_t primitive_type) { return is_supported_type(primitive_type); }

// ---------------------------------------------------------------- value operations

template <class T>
T RTM_INIT_COND_VISITOR<T>::get_true()
{
    // bool has specialisations of these four methods and the BDD visitor overrides them, so this
    // body runs only for a visitor of another kind, such as a plain
    // RTM_INIT_COND_VISITOR<BDD_ZBDD>.
    RTM_INTERNAL_ERROR("Shouldn't call this method!");
    return T();
}
template <class T>
T RTM_INIT_COND_VISITOR<T>::get_false()
{
    RTM_INTERNAL_ERROR("Shouldn't call this method!");
    return T();
}
template <class T>
bool RTM_INIT_COND_VISITOR<T>::is_true(const T &)
{
    RTM_INTERNAL_ERROR("Shouldn't call this method!");
    return false;
}
template <class T>
bool RTM_INIT_COND_VISITOR<T>::is_false(const T &)
{
    RTM_INTERNAL_ERROR("Shouldn't call this method!");
    return false;
}

template <>
bool RTM_INIT_COND_VISITOR<bool>::get_true() { return true; }
template <>
bool RTM_INIT_COND_VISITOR<bool>::get_false() { return false; }
template <>
bool RTM_INIT_COND_VISITOR<bool>::is_true(const bool &v) { return v; }
template <>
bool RTM_INIT_COND_VISITOR<bool>::is_false(const bool &v) { return !v; }

RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD>::RTM_INIT_COND_BDD_VISITOR()
    : m_bdd_mgr(new BDD_ZBDD_MGR(RTM_CFG::RTM_BDD_VAR_DEFAULT, RTM_CFG::RTM_BDD_SIZE_DEFAULT, 1000, false, false))
{
}

RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD>::~RTM_INIT_COND_BDD_VISITOR()
{
    // The maps hold BDDs that belong to the manager, and as members they would be destroyed only
    // after this body. They must be emptied before the manager is deleted.
    m_oterm_vars.clear();
    m_var_values.clear();
    delete m_bdd_mgr;
}

BDD_ZBDD RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD>::get_true() { return m_bdd_mgr->true_bdd(); }
BDD_ZBDD RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD>::get_false() { return m_bdd_mgr->false_bdd(); }
bool RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD>::is_true(const BDD_ZBDD &v) { return v == m_bdd_mgr->true_bdd(); }
bool RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD>::is_false(const BDD_ZBDD &v) { return v == m_bdd_mgr->false_bdd(); }

template <class T>
bool RTM_INIT_COND_VISITOR<T>::trace() const
{
    return m_verbose && MSG_D::debug_level("RTM") >= 2;
}

// ---------------------------------------------------------------- entry points

template <class T>
bool RTM_INIT_COND_VISITOR<T>::compute_oterm_values(const RTM_OTERM_START_LIST &start, const RTM_OTERM_VALUE_MAP<T> &known,
                                                    RTM_OTERM_VALUE_MAP<T> &result)
{
    if (!check_supported_atoms(start, known))
        return false;
    // The copy serves as the cache: the caller's known map stays unchanged, and values found for
    // one start term are reused for the next.
    RTM_OTERM_VALUE_MAP<T> known_oterms_to_vals = known;
    for (const auto &[term, skip_cache_once] : start) {
        // For a repeated term the first entry decides, including its skip_cache_once flag.
        if (result.count(term))
            continue;
        T value = get_false();
        // m_logic_count is not reset here, so its limit covers the start terms together, while the
        // depth limit applies to each one alone.
        m_visited_oterms.clear();
        m_depth = 0;
        if (!visit_oterm(term, known_oterms_to_vals, value, skip_cache_once)) {
            result.clear();
            return false;
        }
        result.emplace(term, value);
    }
    return true;
}

// Looks at the start atoms alone, so that an unsupported one fails before any walk; atoms deeper
// in the fan-in are judged when visit_oterm reaches them. A start term with a known value is
// passed over whatever its type, even if its skip_cache_once flag is set.
template <class T>
bool RTM_INIT_COND_VISITOR<T>::check_supported_atoms(const RTM_OTERM_START_LIST &start, const RTM_OTERM_VALUE_MAP<T> &known)
{
    for (const auto &entry : start) {
        if (known.count(entry.first))
            continue;
        CDB_ATOM_NODE *atom = entry.first->get_atom();
        RTM_CHECK_TEXT(atom != nullptr, "atom != 0");
        if (!is_supported_type(atom->get_primitive_type())) {
            report_unsupported_atom(atom);
            return false;
        }
    }
    return true;
}

template <class T>
void RTM_INIT_COND_VISITOR<T>::report_unsupported_atom(const CDB_ATOM_NODE *atom)
{
    const char *type_name = DBS_TRANSLATOR::get_debug_string_name(atom->get_atom_type());
    if (!RTM_CFG::RTM_INITIAL_CONDITION_ROBUST_MODE) {
        RTM_INTERNAL_ERROR("Atom %s has unsupported node type %s", atom->get_string_hpath().c_str(), type_name);
        return;
    }
    if (RTM_CFG::RTM_RESOLUTION_VERBOSE && MSG_D::debug_level("RTM") >= 2)
        rtm_dbg_print("Initial condition failed: atom %s has unsupported node type %s", atom->get_string_hpath().c_str(),
                      type_name);
}

// Tells where the walk may stop and assume low. A cell counts when one of its own inputs is driven
// directly by t; a loop through further atoms is not seen here and is left to the visited set in
// visit_oterm.
template <class T>
bool RTM_INIT_COND_VISITOR<T>::is_boundary_oterm(const CDB_ATOM_OTERM *t)
{
    const CDB_ATOM_NODE *atom = t->get_atom();
    RTM_CHECK_TEXT(atom != nullptr, "atom != 0");
    if (atom->is_ff() || CUT_HIPI_UTIL::is_a_mac(atom) || atom->is_ram() || atom->is_lutram())
        return true;
    if (!atom->is_lcell_comb())
        return false;
    for (const CDB_ATOM_ITERM *it : atom->iterms()) {
        if (it->get_source(CDB_TRAVERSE_HIER) == t) {
            rtm_dbg_print("\t\tWarning: Skip latch oterm %s", t->get_string_hpath().c_str());
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- the walk

template <class T>
bool RTM_INIT_COND_VISITOR<T>::visit_oterm(CDB_ATOM_OTERM *t, RTM_OTERM_VALUE_MAP<T> &cache, T &out, bool skip_cache_once)
{
    // The flag bypasses the cache, the boundary test and the visited mark together, since each
    // could stop a register at its own output. Inputs are read with the flag off, so if the
    // register's logic leads back to t, the walk ends at t's known value.
    if (skip_cache_once) {
        if (trace())
            rtm_dbg_print("\t\tSkip cache once on oterm %s", t->get_string_hpath().c_str());
    } else {
        auto found = cache.find(t);
        if (found != cache.end()) {
            out = found->second;
            return true;
        }
        // Must follow the cache lookup: a register with a known value gives that value, and only
        // an unknown one falls back to low.
        if (is_boundary_oterm(t) && RTM_CFG::RTM_INITIAL_CONDITION_BOUNDARY_HEURISTIC) {
            out = get_false();
            return true;
        }
        // Marks stay after a term is finished, yet shared fan-in is not taken for a loop, because
        // a finished term is in the cache and was returned above. A marked term without a cached
        // value is still being evaluated further up the recursion.
        if (m_visited_oterms.contains(t)) {
            rtm_dbg_print("Hit a combinational loop at oterm %s", t->get_string_hpath().c_str());
            return false;
        }
        m_visited_oterms.insert(t);
    }
    m_depth += 1;
    if (m_depth > RTM_CFG::RTM_INITIAL_CONDITION_MAX_REC_DEPTH) {
        rtm_dbg_print("Failed to compute initial conditions: recursion is too deep!");
        return false;
    }
    if (m_logic_count > RTM_CFG::RTM_INITIAL_CONDITION_MAX_LOGIC_COUNT) {
        rtm_dbg_print("Failed to compute initial conditions: logic count is too high!");
        return false;
    }
    CDB_ATOM_NODE *atom = t->get_atom();
    RTM_CHECK_TEXT(atom != nullptr, "atom != 0");
    const uint16_t type = atom->get_primitive_type();
    bool ok = false;
    // A value computed past the cache is not stored here, so that a known register value is not
    // replaced by the newly computed one for later readers.
    bool cacheable = !skip_cache_once;
    if (is_constant_false_type(type)) {
        out = get_false();
        ok = true;
    } else if (type == CDB_PRIMITIVE::LCELL) {
        ok = visit_lcell_comb(t, cache, out);
    } else if (is_ff_type(type)) {
        // Register logic is evaluated only for a start term with the flag set; a register met
        // during the walk has to be answered by the cache or the boundary test.
        RTM_CHECK_TEXT(skip_cache_once, "skip_cache_once");
        ok = visit_ff(t, cache, out);
    } else if (type == CDB_PRIMITIVE::LOGIC_MODULE) {
        ok = visit_logic_module(t, cache, out);
        cacheable = false;
    } else {
        report_unsupported_atom(atom);
        return false;
    }
    if (ok && cacheable)
        cache.insert_or_assign(t, out);
    m_depth -= 1;
    return ok;
}

template <class T>
bool RTM_INIT_COND_VISITOR<T>::get_iterm_value(CDB_ATOM_NODE *atom, int port_type, RTM_OTERM_VALUE_MAP<T> &cache, T &out)
{
    CDB_ATOM_ITERM *iterm = atom->type_has_input_port(port_type) ? atom->get_input_term_by_type(port_type, 0) : nullptr;
    // Low is the answer for a port the atom lacks and for an unconnected one. Inversion is applied
    // only when a driving term is found.
    out = get_false();
    if (!iterm || !iterm->is_connected())
        return true;
    if (CDB_ATOM_OTERM *source = iterm->get_source(CDB_TRAVERSE_HIER)) {
        const bool ok = visit_oterm(source, cache, out, false);
        if (iterm->is_inverted())
            out = v_not(out);
        return ok;
    }
    if (iterm->is_vcc())
        out = get_true();
    return true;
}

template <class T>
bool RTM_INIT_COND_VISITOR<T>::visit_ff(CDB_ATOM_OTERM *oterm, RTM_OTERM_VALUE_MAP<T> &cache, T &out)
{
    RTM_CHECK_TEXT(oterm->get_any_usage_as() == DB_OPORT_REG_OUT, "oterm->get_any_usage_as() == ::DB_REG_OUT");
    CDB_ATOM_NODE *node = oterm->get_atom();
    RTM_CHECK_TEXT(node != nullptr, "node");
    if (trace())
        rtm_dbg_print("\t\tVisiting FF node %u/%s", node->get_id(), node->get_string_hpath().c_str());
    T data = get_false(), load_data = get_false(), load = get_false(), sclr = get_false();
    bool ok = get_iterm_value(node, DB_IPORT_D, cache, data);
    ok = ok && get_iterm_value(node, DB_IPORT_ASDATA, cache, load_data);
    ok = ok && get_iterm_value(node, DB_IPORT_LOAD, cache, load);
    ok = ok && get_iterm_value(node, DB_IPORT_SCLR, cache, sclr);
    // An unconnected enable has to read high. get_iterm_value would return low for it and so force
    // the result low, hence the separate default and connection test.
    T ena = get_true();
    const CDB_ATOM_ITERM *ena_term = node->get_input_term_by_type(DB_IPORT_ENA, 0);
    if (ok && ena_term && ena_term->is_connected())
        ok = get_iterm_value(node, DB_IPORT_ENA, cache, ena);
    if (ok) {
        // The steps amount to ena & !sclr & (load ? load_data : data). With data 1, load_data 0,
        // ena 1 and sclr 0, the result is 1 while load is 0 and becomes 0 when load is 1.
        T value = v_and(v_not(load), data);
        value = v_or(v_and(load, load_data), value);
        value = v_and(v_not(sclr), value);
        out = v_and(ena, value);
    }
    if (trace())
        rtm_dbg_print("Visiting FF node %u/%s result = %s", node->get_id(), node->get_string_hpath().c_str(), hl(out));
    return ok;
}

template <class T>
bool RTM_INIT_COND_VISITOR<T>::visit_lcell_comb(CDB_ATOM_OTERM *t, RTM_OTERM_VALUE_MAP<T> &cache, T &out)
{
    CDB_ATOM_NODE *node = t->get_atom();
    const int usage = t->get_any_usage_as();
    if (usage == DB_OPORT_COMB_OUT || usage == DB_OPORT_SUM_OUT)
        m_logic_count += 1;
    bool present[9];
    for (int i = 0; i < 9; ++i)
        present[i] = input_present(node, LCELL_PORTS[i]);
    if (m_verbose)
        rtm_dbg_print("\t\tExtracting lutmask oterm %s of LCELL_COMB node %u/%s",
                      dsym_enum_to_string(static_cast<DB_OUTPUT_PORT_TYPE>(usage)), node->get_id(),
                      node->get_string_hpath().c_str());
    const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(node);
    const bool has_fanout = rtm_atom_output_has_fanout(node, usage);
    const bool extended = is_in_extended_mode(node);

    T result = get_false();
    bool ok = true;
    // Builds a sum of products in which bit i of m is the value of input i. Rows that need a 1 on
    // an absent input cannot occur and are skipped, so a cell with three inputs present leaves 8
    // of the 512 rows.
    for (int m = 0; m < 512 && ok; ++m) {
        bool legal = true;
        int a[9];
        for (int i = 0; i < 9; ++i) {
            a[i] = (m >> i) & 1;
            if (a[i] && !present[i])
                legal = false;
        }
        if (!legal)
            continue;
        bool f = true;
        // Without fanout the mask is not consulted and each legal row stays set, so a completed
        // evaluation gives true.
        if (has_fanout) {
            const int n = a[0] + 2 * a[1] + 4 * a[2] + 8 * a[3];
            switch (usage) {
            case DB_OPORT_CARRY_OUT:
                // Carry and sum index the mask with a[0] to a[3] only: n = 5 reads bit 10 as
                // propagate and bit 26 as generate. Carry out is generate, or propagate with carry
                // in; the sum is propagate xor carry in.
                f = lut_bit(mask >> 16, 15 - n) || (lut_bit(mask, 15 - n) && a[8]);
                break;
            case DB_OPORT_SUM_OUT:
                f = lut_bit(mask, 15 - n) != bool(a[8]);
                break;
            case DB_OPORT_COMB_OUT:
                f = extended ? ext_mode_mask_bit(node, mask, a) : normal_mode_mask_bit(node, mask, a);
                break;
            default:
                RTM_INTERNAL_ERROR("Shouldn't get here");
                return false;
            }
        }
        if (m_verbose)
            rtm_dbg_print("\t\tGetting LCELL_COMB node %u mask[%d] = %d", node->get_id(), m, int(f));
        if (!f)
            continue;
        T term = get_true();
        for (int i = 0; i < 9 && ok; ++i) {
            T v = get_false();
            if (present[i]) {
                ok = get_iterm_value(node, LCELL_PORTS[i], cache, v);
                if (m_verbose)
                    rtm_dbg_print("\t\tGetting LCELL_COMB iterm %d, value = %s", i, hl(v));
            } else if (m_verbose) {
                rtm_dbg_print("\t\tGetting LCELL_COMB iterm %d, value = Low (unimplemented)", i);
            }
            term = v_and(term, a[i] ? v : v_not(v));
            // Once the product is false the remaining inputs are not walked for this row. A loop
            // or unsupported atom behind an input that no row gets to therefore does not fail the
            // evaluation.
            if (is_false(term))
                break;
        }
        result = v_or(result, term);
        if (is_true(result))
            break;
    }
    out = result;
    if (m_verbose)
        rtm_dbg_print("Visiting oterm %s of LCELL_COMB node %u/%s result = %s", t->get_string_hpath().c_str(),
                      node->get_id(), node->get_string_hpath().c_str(), hl(out));
    return ok;
}

// Sum of products over four inputs with the mask read LSB first, unlike the cell masks: bit j of
// row number i is the value of ports[j]. Mask 0x0008 has only row 3 set and gives inputs 0 and 1
// high with inputs 2 and 3 low. A zero mask gives low without any walk.
template <class T>
bool RTM_INIT_COND_VISITOR<T>::eval_lm_lut(CDB_ATOM_NODE *atom, uint16_t mask, const int ports[4], RTM_OTERM_VALUE_MAP<T> &cache,
                                           T &out)
{
    bool present[4];
    for (int j = 0; j < 4; ++j)
        present[j] = input_present(atom, ports[j]);
    T result = get_false();
    bool ok = true;
    for (int i = 0; i < 16 && ok; ++i) {
        if (!((mask >> i) & 1u))
            continue;
        T term = get_true();
        for (int j = 0; j < 4 && ok; ++j) {
            T v = get_false();
            if (present[j])
                ok = get_iterm_value(atom, ports[j], cache, v);
            term = v_and(term, ((i >> j) & 1) ? v : v_not(v));
            if (is_false(term))
                break;
        }
        result = v_or(result, term);
        if (is_true(result))
            break;
    }
    out = result;
    return ok;
}

template <class T>
bool RTM_INIT_COND_VISITOR<T>::visit_logic_module(CDB_ATOM_OTERM *t, RTM_OTERM_VALUE_MAP<T> &cache, T &out)
{
    CDB_ATOM_NODE *node = t->get_atom();
    RTM_CHECK_TEXT(node->get_primitive_type() == CDB_PRIMITIVE::LOGIC_MODULE,
                   "node->get_atom_type() == CDB_ATOM_KELMAR_LOGIC_MODULE_ENUM");
    m_logic_count += 1;
    if (trace())
        rtm_dbg_print("\t\tVisiting LM atom %u/%s oterm %s", node->get_id(), node->get_string_hpath().c_str(),
                      t->get_string_hpath().c_str());
    const uint64_t lut = node->get_lut_mask();
    const uint16_t m0 = uint16_t(lut), m1 = uint16_t(lut >> 16), m2 = uint16_t(lut >> 32), m3 = uint16_t(lut >> 48);
    const int first = CUT_ATOM_UTIL::get_input_term_by_type(node, RTM_LM_IPORT_A1) ? RTM_LM_IPORT_A1 : RTM_LM_IPORT_A0;
    const int second = CUT_ATOM_UTIL::get_input_term_by_type(node, RTM_LM_IPORT_B1) ? RTM_LM_IPORT_B1 : RTM_LM_IPORT_B0;
    const int p_lo[4] = {first, second, RTM_LM_IPORT_C0, RTM_LM_IPORT_D0};
    // The position is the weight in the mask index: here D1 weighs 4 and C1 weighs 8, whereas p_lo
    // has C0 before D0. Putting both in the same order would read other mask rows.
    const int p_hi[4] = {first, second, RTM_LM_IPORT_D1, RTM_LM_IPORT_C1};
    T p0 = get_false(), g0 = get_false(), p1 = get_false(), g1 = get_false();
    bool ok = eval_lm_lut(node, m0, p_lo, cache, p0);
    ok = ok && eval_lm_lut(node, m1, p_lo, cache, g0);
    ok = ok && eval_lm_lut(node, m2, p_hi, cache, p1);
    ok = ok && eval_lm_lut(node, m3, p_hi, cache, g1);
    if (!ok)
        return false;
    // With BDD values, L means only "not constant true"; a value that depends on a variable also
    // prints as L.
    if (trace())
        rtm_dbg_print("\t\tValue of p0=%s g0=%s p1=%s g1=%s", is_true(p0) ? "H" : "L", is_true(g0) ? "H" : "L",
                      is_true(p1) ? "H" : "L", is_true(g1) ? "H" : "L");
    T s0 = get_false(), s1 = get_false(), cin = get_false();
    ok = get_iterm_value(node, RTM_LM_IPORT_S0, cache, s0);
    ok = ok && get_iterm_value(node, RTM_LM_IPORT_S1, cache, s1);
    ok = ok && get_iterm_value(node, DB_IPORT_CARRY_IN, cache, cin);
    if (!ok)
        return false;
    // The connected outputs share the LUT values and selects, so they are computed together and
    // stored; a later request for a sibling output is then a cache hit. This is why visit_oterm
    // does not store the value itself.
    for (CDB_ATOM_OTERM *o : node->oterms()) {
        if (!cdb_is_connected(o, CDB_TRAVERSE_HIER))
            continue;
        const int port = o->get_any_usage_as();
        T value = get_false();
        switch (port) {
        case RTM_LM_OPORT_MUX0: value = v_mux(s0, g0, p0); break;
        case RTM_LM_OPORT_MUX1: value = v_mux(s1, p1, g1); break;
        case RTM_LM_OPORT_MUX01: value = v_mux(s1, v_mux(s0, g0, p0), v_mux(s0, g1, p1)); break;
        // Each p is a propagate and each g the carry passed on when p is low. With p0 = 1, cin =
        // 1, p1 = 0 and g1 = 0, SUM0 is 0, the inner carry is cin = 1, SUM1 is 1 and COUT is g1 =
        // 0.
        case RTM_LM_OPORT_SUM0: value = v_xor(cin, p0); break;
        case RTM_LM_OPORT_SUM1: value = v_xor(p1, v_mux(p0, cin, g0)); break;
        case RTM_LM_OPORT_COUT: value = v_mux(p1, v_mux(p0, cin, g0), g1); break;
        default: continue;
        }
        cache.insert_or_assign(o, value);
    }
    auto found = cache.find(t);
    RTM_CHECK_TEXT(found != cache.end(), "iter != known_oterms_to_vals.end()");
    out = found->second;
    if (trace())
        rtm_dbg_print("\t\tValue of LM=%s", hl(out));
    return true;
}

template class RTM_INIT_COND_VISITOR<bool>;
template class RTM_INIT_COND_VISITOR<BDD_ZBDD>;
