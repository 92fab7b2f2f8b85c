/*
 * Carries clock delays and unateness between host timing edges and conversion records, and renders
 * the records as text. A record stores the eight delays in its own slot order, so reading,
 * comparing and writing an edge must all use the same mapping. Text is built from the inside out:
 * a dump joins its entries, and each entry embeds its delay record.
 */
#include "tdb/rtm_hipi_convert.h"

#include <algorithm>
#include <cstdio>

#include "host/timing/tdb/tdb_defs.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"

// Spells out by hand the mapping in s_host_slot: record slot k takes h[s_host_slot[k]]. A change
// to one needs the same change in the other.
void RTM_EDGE_DELAY_INFO::from_tdb_edge(const TDB_EDGE *edge, const TDB_CORNER *corner)
{
    int32_t h[8];
    edge->get_all_delays(h, corner);
    d0 = h[4];
    d1 = h[6];
    d2 = h[7];
    d3 = h[5];
    d4 = h[0];
    d5 = h[2];
    d6 = h[3];
    d7 = h[1];
    unateness = static_cast<uint8_t>((edge->get_flags() & TDB_EDGE_UNATENESS_MASK) >> TDB_EDGE_UNATENESS_SHIFT);
}

namespace {

// Host delay-set slot of each record slot.
constexpr int s_host_slot[8] = {4, 6, 7, 5, 0, 2, 3, 1};

} // namespace

bool RTM_EDGE_DELAY_INFO::matches_tdb_edge(const TDB_EDGE *edge, const TDB_CORNER *corner) const
{
    int32_t h[8];
    uint8_t u = 0;
    if (edge) {
        edge->get_all_delays(h, corner);
        u = static_cast<uint8_t>((edge->get_flags() & TDB_EDGE_UNATENESS_MASK) >> TDB_EDGE_UNATENESS_SHIFT);
    } else {
        std::fill(h, h + 8, ILLEGAL_DELAY);
    }
    if (u != unateness)
        return false;
    const int32_t rec[8] = {d0, d1, d2, d3, d4, d5, d6, d7};
    // Only the slots that count for this unateness are compared: a negative record checks d1, d3,
    // d5, d7 against h[6], h[5], h[2], h[1].
    for (int k = unateness ? 1 : 0; k < 8; k += 2)
        if (rec[k] != h[s_host_slot[k]])
            return false;
    return true;
}

void RTM_EDGE_DELAY_INFO::apply_to_tdb_edge(TDB_EDGE *edge, const TDB_CORNER *corner) const
{
    const int32_t rec[8] = {d0, d1, d2, d3, d4, d5, d6, d7};
    int32_t h[8];
    // The inverse of from_tdb_edge, so d0 goes back to h[4]. The table names each host slot once,
    // which leaves no element of h unset.
    for (int k = 0; k < 8; ++k)
        h[s_host_slot[k]] = rec[k];
    edge->set_unateness(static_cast<CDB_UNATENESS_ENUM>(unateness));
    edge->set_or_add_all_delays(h, corner, false);
}

std::string RTM_EDGE_DELAY_INFO::to_string() const
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "<%s: %d %d %d %d %d %d %d %d>", unateness ? "NEG" : "POS", d0, d1, d2, d3, d4, d5,
                  d6, d7);
    return buf;
}

HIPI_CONVERT_ENTRY::HIPI_CONVERT_ENTRY(const RTM_HIPI_SLOT &slot, bool keeper_was_reg)
    : slot_id(slot.get_id()), slot_type(static_cast<uint8_t>(slot.get_type())),
      placeholder(slot.is_hipi_placeholder()), pre_placed(slot.is_hipi_pre_placed())
{
    // Changes its own bit alone, so the default FLAG_DONT_CARE survives.
    set_was_reg(keeper_was_reg);
}

std::string HIPI_CONVERT_ENTRY::to_string(const RTM_HIPI_SLOT_MGR &mgr) const
{
    std::string out;
    if (slot_id != RTM_HIPI_SLOT::INVALID_SLOT_ID)
        out = mgr.get_slot_from_slot_id(slot_id).get_string(mgr);
    char buf[96];
    std::snprintf(buf, sizeof buf, ": reg=%c->%c clk_re_hop_id=%d invert=%c delay=", get_was_reg() ? 'Y' : 'N',
                  get_is_reg() ? 'Y' : 'N', clk_re_hop_id, get_invert() ? 'Y' : 'N');
    out += buf;
    out += clock_delays.to_string();
    // The timing node's name wins when both new nodes are set.
    if (new_tdb_node) {
        out += " => ";
        out += new_tdb_node->get_name();
    } else if (new_rtm_node && mgr.get_rtm_netlist()) {
        out += " => ";
        out += mgr.get_rtm_netlist()->get_node_name(new_rtm_node);
    }
    return out;
}

std::string HIPI_CONVERT_INFO::dump(const RTM_HIPI_SLOT_MGR &mgr) const
{
    std::string out = "HIPI_CONVERT_INFO::dump():\n";
    for (const HIPI_CONVERT_ENTRY &e : m_entries) {
        out += e.to_string(mgr);
        out += '\n';
    }
    out += "HIPI_CONVERT_INFO::dump() end.\n";
    return out;
}
