// Free flip-flop sites behind LUT outputs.
#include "device/rtm_free_ff_map.h"

#include <string>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "netlist/rtm_misc.h"

namespace {

// Port types of LUT outputs that can have a free site, and inputs that mark six-input use.
constexpr int LUT_OUT_PORT_A = 8;
constexpr int LUT_OUT_PORT_B = 9;
// Splits a z position into its ALM and the place inside it: z = 14 has base 12 and offset 2.
constexpr int ALM_POSITIONS = 6;
// Reason bits of the atom-modification manager (category 41, tag "HIPI") that forbid a free site.
constexpr uint64_t FREE_FF_FORBIDDING_RULES = (1ull << 25) | (1ull << 26) | (1ull << 27) | (1ull << 28);

bool is_leout(const std::string &m, const char *name) { return m == name; }
// Either bit matches. find_position_nd takes b0leout as the top output of the ALM and b1leout as
// the other one.
bool is_b0leout(const std::string &m) { return is_leout(m, "b0leout[0]") || is_leout(m, "b0leout[1]"); }
bool is_b1leout(const std::string &m) { return is_leout(m, "b1leout[0]") || is_leout(m, "b1leout[1]"); }

// The cache holds -1 until the first call, then 0 or 1, so a setting is read once per process.
// Each key needs a cache variable of its own, or two settings would share one answer.
bool free_ff_ini_once(const char *key, int &cache)
{
    if (cache < 0)
        cache = cfg_is_on(key, false) ? 1 : 0;
    return cache == 1;
}
int s_override_6lut = -1;
int s_freeff_6lut = -1;

} // namespace

// Builds the map in two passes over the atoms. The first records which flip-flop sites are taken;
// it has to be complete before the second, because the search for a site also looks at
// neighbouring sites. With the option off both maps stay empty and the arguments are not touched.
RTM_FREE_FF_MAP::RTM_FREE_FF_MAP(const CDB_ATOM_NETLIST *atom_netlist, const DYGR_DIE_INFO *die_info)
{
    if (!RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT)
        return;
    rtm_dbg_print("Using free ALM FFs after LUTs\n");
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    // Without a device the family is 0, and the flags are then set from that value like any other.
    int family = device ? device->get_basic_info().get_family_enum() : 0;
    m_is_fm = family == DEV_FAMILY_FM;
    m_is_nd = family == DEV_FAMILY_ND;
    RTM_ASSERT(atom_netlist != nullptr && die_info != nullptr);
    m_place = die_info->get_place_info();

    std::vector<CDB_ATOM_NODE *> atoms = rtm_collect_hier_atoms(*atom_netlist);
    // An unplaced flip-flop takes no site, so it is left out.
    for (const CDB_ATOM_NODE *atom : atoms)
        if (rtm_atom_is_lab_ff(atom) && atom->get_location_index() >= 0)
            m_lab_ff_at[static_cast<DEV_GLOBAL_ID>(atom->get_location_index())] = atom;
    for (const CDB_ATOM_NODE *atom : atoms) {
        if (!atom->is_lcell_comb())
            continue;
        for (const CDB_ATOM_OTERM *oterm : atom->oterms()) {
            int type = oterm->get_port_type();
            if (type != LUT_OUT_PORT_A && type != LUT_OUT_PORT_B)
                continue;
            DEV_GLOBAL_ID site = find_free_ff(oterm);
            // The search checks the neighbour of a site but not whether the site itself is taken;
            // that test is made here, and without it an occupied site could be offered.
            if (site != DEV_ILLEGAL_GLOBAL_ID && !m_lab_ff_at.count(site))
                m_lcell_oterm_to_free_ff[oterm] = site;
        }
    }
}

// A plain lookup: outputs that were rejected, unknown outputs and a map built with the option off
// all give the illegal gid.
DEV_GLOBAL_ID RTM_FREE_FF_MAP::get_free_ff_location(const CDB_ATOM_OTERM *oterm) const
{
    auto it = m_lcell_oterm_to_free_ff.find(oterm);
    return it == m_lcell_oterm_to_free_ff.end() ? DEV_ILLEGAL_GLOBAL_ID : it->second;
}

DEV_GLOBAL_ID RTM_FREE_FF_MAP::ff_site(int x, int y, int position) const
{
    return m_place->get_gid(DEV_ELEMENT_LAB_FF, x, y, position);
}

// Applies the rejections common to both families first, then computes the position in the family's
// own way. The location must be known by now: the LUT has to be placed, since its record gives the
// x, y and z that everything below builds on.
DEV_GLOBAL_ID RTM_FREE_FF_MAP::find_free_ff(const CDB_ATOM_OTERM *oterm) const
{
    int type = oterm->get_port_type();
    if (type != LUT_OUT_PORT_A && type != LUT_OUT_PORT_B)
        return DEV_ILLEGAL_GLOBAL_ID;
    const CDB_ATOM_NODE *lut = oterm->get_atom();
    DEV_GLOBAL_ID lcell_gid = lut->get_location_index() < 0 ? DEV_ILLEGAL_GLOBAL_ID
                                                             : static_cast<DEV_GLOBAL_ID>(lut->get_location_index());
    RTM_CHECK_TEXT(lcell_gid != DEV_ILLEGAL_GLOBAL_ID, "lcell_gid != DEV_ILLEGAL_GLOBAL_ID");
    const DYGR_PLACE_ELEMENT *rec = m_place->get_place_element(lcell_gid);
    RTM_CHECK_TEXT(rec != nullptr, "lcell_gid != DEV_ILLEGAL_GLOBAL_ID");
    // Without a modification manager there are no rules to consult and the search goes on.
    if (AMM_ATOM_MOD_MANAGER *amm = CUT_UTIL::get_atom_mod_manager())
        if (amm->get_rules(lut, 41, AMM_TAG_HIPI) & FREE_FF_FORBIDDING_RULES)
            return DEV_ILLEGAL_GLOBAL_ID;
    if (rtm_lcell_has_bit_55(lut))
        return DEV_ILLEGAL_GLOBAL_ID;

    int position = -1;
    if (m_is_fm) {
        // Rounds z down to the first position of its ALM, for example 16 / 6 * 6 = 12.
        int base = rec->z / ALM_POSITIONS * ALM_POSITIONS;
        for (auto it = oterm->begin_iterm_fanout(CDB_TRAVERSE_HIER), e = oterm->end_iterm_fanout(CDB_TRAVERSE_HIER);
             it != e; ++it) {
            const CDB_ATOM_NODE *fan = (*it)->get_atom();
            // An unplaced fan-out cannot be in this ALM yet, so it does not rule the site out.
            if (fan->get_location_index() < 0)
                continue;
            const DYGR_PLACE_ELEMENT *f = m_place->get_place_element(static_cast<DEV_GLOBAL_ID>(fan->get_location_index()));
            if (f && f->x == rec->x && f->y == rec->y && f->z / ALM_POSITIONS * ALM_POSITIONS == base)
                return DEV_ILLEGAL_GLOBAL_ID; // the output already feeds its own ALM
        }
        int offset = find_position_fm(oterm);
        if (offset < 0)
            return DEV_ILLEGAL_GLOBAL_ID;
        position = base + offset;
    } else {
        RTM_CHECK_TEXT(m_is_nd, "m_is_nd");
        // This path runs final_site itself, so its result must not be passed through it again.
        return find_position_nd(oterm, rec->z, rec->x, rec->y);
    }
    return final_site(rec->x, rec->y, position);
}

// The offset inside the ALM from the output's single leout mapping; -1 for none.
int RTM_FREE_FF_MAP::find_position_fm(const CDB_ATOM_OTERM *oterm) const
{
    // Offsets 0 and 3 do not occur. With an ALM base of 12, b1leout[0] leads to position 16.
    static const struct {
        const char *name;
        int offset;
    } s_offsets[] = {{"b0leout[0]", 1}, {"b0leout[1]", 2}, {"b1leout[0]", 4}, {"b1leout[1]", 5}};
    int offset = -1;
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    for (ZSYM m : a2c->get_atom_mapping(oterm)) {
        for (const auto &o : s_offsets) {
            if (m.str() != o.name)
                continue;
            rtm_dbg_print("%s => %s\n", oterm->get_atom()->get_string_hpath().c_str(), o.name);
            // A second match makes the output ambiguous, even if it names the same entry, so no
            // site is offered.
            if (offset >= 0) {
                rtm_dbg_print("    multiple mappings; ignoring lcell\n");
                return -1;
            }
            offset = o.offset;
        }
    }
    return offset;
}

// Decides first whether the LUT counts as six-input. If not, the output gets a site next to the
// LUT's own position, chosen by port type. If so, a site is offered only under a setting and only
// to an output mapped to b1leout. The LUT_MODE metadata can be overruled on the way, which changes
// the atom's data and not just this map.
DEV_GLOBAL_ID RTM_FREE_FF_MAP::find_position_nd(const CDB_ATOM_OTERM *oterm, int lut_pos, int x, int y) const
{
    CDB_ATOM_NODE *lut = oterm->get_atom();
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    const bool verbose = RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_VERBOSE;
    std::string mode = a2c->get_atom_metadata(lut, ZSYM("LUT_MODE")).str();
    bool wide = mode == "LUT6" || mode == "LUT7" || mode == "LUT8";
    // Evidence from the actual inputs, kept apart from the LUT_MODE claim in wide: a connected
    // port 17, 18 or 19, or an input mapped to a leimc1 or leimd1 name. The override below is
    // allowed only when this evidence is absent.
    bool six_input = false;
    for (int port : {17, 18, 19}) {
        CDB_ATOM_ITERM *t = lut->get_input_term_by_type(port);
        if (t && t->is_connected())
            six_input = true;
    }
    for (const CDB_ATOM_ITERM *t : lut->iterms()) {
        for (ZSYM m : a2c->get_atom_mapping(t)) {
            if (verbose)
                rtm_dbg_print("Got zsym %s for iterm %s:%s\n", m.cname(), lut->get_string_hpath().c_str(),
                              t->get_pin_name().c_str());
            if (m.str().find("leimc1") != std::string::npos || m.str().find("leimd1") != std::string::npos) {
                if (verbose)
                    rtm_dbg_print("Found 6-lut input\n");
                six_input = true;
            }
        }
    }
    const std::vector<ZSYM> &mapping = a2c->get_atom_mapping(oterm);
    // Starts from the placement: position 12 is top, position 15 is not. The first mapping may
    // overturn this, which sets top_changed; every later mapping must agree with the first.
    bool is_output_top = lut_pos % ALM_POSITIONS == 0;
    bool found_entry = false;
    bool top_changed = false;
    for (ZSYM m : mapping) {
        bool top = is_b0leout(m.str());
        if (top)
            RTM_CHECK_TEXT(!found_entry || is_output_top == true, "!found_entry || (is_output_top == true)");
        else
            RTM_CHECK_TEXT(!found_entry || is_output_top == false, "!found_entry || (is_output_top == false)");
        if (!top && !is_b1leout(mapping.front().str()))
            RTM_INTERNAL_WARNING("Unknown zsym %s for %s", mapping.front().cname(), lut->get_string_hpath().c_str());
        if (top != is_output_top)
            top_changed = true;
        is_output_top = top;
        found_entry = true;
    }
    bool six_lut = wide || six_input;
    // The mode is overruled only if nothing but LUT_MODE speaks for a wide LUT and the mappings
    // agree with the placed position.
    if (free_ff_ini_once("rtm_override_6lut", s_override_6lut) && wide && !six_input && !top_changed) {
        // The site a six-input LUT would use. Positions 12 and 15 of one ALM both lead to 16.
        int partner = lut_pos % ALM_POSITIONS == 0 ? lut_pos + 4 : lut_pos + 1;
        DEV_GLOBAL_ID lut6_ff_gid = ff_site(x, y, partner);
        RTM_CHECK_TEXT(lut6_ff_gid != DEV_ILLEGAL_GLOBAL_ID, "lut6_ff_gid != DEV_ILLEGAL_GLOBAL_ID");
        // A register already in that site means the LUT is really used in its wide form, so the
        // mode stands.
        if (m_lab_ff_at.count(lut6_ff_gid)) {
            if (verbose)
                rtm_dbg_print("Not override 6-lut LUT_MODE setting of %s since 6lut reg in use\n",
                              lut->get_string_hpath().c_str());
        } else {
            if (verbose)
                rtm_dbg_print("Override 6-lut LUT_MODE setting of %s\n", lut->get_string_hpath().c_str());
            // Removes the metadata from the LUT itself, so the change outlives the building of
            // this map.
            a2c->delete_atom_metadata(lut, ZSYM("LUT_MODE"));
            six_lut = false;
        }
    }
    int type = oterm->get_port_type();
    // Port type 8 takes the next position and 9 the one after: a LUT at 15 leads to 16 or 17.
    if (!six_lut)
        return final_site(x, y, lut_pos + (type == LUT_OUT_PORT_A ? 1 : 2));
    if (!free_ff_ini_once("rtm_freeff_6lut", s_freeff_6lut) || mapping.empty())
        return DEV_ILLEGAL_GLOBAL_ID;
    // One b0leout entry anywhere in the mapping is enough to reject the output; the check after
    // this loop then only needs the first entry.
    for (ZSYM m : mapping)
        if (is_b0leout(m.str()))
            return DEV_ILLEGAL_GLOBAL_ID;
    if (!is_b1leout(mapping.front().str())) {
        RTM_INTERNAL_WARNING("Unknown zsym %s for %s", mapping.front().cname(), lut->get_string_hpath().c_str());
        return DEV_ILLEGAL_GLOBAL_ID;
    }
    if (type != LUT_OUT_PORT_B)
        RTM_INTERNAL_ERROR("Unexpected port type %d", type);
    // Uses the same step as the partner computed for the override, so position 12 and position 15
    // both end at 16.
    return final_site(x, y, lut_pos + (lut_pos % ALM_POSITIONS == 0 ? 4 : 1));
}

// Last gate for both families: turns a position into a gid after looking at the other flip-flop of
// the pair. Whether the position itself is occupied is left to the constructor.
DEV_GLOBAL_ID RTM_FREE_FF_MAP::final_site(int x, int y, int p) const
{
    if (p < 0)
        return DEV_ILLEGAL_GLOBAL_ID;
    // Sites pair up inside each group of three: 13 goes with 14, and 16 with 17, in both
    // directions.
    int adj = p % 3 == 1 ? p + 1 : p - 1;
    DEV_GLOBAL_ID adj_ff_gid = ff_site(x, y, adj);
    RTM_CHECK_TEXT(adj_ff_gid != DEV_ILLEGAL_GLOBAL_ID, "adj_ff_gid != DEV_ILLEGAL_GLOBAL_ID");
    auto it = m_lab_ff_at.find(adj_ff_gid);
    if (it != m_lab_ff_at.end()) {
        const CDB_ATOM_NODE *adj_atom = it->second;
        RTM_CHECK_TEXT(adj_atom != nullptr, "adj_atom != nullptr");
        // An occupied neighbour does not rule the site out by itself. It does so only when it has
        // an input term of port type 8, 30 or 31; the term's presence is enough, connected or not.
        for (const CDB_ATOM_ITERM *t : adj_atom->iterms()) {
            int pt = t->get_port_type();
            if (pt == 8 || pt == 30 || pt == 31)
                return DEV_ILLEGAL_GLOBAL_ID;
        }
    }
    DEV_GLOBAL_ID ff_gid = ff_site(x, y, p);
    RTM_CHECK_TEXT(ff_gid != DEV_ILLEGAL_GLOBAL_ID, "ff_gid != DEV_ILLEGAL_GLOBAL_ID");
    return ff_gid;
}
