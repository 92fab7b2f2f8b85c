// Dynamic memory unloading of the engine object: host caches that the engine may tell to drop
// their contents while its running peak of virtual memory is above the limit.
#include <cinttypes>

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/mem_info.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow.h"

namespace {

// Gigabytes here are binary, 2^30 bytes: 1610612736 bytes print as 1.5.
double gb(uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(1ull << 30); }

const char *unload_type_name(RTM_MEMORY_UNLOAD_TYPE type)
{
    switch (type) {
    case RTM_MEMORY_UNLOAD_PTI:
        return "PTI";
    case RTM_MEMORY_UNLOAD_ZDL:
        return "ZDL";
    }
    RTM_INTERNAL_ERROR("Unknown memory unload type %d", static_cast<int>(type));
    return "";
}

} // namespace

void rtm_print_memory_usage(const char *label)
{
    rtm_dbg_print("Allocated: %-8.4f Peak: %-8.4f RTM_MEM::peak %-8.4f- %s", gb(mem_info_get_process_current_virtual_used()),
                  gb(mem_info_get_process_peak_virtual_used()), gb(RTM_MEM::peak.load()), label);
}

// Clearing first keeps a repeated call from doubling the entries. The order of the list is the
// order of unloading: ZDL is reached only when dropping PTI did not free enough.
void RTM_FLOW::setup_memory_unload()
{
    m_memory_unload_status.clear();
    m_memory_unload_status.push_back({RTM_MEMORY_UNLOAD_PTI, true});
    m_memory_unload_status.push_back({RTM_MEMORY_UNLOAD_ZDL, true});
}

void RTM_FLOW::print_memory_unload_status() const
{
    rtm_dbg_print("Unloaded status of memory subsystems:");
    for (const RTM_MEMORY_UNLOAD_STATUS &s : m_memory_unload_status)
        rtm_dbg_print("    %10s: %s", unload_type_name(s.m_type), s.m_loaded ? "LOADED" : "UNLOADED");
}

// Compares the running peak with the limit, then drops the loaded subsystems one after another,
// measuring process memory after each, until the excess is covered. The peak is restarted at the
// end.
void RTM_FLOW::unload_mem_if_neeeded()
{
    if (RTM_CFG::RTM_DYNAMIC_MEMORY_UNLOAD_VERBOSE) {
        rtm_print_memory_usage("unload_mem_if_neeeded");
        print_memory_unload_status();
    }
    const uint64_t peak = RTM_MEM::peak.load();
    const int32_t limit = RTM_CFG::RTM_DYNAMIC_MEMORY_UNLOAD_THRESHOLD_GB;
    // The shift drops the fraction of a gigabyte: with a limit of 8, a peak of 8.9 GB counts as 8
    // and returns, while 9.0 GB goes on.
    if (static_cast<int64_t>(static_cast<uint32_t>(peak >> 30)) <= limit)
        return;
    const uint64_t start = mem_info_get_process_current_virtual_used();
    const uint64_t limit_bytes = static_cast<uint64_t>(limit) << 30;
    // The excess to free: a peak of 10.5 GB over a limit of 8 gives 2.5 GB. The test keeps the
    // unsigned subtraction from wrapping.
    const uint64_t target = peak > limit_bytes ? peak - limit_bytes : 0;
    rtm_dbg_print("Peak over memory limit: %.2f >= %.2f (GB); trying to free %.2f GB of memory", gb(peak),
                  static_cast<double>(limit), gb(target));
    // Memory freed since start. Usage may also have grown meanwhile, which counts as 0 instead of
    // wrapping to a huge unsigned value that would look like success.
    auto freed_now = [&] {
        const uint64_t now = mem_info_get_process_current_virtual_used();
        return now > start ? uint64_t(0) : start - now;
    };
    bool unloaded_any = false;
    bool enough = false;
    for (RTM_MEMORY_UNLOAD_STATUS &s : m_memory_unload_status) {
        if (!s.m_loaded)
            continue;
        switch (s.m_type) {
        case RTM_MEMORY_UNLOAD_PTI:
            PTI_DELAY_ANNOTATOR::unload_all_models(false);
            break;
        case RTM_MEMORY_UNLOAD_ZDL:
            DYGR_ZDL::EMULATOR::allow_unload(DMGR_UTILITY::get_current_device());
            break;
        default:
            RTM_INTERNAL_ERROR("Unknown memory unload type %d", static_cast<int>(s.m_type));
        }
        // Marks the entry so that later calls pass over it; setup_memory_unload puts the flag back
        // to true.
        s.m_loaded = false;
        unloaded_any = true;
        rtm_dbg_print("Unloaded %s", unload_type_name(s.m_type));
        const uint64_t freed = freed_now();
        if (freed >= target) {
            enough = true;
            break;
        }
        rtm_dbg_print("Need to free more memory (freed %.2f of %.2f)", gb(freed), gb(target));
    }
    if (!unloaded_any) {
        rtm_dbg_print("Didn't find anything to unload");
    } else {
        const uint64_t freed = freed_now();
        if (!enough && freed < target)
            rtm_dbg_print("Everything unloaded but didn't free enough: %.2f of %.2f (GB)", gb(freed), gb(target));
        else
            rtm_dbg_print("Freed sufficient memory: %.2f (target %.2f) (GB)", gb(freed), gb(target));
    }
    // Restarts the peak from present usage, even when nothing was unloaded. With the old peak
    // kept, the next call would find the limit exceeded again and drop another subsystem without
    // new growth.
    RTM_MEM::peak.store(mem_info_get_process_current_virtual_used());
}
