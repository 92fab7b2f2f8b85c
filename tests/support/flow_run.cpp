// A flow state with the host timing-netlist manager over a fitted design.
#include "tests/support/flow_run.h"

#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "config/rtm_zsf.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_delay_model.h"
#include "reports/rtm_report.h"
#include "tests/support/test_support.h"

namespace vexel_test {

// Builds a flow state over a fitted design member by member; later objects take raw pointers to
// earlier ones, so the order of the steps matters. The host netlist's save path moves into the
// case's scratch folder first, and the destructor puts it back once the flow state is gone. A
// design that failed or has no netlist ends the constructor early with fs null, and the accessors
// that go through fs must not be used then. Apart from the state, take_arrivals analyses a netlist
// in its corners and compare_arrivals describes the first difference between two such results.
FLOW_RUN::FLOW_RUN(FITTED_DESIGN &d, bool engine_netlist, bool make_manager)
{
    // Read before the early return below, so the destructor has the right path to restore even
    // when no state was built.
    saved_netlist_path = TDB_MANAGER::get()->get_save_path();
    // scratch_dir() empties the case's folder on each call, so files a test put there before
    // making a FLOW_RUN are lost.
    TDB_MANAGER::get()->set_save_path((scratch_dir() / "tdb_netlist.sav").string());
    if (d.failed() || !d.tdb) {
        ADD_FAILURE() << "FLOW_RUN: the design is not annotated";
        return;
    }
    fs = std::make_unique<RTM_FLOW_STATE>(d.atoms(), d.facade.get(), nullptr, RTM_INSTRUCTION_COUNTER());
    fs->m_zsf = std::make_unique<RTM_ZSF>(d.facade.get(), false);
    fs->m_corner_mgr = std::make_unique<RTM_CORNER_MGR>(d.facade.get(), false, fs->m_zsf.get());
    // This count is static, shared by the whole process, and is set before the delay model and the
    // netlists are made.
    MC_MICRO_DELAYS::s_num_corners = static_cast<uint64_t>(fs->m_corner_mgr->get_num_corners());
    fs->m_dygr = std::make_unique<RTM_DYGR>(false, d.atoms(), d.chip());
    fs->m_node_capacity.reset(create_rtm_node_capacity(false, fs->m_dygr.get(), nullptr, d.atoms()));
    fs->m_delay_model = std::make_unique<RTM_DELAY_MODEL>(false, fs->is_fm(), fs->m_corner_mgr.get(), fs->m_dygr.get(),
                                                          d.chip());
    TDB_NETLIST *host = TDB_MANAGER::get()->get_tdb_netlist();
    // Without the engine netlist m_rtm_netlist stays null; the view and the slot manager are then
    // given a null pointer, and rtm() returns null.
    if (engine_netlist) {
        fs->m_rtm_netlist = std::make_unique<RTM_NETLIST>(fs->m_corner_mgr.get(), fs->m_dygr.get());
        fs->m_rtm_netlist->initialize(host);
    }
    fs->m_rnl_netlist = std::make_unique<RTM_RNL_NETLIST>(host, fs->m_rtm_netlist.get());
    fs->m_hipi_slot_mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(fs->m_rnl_netlist.get(), false, fs->m_rtm_netlist.get(),
                                                              nullptr, fs->m_dygr.get(), nullptr);
    fs->m_clock_map = std::make_unique<RTM_CLOCK_MAP>(host, fs->m_hipi_slot_mgr.get(), fs->m_corner_mgr.get(),
                                                      d.atoms());
    fs->m_report = std::make_unique<RTM_REPORT>();
    if (make_manager)
        fs->create_tdb_netlist_mgr();
}

FLOW_RUN::~FLOW_RUN()
{
    // Reset by hand because members are destroyed only after this body; otherwise the state would
    // be torn down with the old save path already back in place.
    fs.reset();
    TDB_MANAGER::get()->set_save_path(saved_netlist_path);
}

// Asks the manager on each call instead of keeping a pointer, so a netlist replaced during the
// test is followed.
TDB_NETLIST *FLOW_RUN::tdb() const { return TDB_MANAGER::get()->get_tdb_netlist(); }

int FLOW_RUN::count_slots(int type) const
{
    int n = 0;
    // Ids can have null nodes among them, which are skipped before the slot manager is asked for a
    // type.
    for (int id = 0; id < view().get_node_count(); ++id)
        if (!view().get_node(id).is_null() && slots().get_node_type(id) == type)
            ++n;
    return n;
}

ARRIVALS take_arrivals(const TDB_NETLIST &netlist)
{
    ARRIVALS a;
    // Kept with the result because the netlist may gain nodes later; compare_arrivals walks only
    // the ids that existed at this moment.
    a.node_count = netlist.get_node_count();
    std::vector<int> corners;
    for (int i = 0; i < netlist.get_corner_manager().get_num_corners(); ++i)
        corners.push_back(i);
    std::string error;
    a.result = sta_run_analysis(netlist, tdc_get_constraints(), corners, error);
    EXPECT_TRUE(a.result != nullptr) << error;
    return a;
}

std::string compare_arrivals(const ARRIVALS &before, const ARRIVALS &after, const TDB_NETLIST &netlist)
{
    // A missing analysis gives a text, so it can't pass for equal arrivals.
    if (!before.result || !after.result)
        return "no analysis";
    if (before.result->launch_keys.size() != after.result->launch_keys.size())
        return "launch keys differ";
    for (size_t c = 0; c < before.result->corners.size(); ++c) {
        const STA_CORNER_RESULT *b = before.result->corner(static_cast<int>(c));
        const STA_CORNER_RESULT *a = after.result->corner(static_cast<int>(c));
        if (!b || !a)
            return "corner " + std::to_string(c) + " missing";
        for (int id = 0; id < before.node_count; ++id) {
            // Side 0 is arr_out and side 1 arr_in, so a node that differs in both is reported by
            // its arr_out.
            for (int side = 0; side < 2; ++side) {
                const auto &bv = side ? b->arr_in : b->arr_out;
                const auto &av = side ? a->arr_in : a->arr_out;
                // An id past the end of a table reads as an empty span: with 8 entries, node 9 has
                // no arrivals, which equals a node whose list is empty.
                const auto x = static_cast<size_t>(id) < bv.size() ? bv[id] : std::span<const STA_ARRIVAL>();
                const auto y = static_cast<size_t>(id) < av.size() ? av[id] : std::span<const STA_ARRIVAL>();
                bool same = x.size() == y.size();
                // Entries are matched by position and compared exactly, without tolerance, so the
                // same arrivals in another order count as a difference.
                for (size_t k = 0; same && k < x.size(); ++k)
                    same = x[k].key == y[k].key && x[k].max[0] == y[k].max[0] && x[k].max[1] == y[k].max[1] &&
                           x[k].min[0] == y[k].min[0] && x[k].min[1] == y[k].min[1];
                if (!same) {
                    std::string text = "corner " + std::to_string(c) + " node " + std::to_string(id) + " ";
                    // A node no longer live in the netlist is reported by its number alone.
                    if (const TDB_NODE *n = netlist.get_live_node(id)) {
                        std::string name;
                        n->get_string_name(&netlist, name);
                        text += name;
                    }
                    // The first bracket holds the arrivals before, the second those after, each
                    // entry as key:max[0]/max[1]/min[0]/min[1].
                    for (const auto *v : {&x, &y}) {
                        text += " [";
                        for (const STA_ARRIVAL &r : *v)
                            text += " " + std::to_string(r.key) + ":" + std::to_string(r.max[0]) + "/" +
                                    std::to_string(r.max[1]) + "/" + std::to_string(r.min[0]) + "/" +
                                    std::to_string(r.min[1]);
                        text += " ]";
                    }
                    return text;
                }
            }
        }
    }
    return {};
}

} // namespace vexel_test
