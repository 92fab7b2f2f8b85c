// Synchronizer and clock-transfer source slots. Both searches only mark host timing-node ids in a
// byte array; the sets are filled afterwards in ascending node-id order, so their content does
// not depend on the schedule of the parallel search.
#include "restrictions/rtm_synchronizer.h"

#include <algorithm>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"

namespace {

// Flags of the atom-modification rules that make a register a clock-transfer source.
constexpr AMM_FLAG_SET k_ct_source_flags =
    (AMM_FLAG_SET(1) << AMM_FLAG_DRIVES_CLOCK) | (AMM_FLAG_SET(1) << AMM_FLAG_SYNCHRONIZATION_REGISTER);

// The timing node of a host id, null for an id that names no live node.
TDB_NODE *live_node(const TDB_NETLIST *nl, int64_t id)
{
    // The range test runs on the 64-bit id before it is narrowed to int, so an oversized id cannot
    // wrap round to a valid one. With 10 nodes, ids -1 and 10 both give null without a lookup.
    return id >= 0 && id < nl->get_node_count() ? nl->get_live_node(static_cast<int>(id)) : nullptr;
}

// Switches the atom-modification manager into query mode and back.
class AMM_QUERY_MODE_SCOPE
{
public:
    // The manager pointer is dereferenced here, so it must not be null. The value returned by the
    // switch is kept for the destructor to hand back, which lets scopes nest.
    explicit AMM_QUERY_MODE_SCOPE(AMM_ATOM_MOD_MANAGER *amm) : m_amm(amm), m_prev(amm->set_query_mode(true)) {}
    ~AMM_QUERY_MODE_SCOPE() { m_amm->set_query_mode(m_prev); }
    AMM_QUERY_MODE_SCOPE(const AMM_QUERY_MODE_SCOPE &) = delete;
    AMM_QUERY_MODE_SCOPE &operator=(const AMM_QUERY_MODE_SCOPE &) = delete;

private:
    AMM_ATOM_MOD_MANAGER *m_amm;
    bool m_prev;
};

} // namespace

RTM_SYNCHRONIZER::RTM_SYNCHRONIZER(const RTM_HIPI_SLOT_MGR &hipi_slot_mgr)
{
    GEN_PROFILER profiler("RTM", "RTM_SYNCHRONIZER::ctor");
    const TDB_NETLIST *tdb_netlist = hipi_slot_mgr.get_tdb_netlist();
    RTM_ASSERT(tdb_netlist);
    // Whole bytes, not vector<bool>: the parallel search writes neighbouring ids from different
    // threads, and packed bits would share a word and race.
    std::vector<uint8_t> marked(static_cast<size_t>(tdb_netlist->get_node_count()), 0);
    populate_synchronizer_slots(hipi_slot_mgr, marked);
    populate_ct_source_slots(hipi_slot_mgr, marked);
    rtm_dbg_print("Sync results: slots=%llu, ct=%llu", static_cast<unsigned long long>(m_synchronizer_slots.size()),
                  static_cast<unsigned long long>(m_ct_source_slots.size()));
}

void RTM_SYNCHRONIZER::populate_synchronizer_slots(const RTM_HIPI_SLOT_MGR &mgr, std::vector<uint8_t> &marked)
{
    const TDB_NETLIST *nl = mgr.get_tdb_netlist();
    const RTM_RNL_NETLIST *view = mgr.get_rnl_netlist();
    TDC_ACCESSORIES *tdc = tdc_get_accessories();
    RTM_ASSERT(tdc);
    // The host hands over a vector of its own making, or null when it knows no synchronizers.
    std::unique_ptr<std::vector<TDC_SYNCHRONIZER_RECORD>> records(tdc->get_synchronizer_registers(1));
    // Null leaves the synchronizer set empty; the constructor still goes on to the clock-transfer
    // search.
    if (!records)
        return;

    GEN_PROFILER populate("RTM", "Populate synchronizer slots");
    const size_t num_nodes = marked.size();
    {
        GEN_PROFILER find("RTM", "Find slots");
        for (const TDC_SYNCHRONIZER_RECORD &rec : *records) {
            const TDB_NODE *node = live_node(nl, rec.node_id);
            const RNL_NODE rnl_keeper = view->get_rnl_node_of_tdb_node(node);
            RTM_CHECK_TEXT(!rnl_keeper.is_null(), "rnl_keeper");
            // The insert loop below asks for the anchor id of a keeper, so nodes that are no
            // keeper site must never be marked.
            if (!mgr.is_node_keeper_site(rnl_keeper))
                continue;
            // With the setting off, three records of which one has is_first set give one mark;
            // with it on, they give three. A node recorded twice still yields one mark.
            if (RTM_CFG::RTM_ALL_SYNCHRONIZER_REG_MIN_1 || rec.is_first) {
                const size_t inode = static_cast<size_t>(node->get_id());
                RTM_CHECK_TEXT(inode < num_nodes, "inode < num_nodes");
                marked[inode] = 1;
            }
            // This also reports keeper registers that were left unmarked, shown with "first N".
            if (RTM_CFG::RTM_SYNCHRONIZER_VERBOSE)
                rtm_dbg_print("Reg %s is synchronizer (first %c)", tdb_node_name(node, nl).c_str(),
                              rec.is_first ? 'Y' : 'N');
        }
    }
    GEN_PROFILER insert("RTM", "Insert to hash table");
    for (size_t inode = 0; inode < num_nodes; ++inode) {
        if (!marked[inode])
            continue;
        const RNL_NODE rnl_keeper = view->get_rnl_node_of_tdb_node(live_node(nl, static_cast<int64_t>(inode)));
        RTM_CHECK_TEXT(!rnl_keeper.is_null(), "rnl_keeper");
        m_synchronizer_slots.insert(static_cast<uint32_t>(mgr.get_anchor_id_of_keeper(rnl_keeper)));
    }
}

void RTM_SYNCHRONIZER::populate_ct_source_slots(const RTM_HIPI_SLOT_MGR &mgr, std::vector<uint8_t> &marked)
{
    GEN_PROFILER populate("RTM", "Populate clock transfer sources");
    const TDB_NETLIST *nl = mgr.get_tdb_netlist();
    const RTM_RNL_NETLIST *view = mgr.get_rnl_netlist();
    AMM_ATOM_MOD_MANAGER *amm = AMM_ATOM_MOD_MANAGER::get();
    RTM_ASSERT(amm);
    // The scope lasts to the end of the function, so query mode covers all rule lookups of the
    // worker threads and the previous mode returns on any exit.
    AMM_QUERY_MODE_SCOPE query_mode(amm);

    // The array still holds the marks of the synchronizer search. Without clearing, a synchronizer
    // at id 7 would enter the clock-transfer set even with neither flag set.
    std::fill(marked.begin(), marked.end(), 0);
    const int num_nodes = static_cast<int>(marked.size());
    {
        GEN_PROFILER find("RTM", "Find slots");
        auto body = [&](const tbb::blocked_range<int> &r) {
            for (int id = r.begin(); id != r.end(); ++id) {
                const TDB_NODE *node = nl->get_live_node(id);
                if (!node)
                    continue;
                const RNL_NODE rnl_node = view->get_rnl_node_of_tdb_node(node);
                if (rnl_node.is_null() || !mgr.is_node_keeper_site(rnl_node))
                    continue;
                const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(rnl_node, mgr);
                const CDB_ATOM_OTERM *oterm = slot.get_oterm(mgr);
                if (!oterm)
                    continue;
                const AMM_FLAG_SET flags = amm->get_rules(oterm->get_atom(), AMM_MOD_KIND_RETIME, AMM_TAG_HIPI);
                // Either flag is enough: the masked value is zero just when both are absent.
                if ((flags & k_ct_source_flags) == 0)
                    continue;
                // The subranges do not overlap, so one thread writes a given byte and no lock is
                // needed. parallel_for returns after all bodies finish, before the marks are read.
                marked[id] = 1;
                if (RTM_CFG::RTM_SYNCHRONIZER_VERBOSE)
                    rtm_dbg_print("Identified reg %s as clock transfer source", tdb_node_name(node, nl).c_str());
            }
        };
        if (num_nodes > 0)
            tbb::this_task_arena::isolate([&] {
                // Isolation keeps a thread waiting for this loop from picking up unrelated outer
                // tasks. Grain size 1 is just the lower limit; the partitioner picks the actual
                // chunk sizes.
                tbb::parallel_for(tbb::blocked_range<int>(0, num_nodes, 1), body, tbb::auto_partitioner());
            });
    }
    GEN_PROFILER insert("RTM", "Insert to hash table");
    for (int id = 0; id < num_nodes; ++id) {
        if (!marked[id])
            continue;
        const TDB_NODE *node = nl->get_live_node(id);
        // Marks were set for live nodes, so the netlist must not lose nodes between the two loops.
        RTM_ASSERT(node);
        const RNL_NODE rnl_node = view->get_rnl_node_of_tdb_node(node);
        RTM_CHECK_TEXT(!rnl_node.is_null(), "rnl_node");
        // The set is filled serially here, so the workers never touch it.
        m_ct_source_slots.insert(static_cast<uint32_t>(mgr.get_anchor_id_of_keeper(rnl_node)));
    }
}
