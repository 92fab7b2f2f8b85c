// Host-data unload manager: takes host data the retime core does not need (logical-port maps,
// routing data, partition mapping models) out of memory around the core and brings it back for
// the steps that need it. One per flow state.
//
// Only the class exists so far; the unload and reload operations join it with the memory-unload
// work of the engine flow.
#pragma once

class RTM_UNLOAD_MGR
{
public:
    RTM_UNLOAD_MGR() = default;
    RTM_UNLOAD_MGR(const RTM_UNLOAD_MGR &) = delete;
    RTM_UNLOAD_MGR &operator=(const RTM_UNLOAD_MGR &) = delete;
};
