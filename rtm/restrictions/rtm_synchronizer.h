// Synchronizers: once per retiming run, the routing-register slots of the metastability
// synchronizer registers that the host's timing-constraint services find, and the slots of the
// registers whose atom-modification rules mark them as clock-transfer sources (registers that
// drive a clock, synchronization registers). The constraint graph keeps registers from moving
// backward into a synchronizer chain through the first set; the dual-graph builder receives the
// whole object. Built by the flow state after the slot manager and the rebuilt host timing
// netlist exist (and by the prediction and depopulation flows for their own netlists).
#pragma once

#include <cstdint>
#include <vector>

#include "h/ztl_hash_set_lite_sys.h"

class RTM_HIPI_SLOT_MGR;

class RTM_SYNCHRONIZER
{
public:
    using SLOT_SET = ZTL_HASH_SET_LITE<uint32_t>;

    // All work happens here: asks the host for the synchronizer registers and searches every host
    // timing node for clock-transfer sources. The slot manager must know its host timing netlist.
    explicit RTM_SYNCHRONIZER(const RTM_HIPI_SLOT_MGR &hipi_slot_mgr);
    ~RTM_SYNCHRONIZER() = default;
    RTM_SYNCHRONIZER(const RTM_SYNCHRONIZER &) = delete;
    RTM_SYNCHRONIZER &operator=(const RTM_SYNCHRONIZER &) = delete;

    // Slot ids (anchor node ids of keeper sites) of synchronizer registers.
    const SLOT_SET &get_synchronizer_slots() const { return m_synchronizer_slots; }
    // Slot ids of clock-transfer source registers.
    const SLOT_SET &get_ct_source_slots() const { return m_ct_source_slots; }

private:
    void populate_synchronizer_slots(const RTM_HIPI_SLOT_MGR &mgr, std::vector<uint8_t> &marked);
    void populate_ct_source_slots(const RTM_HIPI_SLOT_MGR &mgr, std::vector<uint8_t> &marked);

    SLOT_SET m_synchronizer_slots;
    SLOT_SET m_ct_source_slots;
};
