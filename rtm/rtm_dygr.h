// The engine's access to the device's routing graph: location names of gids (used in node
// names) and the routing-register location test. Used by the retiming netlist and the slot model.
#pragma once

#include <cstdint>
#include <string>

class DYGR_DIE_INFO;
namespace HIPI {
class UTIL;
}

// Gids are taken as 64-bit values (-1 none); the device side reads their low 32 bits.
class RTM_DYGR
{
public:
    // Both may be null (no device loaded): names then read "gid:%lld" and no gid is a slot.
    explicit RTM_DYGR(const DYGR_DIE_INFO *die = nullptr, const HIPI::UTIL *hipi = nullptr)
        : m_die(die), m_hipi(hipi)
    {
    }
    void append_location_name(int64_t gid, std::string &out) const;
    // True when the gid's routing-register location type is 1.
    bool is_hipi_location(int64_t gid) const;

private:
    const DYGR_DIE_INFO *m_die;
    const HIPI::UTIL *m_hipi;
};
