// Register capacity of keeper sites.
#include "device/rtm_node_capacity.h"

#include <algorithm>
#include <initializer_list>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_dev_hipi_util.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/hipi/hipi_util.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_switches.h"
#include "core/rtm_dbg.h"
#include "device/rtm_dygr.h"
#include "device/rtm_early_retime.h"
#include "device/rtm_free_ff_map.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "netlist/rtm_misc.h"

using namespace RTM_INI;

namespace {

// Divisor that turns a place's z into a group number: z 0 to 5 gives group 0, z 30 to 35 gives
// group 5.
constexpr int CAPACITY_ALM_POSITIONS = 6;

bool in(int v, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), v) != list.end(); }
bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

const char *port_name(int port)
{
    const char *s = dsym_enum_to_string(static_cast<DB_INPUT_PORT_TYPE>(port));
    return s && *s ? s : "???";
}

// Returns false so that a classifier can return the call directly: a port missing from its tables
// is reported and then treated as unable to hold a register.
bool unrecognized(const char *kind, int port)
{
    RTM_INTERNAL_WARNING("Unrecognized %s port_type %d: %s", kind, port, port_name(port));
    return false;
}

// The place record of an atom's location; null when it has none.
const DYGR_PLACE_ELEMENT *place_of(const CDB_ATOM_NODE *atom)
{
    // A negative location index means the atom is unplaced. A valid one doubles as the global id
    // of its place, hence the cast below.
    if (!atom || atom->get_location_index() < 0)
        return nullptr;
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    if (!device || !device->get_die_info())
        return nullptr;
    return device->get_die_info()->get_place_info()->get_place_element(
        static_cast<DEV_GLOBAL_ID>(atom->get_location_index()));
}

// Ports 2, 3 and 273 depend on placement, the other listed ports do not. For those three, z 4
// (group 0) or z 32 (group 5) is accepted, while z 14 (group 2) is refused.
bool lcell_iterm_is_hipi(const CDB_ATOM_ITERM *iterm)
{
    int port = iterm->get_port_type();
    if (in_range(port, 14, 19) || port == 12 || port == 13)
        return true;
    if (port == 2 || port == 3 || port == 273) {
        // Without a place the group cannot be computed, and the input is accepted. The register D
        // input below takes the opposite default once it gets as far as comparing places.
        const DYGR_PLACE_ELEMENT *p = place_of(iterm->get_atom());
        if (!p)
            return true;
        int alm = p->z / CAPACITY_ALM_POSITIONS;
        return alm == 0 || alm == 5;
    }
    return unrecognized("lcell", port);
}

// Decides the D input from coarse to fine: the special mode, the fixed switch, the kind of driver,
// then the two places. With a LUT at z 12, a register at the same x and y with z 13 or 14 is
// refused; one at z 15, or at another x or y, is accepted.
bool ff_d_input_is_hipi(const CDB_ATOM_ITERM *iterm, bool special)
{
    if (special)
        return true;
    // Unless the "might be" switch is on, one setting answers for every D input and neither source
    // nor placement is looked at.
    if (!rtm_d_input_might_be_hipi)
        return rtm_d_input_is_hipi;
    const CDB_ATOM_OTERM *src = iterm->get_source(CDB_TRAVERSE_HIER);
    const CDB_ATOM_NODE *src_atom = src ? src->get_atom() : nullptr;
    // The local connection tested below exists only behind a LUT, so an undriven input or any
    // other kind of driver is accepted at once.
    if (!src_atom || !src_atom->is_lcell_comb())
        return true;
    const DYGR_PLACE_ELEMENT *reg = place_of(iterm->get_atom());
    const DYGR_PLACE_ELEMENT *lut = place_of(src_atom);
    // If either place is unknown, the local connection cannot be ruled out, so the input is
    // refused.
    if (!reg || !lut)
        return false;
    // A register right behind its own LUT is fed inside the logic module.
    return !(reg->x == lut->x && reg->y == lut->y && (reg->z == lut->z + 1 || reg->z == lut->z + 2));
}

bool ff_iterm_is_hipi(const CDB_ATOM_ITERM *iterm, bool special)
{
    int port = iterm->get_port_type();
    // This test comes before the port tests, so a marked register is refused on every port, its D
    // input in special mode included.
    if (CUT_ATOM_UTIL::is_hipi_marked_reg(iterm->get_atom()) || in(port, {1, 6, 7}))
        return false;
    if (in(port, {30, 32, 33}))
        return true;
    // Clock-enable ports follow a configuration switch, so the answer may be false for a port that
    // is recognized, without a warning.
    if (port == 8)
        return rtm_clock_enable_is_hipi;
    if (port == 20)
        return ff_d_input_is_hipi(iterm, special);
    return unrecognized("ff", port);
}

bool mac_iterm_is_hipi(const CDB_ATOM_ITERM *iterm)
{
    int port = iterm->get_port_type();
    if (in(port, {6, 7, 244, 543}))
        return false;
    if (in(port, {8, 30, 3043, 3045, 3047, 3048, 3364, 3604, 3605, 3669, 3670}) || in_range(port, 408, 415) ||
        in_range(port, 3196, 3198))
        return true;
    return unrecognized("mac", port);
}

// Kept apart from the plain mac table because the port sets differ: 244 is a known refusal there
// but would be reported as unrecognized here, and 3661 to 3668 are accepted only here.
bool fp_mac_iterm_is_hipi(const CDB_ATOM_ITERM *iterm)
{
    int port = iterm->get_port_type();
    if (in(port, {6, 7, 543}) || in_range(port, 3607, 3610))
        return false;
    if (in(port, {8, 30, 3043, 3197, 3364, 3604, 3605}) || in_range(port, 408, 411) || in_range(port, 3661, 3668))
        return true;
    return unrecognized("fp_mac", port);
}

bool ram_iterm_is_hipi(const CDB_ATOM_ITERM *iterm)
{
    int port = iterm->get_port_type();
    if (in(port, {6, 35, 36, 39, 40, 45}))
        return false;
    // Being listed here only makes the port eligible; the switch decides for all of them together.
    // Refused ports above stay refused whatever the switch says.
    if (in(port, {30, 83, 90, 91, 94, 95, 102, 103, 106, 109, 110, 173, 174}) || in_range(port, 41, 44) ||
        in_range(port, 3650, 3655))
        return rtm_ram_input_is_hipi;
    return unrecognized("ram", port);
}

bool lutram_iterm_is_hipi(const CDB_ATOM_ITERM *iterm)
{
    int port = iterm->get_port_type();
    if (in(port, {6, 35, 36, 52, 53}))
        return false;
    if (in(port, {83, 109, 110, 173}) || in_range(port, 41, 43))
        return rtm_lutram_input_is_hipi;
    return unrecognized("lutram", port);
}

} // namespace

// Dispatches on the kind of the atom; each kind has its own port table because the same number can
// be judged differently, as port 30 is accepted for a mac but unlisted for a lutram. An atom of no
// handled kind gives false without a warning. The special flag affects only register D inputs.
bool rtm_iterm_is_hipi(const CDB_ATOM_ITERM *iterm, bool special)
{
    RTM_ASSERT(iterm != NULL);
    const CDB_ATOM_NODE *atom = iterm->get_atom();
    if (!atom)
        return false;
    if (atom->is_lcell_comb())
        return lcell_iterm_is_hipi(iterm);
    if (rtm_atom_is_lab_ff(atom))
        return ff_iterm_is_hipi(iterm, special);
    // Excluding fp macs here makes the two mac branches disjoint, so an fp mac always reaches its
    // own table.
    if (atom->is_mac() && !atom->is_fp_mac())
        return mac_iterm_is_hipi(iterm);
    if (atom->is_fp_mac())
        return fp_mac_iterm_is_hipi(iterm);
    if (atom->is_ram())
        return ram_iterm_is_hipi(iterm);
    if (atom->is_lutram())
        return lutram_iterm_is_hipi(iterm);
    return false;
}

// The object owns only the HIPI utility it creates, which the destructor deletes. The
// routing-graph access and the free-register map are borrowed and must outlive it.
RTM_NODE_CAPACITY_PELORIN7::RTM_NODE_CAPACITY_PELORIN7(const RTM_DYGR *dygr, const RTM_FREE_FF_MAP *free_ff_map)
    : m_base_num_reg_per_hipi_node(RTM_CFG::RTM_BASE_NUM_REG_PER_NODE),
      m_base_num_reg_per_non_hipi_node(RTM_CFG::RTM_NON_HIPI_BASE_NUM_REG_PER_NODE), m_dygr(dygr),
      m_hipi_util(new HIPI::UTIL(DMGR_UTILITY::get_current_device())), m_lcell_oterm_to_free_ff(free_ff_map)
{
    // Without a routing-graph access the current device must supply the die information, so a
    // device has to be loaded before construction.
    if (!m_dygr) {
        const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
        m_dygr_die_info = device ? device->get_die_info() : nullptr;
        RTM_ASSERT(m_dygr_die_info != nullptr);
    }
}

RTM_NODE_CAPACITY_PELORIN7::~RTM_NODE_CAPACITY_PELORIN7() { delete m_hipi_util; }

int32_t RTM_NODE_CAPACITY_PELORIN7::get_gid_capacity(DEV_GLOBAL_ID gid) const
{
    // The routing-graph access is preferred and receives the gid as it is; the fallback utility is
    // asked only after the illegal id has been screened out.
    bool hipi = m_dygr ? m_dygr->is_hipi(gid) : (gid != DEV_ILLEGAL_GLOBAL_ID && m_hipi_util->is_hipi(gid));
    return hipi ? m_base_num_reg_per_hipi_node : 0;
}

int32_t RTM_NODE_CAPACITY_PELORIN7::get_oterm_capacity(const CDB_ATOM_OTERM *oterm) const
{
    // Returning before the assertion lets the object be built with a null map, as long as the
    // free-register switch stays off.
    if (!RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT || oterm == nullptr)
        return 0;
    RTM_ASSERT(m_lcell_oterm_to_free_ff);
    // An output has capacity only if the map found a free register location for it, and then it
    // gets the non-HIPI count.
    return m_lcell_oterm_to_free_ff->get_free_ff_location(oterm) != DEV_ILLEGAL_GLOBAL_ID
               ? m_base_num_reg_per_non_hipi_node
               : 0;
}

int32_t RTM_NODE_CAPACITY_NO_RES::get_iterm_capacity(const CDB_ATOM_ITERM *iterm) const
{
    // Both the object's own mode and the global switch must be on; either one alone leaves the
    // ordinary rules in force.
    bool special = m_special_mode && RTM_CFG::RTM_DUAL_GRAPH_SPECIAL_RACAD_MODE;
    if (rtm_iterm_is_hipi(iterm, special))
        return 1;
    // The special prediction mode also takes every register's inputs.
    return special && iterm->get_atom() && iterm->get_atom()->is_ff() ? 1 : 0;
}

// May be called only when routing elements are treated as wires, in which case none of them holds
// a register.
int32_t RTM_NODE_CAPACITY_NO_RES::get_gid_capacity(DEV_GLOBAL_ID) const
{
    if (!m_res_as_wires)
        RTM_INTERNAL_ERROR("Shouldn't call this method!");
    return 0;
}

// ---------------------------------------------------------------- early retiming

namespace {

// Number of carry cells between register positions: the walk below considers positions 20, 40, 60
// and so on.
constexpr int CARRY_REG_SPACING = 20;

const DYGR_PLACE_ELEMENT *place_on(const DYGR_DIE_INFO *die, const CDB_ATOM_NODE *atom)
{
    if (!die || !atom || atom->get_location_index() < 0)
        return nullptr;
    return die->get_place_info()->get_place_element(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()));
}

const CDB_ATOM_NODE *source_atom(const CDB_ATOM_ITERM *iterm)
{
    const CDB_ATOM_OTERM *src = iterm->get_source(CDB_TRAVERSE_HIER);
    return src ? src->get_atom() : nullptr;
}

int num_connected_inputs(const CDB_ATOM_NODE *atom)
{
    int n = 0;
    for (const CDB_ATOM_ITERM *t : atom->iterms())
        if (t->is_connected())
            ++n;
    return n;
}

// Sums over all output terms, so a register using two outputs does not pass as having a single
// fanout.
size_t num_fanouts(const CDB_ATOM_NODE *atom)
{
    size_t n = 0;
    for (const CDB_ATOM_OTERM *o : atom->oterms())
        n += rtm_collect_fanout_iterms(o).size();
    return n;
}

// A head drives a carry out but has no live carry in: the input is missing, unconnected or tied to
// a constant. Starting only at heads keeps the position count aligned with the start of the chain.
bool heads_carry_chain(const CDB_ATOM_NODE *atom)
{
    if (!atom->is_lcell_comb())
        return false;
    const CDB_ATOM_OTERM *carry_out = atom->get_output_term_by_type(DB_OPORT_CARRY_OUT, 0);
    if (!carry_out || !carry_out->has_fanout())
        return false;
    const CDB_ATOM_ITERM *carry_in = atom->get_input_term_by_type(DB_IPORT_CARRY_IN, 0);
    return !carry_in || !carry_in->is_connected() || carry_in->is_vcc_or_gnd();
}

} // namespace

RTM_NODE_CAPACITY_EARLY_RTM::RTM_NODE_CAPACITY_EARLY_RTM(const CDB_ATOM_NETLIST *atom_netlist)
{
    m_base_capacity = cfg_get_int_value("rtm_early_rtm_base_capacity", 10);
    // Keeps the configured value even after placement, when the base capacity is forced to 1 just
    // below.
    m_re_capacity = cfg_get_int_value("rtm_early_rtm_base_capacity", 10);
    if (RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT)
        m_base_capacity = 1;
    // Must follow the override, since the base capacity is the default here. With nothing
    // configured, the post-placement values are base 1, routing 10 and DSP/RAM 1; before placement
    // all three are 10.
    m_dsp_ram_capacity = cfg_get_int_value("rtm_early_dsp_ram_capacity", m_base_capacity);
    rtm_dbg_print("Setting EARLY RTM HIPI reg-per-node to %d\n", m_base_capacity);
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    m_dygr_die_info = device ? device->get_die_info() : nullptr;
    m_pre_placement = !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT;
    m_post_placement = RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT;
    collect_carry_register_inputs(atom_netlist);
}

void RTM_NODE_CAPACITY_EARLY_RTM::collect_carry_register_inputs(const CDB_ATOM_NETLIST *atom_netlist)
{
    if (!atom_netlist)
        return;
    for (const CDB_ATOM_NODE *atom : atom_netlist->nodes(CDB_TRAVERSE_HIER))
        if (atom && heads_carry_chain(atom))
            walk_carry_chain(atom);
}

// Follows one chain from its head, with the position counting carry cells from 1. The 20th cell's
// carry out feeds the 21st cell, so that cell's carry input is recorded, then the 41st's. If a
// marked register already sits at such a position, the walk steps through it and records nothing
// there. Stopping early keeps the inputs recorded so far.
void RTM_NODE_CAPACITY_EARLY_RTM::walk_carry_chain(const CDB_ATOM_NODE *head)
{
    int position = 1;
    const CDB_ATOM_NODE *cell = head;
    for (;;) {
        const CDB_ATOM_OTERM *carry_out = cell->get_output_term_by_type(DB_OPORT_CARRY_OUT, 0);
        if (!carry_out || !carry_out->has_fanout())
            return;
        // The walk follows only the first fanout, so a branching carry would leave part of the
        // chain unvisited.
        RTM_ASSERT(carry_out->has_fanout_exactly(1));
        const CDB_ATOM_ITERM *sink = carry_out->get_first_fanout(CDB_TRAVERSE_HIER);
        const CDB_ATOM_NODE *atom = sink ? sink->get_atom() : nullptr;
        if (!atom)
            return;
        const bool at_spacing = position % CARRY_REG_SPACING == 0;
        // A register counts as part of the chain only with two connected inputs, one fanout and
        // the carry arriving at its D input.
        if (CUT_ATOM_UTIL::is_hipi_marked_reg(atom) && num_connected_inputs(atom) == 2 && num_fanouts(atom) == 1 &&
            sink->get_port_type() == DB_IPORT_D) {
            // A register off the spacing means the chain was not split every 20 cells, so later
            // positions would not line up and the walk ends.
            if (!at_spacing) {
                rtm_dbg_print("Found hipi marked as reg (%s) in carry chain when the carry chain length wasn't a "
                              "multiple of 20\n",
                              cell->get_string_hpath().c_str());
                return;
            }
            const CDB_ATOM_OTERM *reg_out = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
            if (!reg_out || !reg_out->has_fanout_exactly(1))
                return;
            const CDB_ATOM_ITERM *next = reg_out->get_first_fanout(CDB_TRAVERSE_HIER);
            const CDB_ATOM_NODE *next_atom = next ? next->get_atom() : nullptr;
            // The register must lead straight into the next cell's carry input; the position then
            // advances once, as for a direct connection.
            if (next_atom && next_atom->is_lcell_comb() && next->get_port_type() == DB_IPORT_CARRY_IN) {
                cell = next_atom;
                ++position;
                continue;
            }
            rtm_dbg_print("HIPI oterm %s found in carry chain doesn't feed into the carry chain, but feeds into %s\n",
                          reg_out->get_string_hpath().c_str(), next ? next->get_string_hpath().c_str() : "<none>");
            return;
        }
        if (at_spacing && atom->is_lcell_comb() && sink->get_port_type() == DB_IPORT_CARRY_IN) {
            m_carry_reg_iterms.insert(sink);
            cell = atom;
            ++position;
            continue;
        }
        // Also taken at a spacing position when the sink is not a carry-in port: the walk goes on
        // but records no input.
        if (atom->is_lcell_comb()) {
            cell = atom;
            ++position;
            continue;
        }
        rtm_dbg_print("Found %s in the carrychain that is neither hipi nor lcell_comb. This shouldn't happen\n",
                      atom->get_string_hpath().c_str());
        return;
    }
}

// Before placement only the inputs recorded by the chain walk qualify. After placement the
// geometry decides: driver and cell must share x and differ by exactly 1 in y, so y 10 to 11
// passes while y 10 to 10 does not. With the matching switch off, no carry input qualifies.
bool RTM_NODE_CAPACITY_EARLY_RTM::carry_input_can_hold_register(const CDB_ATOM_ITERM *iterm) const
{
    const bool carry_port = iterm->get_port_type() == DB_IPORT_CARRY_IN;
    if (m_pre_placement && RTM_CFG::RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLAN)
        return carry_port && is_carry_register_input(iterm);
    if (m_post_placement && RTM_CFG::RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLACE && carry_port) {
        const DYGR_PLACE_ELEMENT *src = place_on(m_dygr_die_info, source_atom(iterm));
        const DYGR_PLACE_ELEMENT *own = place_on(m_dygr_die_info, iterm->get_atom());
        return src && own && src->x == own->x && (own->y - src->y == 1 || src->y - own->y == 1);
    }
    return false;
}

// True means the input must not take a register. An undriven input of the accepted type is not
// blocked.
bool RTM_NODE_CAPACITY_EARLY_RTM::placement_blocks_input(const CDB_ATOM_ITERM *iterm) const
{
    // The early-retiming data must be set up before any capacity query made after placement.
    RTM_ASSERT(er_data != nullptr);
    if (!CUT_DEV_HIPI_UTIL::is_iterm_obvious_lab_leim_type(iterm))
        return true;
    const CDB_ATOM_NODE *src_atom = source_atom(iterm);
    if (!src_atom)
        return false;
    const DYGR_PLACE_ELEMENT *src = place_on(m_dygr_die_info, src_atom);
    const DYGR_PLACE_ELEMENT *own = place_on(m_dygr_die_info, iterm->get_atom());
    // A driver at the same x and y is checked against the first set; any other, including one
    // where either place is unknown, falls through to the second.
    if (src && own && src->x == own->x && src->y == own->y)
        return er_data->in_first_iterm_set(iterm);
    return er_data->in_second_iterm_set(iterm);
}

int32_t RTM_NODE_CAPACITY_EARLY_RTM::get_iterm_capacity(const CDB_ATOM_ITERM *iterm) const
{
    RTM_ASSERT(iterm != NULL);
    const CDB_ATOM_NODE *atom = iterm->get_atom();
    if (!atom)
        return 0;
    const int port = iterm->get_port_type();
    // Carry ports are settled here and get at most 1, never the base capacity, and they skip the
    // checks below.
    if (atom->is_lcell_comb() && (port == 2 || port == 3 || port == 273))
        return carry_input_can_hold_register(iterm) ? 1 : 0;
    // With the switch on, an arithmetic cell with 2 LUT inputs still passes, but one with 3 gets
    // nothing.
    if (rtm_no_iterm_on_multi_input_adder && CUT_LCELL_UTIL::atom_is_arithmetic_mode_lcell(atom) &&
        CUT_LCELL_UTIL::get_num_lut_inputs(atom) > 2)
        return 0;
    if (rtm_early_rtm_disable_ff_iterms && atom->is_ff())
        return 0;
    if (m_post_placement && placement_blocks_input(iterm))
        return 0;
    if (!rtm_iterm_is_hipi(iterm, false))
        return 0;
    const bool block = CUT_HIPI_UTIL::is_a_mac(atom) || atom->is_ram() || atom->is_lutram();
    // The block limit can only lower the result: base 10 with limit 3 gives 3, base 1 with limit 4
    // gives 1.
    return block ? std::min(m_base_capacity, m_dsp_ram_capacity) : m_base_capacity;
}

// Needs no free-register map: while the switch is on, any sum or combinational output of a logic
// cell gets the base capacity, whether or not a free register was located.
int32_t RTM_NODE_CAPACITY_EARLY_RTM::get_oterm_capacity(const CDB_ATOM_OTERM *oterm) const
{
    if (!RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT || !oterm)
        return 0;
    const CDB_ATOM_NODE *atom = oterm->get_atom();
    if (!atom || !atom->is_lcell_comb())
        return 0;
    const int port = oterm->get_port_type();
    return port == DB_OPORT_SUM_OUT || port == DB_OPORT_COMB_OUT ? m_base_capacity : 0;
}

// The caller owns the returned object. Early retiming uses only the atom netlist, and the other
// variant only the routing-graph access and the free-register map.
RTM_NODE_CAPACITY *create_rtm_node_capacity(bool early_rtm, const RTM_DYGR *dygr, const RTM_FREE_FF_MAP *free_ff_map,
                                            const CDB_ATOM_NETLIST *atom_netlist)
{
    if (early_rtm)
        return new RTM_NODE_CAPACITY_EARLY_RTM(atom_netlist);
    return new RTM_NODE_CAPACITY_PELORIN7(dygr, free_ff_map);
}
