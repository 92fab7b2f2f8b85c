// Slots of a fitted design by kind.
#include "tools/vexel/vexel_slots.h"

#include <memory>

#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "config/rtm_zsf.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_node_capacity.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_report.h"
#include "tdb/rtm_tdb_netlist_mgr.h"

bool vexel_count_slots(CMP_FACADE &facade, std::map<std::string, long long> &counts, std::string &error)
{
    counts.clear();
    const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    const TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    {
        // The slow model builds the netlist, then the fast corner is loaded into it; a failed
        // build skips the load. Failure returns before the engine's corner count is changed, with
        // counts empty.
        PTI_DELAY_ANNOTATOR dat(&facade, true);
        if (!dat.start(PTI_INVOKE_BUILD, false, slow, false) || !dat.start(PTI_INVOKE_LOAD_CORNER, false, fast, false)) {
            error = "timing netlist: " + dat.get_error();
            return false;
        }
    }
    sta_initialize_after_tdb_build();
    // The corner count is a static shared by the whole process, so it is put back below once the
    // engine's objects are gone.
    const uint64_t saved_corners = MC_MICRO_DELAYS::s_num_corners;
    CDB_CHIP_DB_ENTRY *chip = CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance())->get_chip_db_entry();
    {
        // This block bounds the life of the flow state: its objects are given pointers to the
        // timing netlist and must be gone before the teardown that follows.
        RTM_FLOW_STATE fs(facade.get_atom_netlist(), &facade, nullptr, RTM_INSTRUCTION_COUNTER());
        fs.m_zsf = std::make_unique<RTM_ZSF>(&facade, false);
        // From here on, objects take raw pointers to ones made earlier, so the order of
        // construction matters.
        fs.m_corner_mgr = std::make_unique<RTM_CORNER_MGR>(&facade, false, fs.m_zsf.get());
        // Set from the manager just built, before the delay model and the later objects are made.
        MC_MICRO_DELAYS::s_num_corners = static_cast<uint64_t>(fs.m_corner_mgr->get_num_corners());
        fs.m_dygr = std::make_unique<RTM_DYGR>(false, facade.get_atom_netlist(), chip);
        fs.m_node_capacity.reset(create_rtm_node_capacity(false, fs.m_dygr.get(), nullptr, facade.get_atom_netlist()));
        fs.m_delay_model =
            std::make_unique<RTM_DELAY_MODEL>(false, fs.is_fm(), fs.m_corner_mgr.get(), fs.m_dygr.get(), chip);
        TDB_NETLIST *tdb = TDB_MANAGER::get()->get_tdb_netlist();
        fs.m_rnl_netlist = std::make_unique<RTM_RNL_NETLIST>(tdb, nullptr);
        fs.m_hipi_slot_mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(fs.m_rnl_netlist.get(), false, nullptr, nullptr,
                                                                 fs.m_dygr.get(), nullptr);
        fs.m_clock_map = std::make_unique<RTM_CLOCK_MAP>(tdb, fs.m_hipi_slot_mgr.get(), fs.m_corner_mgr.get(),
                                                         facade.get_atom_netlist());
        fs.m_report = std::make_unique<RTM_REPORT>();
        // Has to come before the count: it expands the routed nets, and the loop below walks the
        // resulting nodes.
        fs.create_tdb_netlist_mgr()->update_netlist_with_res();
        // Entered as 0 first so that a kind without sites still appears in the result.
        for (int type : {RTM_NODE_TYPE_FF, RTM_NODE_TYPE_ITERM, RTM_NODE_TYPE_RE, RTM_NODE_TYPE_BURIED,
                         RTM_NODE_TYPE_LATCH, RTM_NODE_TYPE_FREE_FF, RTM_NODE_TYPE_I_TERMINAL,
                         RTM_NODE_TYPE_O_TERMINAL, RTM_NODE_TYPE_B_TERMINAL})
            counts[RTM_NODE_TYPE_name(type)] = 0;
        const RTM_RNL_NETLIST &view = *fs.m_rnl_netlist;
        // Ids run up to the node count, and null nodes among them are passed over; a node of type
        // 0 is not counted either.
        for (int id = 0; id < view.get_node_count(); ++id)
            if (!view.get_node(id).is_null())
                if (const int type = fs.m_hipi_slot_mgr->get_node_type(id))
                    ++counts[RTM_NODE_TYPE_name(type)];
    }
    MC_MICRO_DELAYS::s_num_corners = saved_corners;
    // The analysis corners are emptied and the timing structures deleted before the manager's
    // netlist pointer is cleared.
    sta_get_db_mgr()->set_analysis_corners({}, {});
    sta_delete_timing_structures();
    TDB_MANAGER::get()->set_tdb_netlist(nullptr);
    return true;
}
