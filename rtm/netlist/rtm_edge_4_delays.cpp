// The engine's four-delay record of a host timing edge: loading from and storing to the edge.
#include "netlist/rtm_edge_4_delays.h"

#include <utility>

#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg_switches.h"

namespace {

// Converts a host timing edge's four delays to the engine's signed form and back, exchanging the
// transitions on inverting edges and passing the no-delay marker through untouched both ways.
constexpr int32_t NO_DELAY = static_cast<int32_t>(0x80000001u);

int32_t negate(int32_t v) { return v == NO_DELAY ? v : -v; }
// With a reduction of 30, a host minimum of 120 loads as -120 and stores back as 30 + 120 = 150.
int32_t from_hold(int32_t v) { return v == NO_DELAY ? v : RTM_INI::tdb_global_hold_reduction - v; }
bool is_inverting(const TDB_EDGE *edge) { return (edge->get_flags() & TDB_EDGE_UNATENESS_MASK) != 0; }

} // namespace

void RTM_EDGE_4_DELAYS::load_from_tdb_edge(const TDB_EDGE *edge, const TDB_CORNER *corner)
{
    int32_t *d = m_delays;
    edge->get_4_delays(d[2], d[0], d[3], d[1], corner);
    if (is_inverting(edge)) {
        std::swap(d[2], d[3]);
        std::swap(d[0], d[1]);
    }
    d[0] = negate(d[0]);
    d[1] = negate(d[1]);
}

void RTM_EDGE_4_DELAYS::store_to_tdb_edge(TDB_EDGE *edge, const TDB_CORNER *corner) const
{
    const int32_t *d = m_delays;
    // Crossing the indices here undoes the exchange made on loading.
    if (is_inverting(edge))
        edge->set_4_delays(d[3], from_hold(d[1]), d[2], from_hold(d[0]), corner);
    else
        edge->set_4_delays(d[2], from_hold(d[0]), d[3], from_hold(d[1]), corner);
}
