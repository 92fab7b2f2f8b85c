// Device database, device manager and device bundle.
#include "host/device/device/dev_device.h"

#include <cstdio>

#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/u2b2/u2b2_port_map.h"

namespace {

// Holds the process-wide current device with its bundle, and builds the names and corner texts
// derived from a device. DMGR_UTILITY replaces or clears the pair together and advances a
// generation counter each time, which lets holders of device data notice the change. A DEV_DEVICE
// takes everything from its shape: the die is built from it, and the basic information is filled
// in from its family and extents.
std::unique_ptr<DEV_DEVICE> s_current_device;
// Declared after the device, so static destruction, which runs in reverse order, drops the bundle
// before the device it points to.
std::unique_ptr<DBCM_BUNDLE> s_bundle;
unsigned long long s_generation = 0;

} // namespace

int DEV_BASIC_INFO::get_location_int(int location_kind) const
{
    switch (location_kind) {
    case DEV_LOCATION_X:
        return m_max_x;
    case DEV_LOCATION_Y:
        return m_max_y;
    case DEV_LOCATION_Z:
        // The carry slot has the highest z of a LAB: logic modules use 0 to 59, the clear slots 60
        // and 61, the clock-enable slots 64 to 67.
        return DEV_LAB_CARRY_Z;
    default:
        return -1;
    }
}

DEV_DEVICE::DEV_DEVICE(const DEV_DEVICE_SHAPE &spec) : m_shape(spec), m_die(std::make_unique<DYGR_DIE_INFO>(spec))
{
    m_basic.m_family = spec.family;
    m_basic.m_device_enum = spec.family == DEV_FAMILY_ND ? DEV_DEVICE_ENUM_ND_SYNTH : DEV_DEVICE_ENUM_FM_SYNTH;
    m_basic.m_max_x = spec.width - 1;
    m_basic.m_max_y = spec.height - 1;
    // get_debug_name reads only m_shape, which is already initialised here.
    m_basic.m_part_name = get_debug_name();
}

// Defined here because the header only forward-declares DYGR_DIE_INFO, and unique_ptr needs the
// complete type to delete it.
DEV_DEVICE::~DEV_DEVICE() = default;

std::string DEV_DEVICE::get_debug_name() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "VX%dSYNTH_%dX%d", m_shape.family, m_shape.width, m_shape.height);
    // The suffix appears only for a channel percentage other than 100: 80 gives a name ending in
    // _C80.
    if (m_shape.channel_percent != 100)
        return std::string(buf) + "_C" + std::to_string(m_shape.channel_percent);
    return buf;
}

std::string DEV_DEVICE::get_pin_name(uint32_t pin_id) const
{
    const DYGR_ROUTE_INFO *route = m_die->get_route_info();
    const DYGR_ROUTE_ELEMENT *e = route ? route->get_route_element(pin_id) : nullptr;
    if (!e)
        return "";
    // Indexed directly by the block type, so the order must match the DYGR_BLOCK_ codes.
    static const char *block_names[] = {"LAB", "RAM", "DSP", "IO", "EMPTY"};
    const char *block = block_names[m_die->get_place_info()->get_block_type(e->get_x(), e->get_y())];
    char buf[96];
    DYGR_ELEMENT_DESC desc;
    if (e->get_element_enum() == DEV_ELEMENT_LAB_RE && e->get_index() < DEV_LEIMS_PER_LAB) {
        static const char *leim[DEV_LEIMS_PER_ALM] = {"LEIME", "LEIMD0", "LEIMC0", "LEIMA",
                                                      "LEIMB", "LEIMC1", "LEIMD1", "LEIMF"};
        // The index splits into input and logic module: 19 gives 19 % 8 = 3, LEIMA, and 19 / 8 =
        // 2, hence LEIMA_2.
        std::snprintf(buf, sizeof buf, "%s_X%d_Y%d/%s_%d", block, e->get_x(), e->get_y(),
                      leim[e->get_index() % DEV_LEIMS_PER_ALM], e->get_index() / DEV_LEIMS_PER_ALM);
    } else {
        std::snprintf(buf, sizeof buf, "%s_X%d_Y%d/%s%d", block, e->get_x(), e->get_y(),
                      dsym_dev_element_enum_to_name_or_empty(e->get_element_enum()), e->get_index());
    }
    return buf;
}

std::string dstr_get_debug_string(int device_enum)
{
    switch (device_enum) {
    case DEV_DEVICE_ENUM_BASE:
        return "VXSYNTH";
    case DEV_DEVICE_ENUM_FM_SYNTH:
        return "VX" + std::to_string(DEV_FAMILY_FM) + "SYNTH";
    case DEV_DEVICE_ENUM_ND_SYNTH:
        return "VX" + std::to_string(DEV_FAMILY_ND) + "SYNTH";
    default:
        return "DEVICE_" + std::to_string(device_enum);
    }
}

int DEV_PART_MANAGER::get_base_device_of(int device_enum)
{
    // The base device itself also gives 0, as it has no base of its own.
    return (device_enum == DEV_DEVICE_ENUM_FM_SYNTH || device_enum == DEV_DEVICE_ENUM_ND_SYNTH) ? DEV_DEVICE_ENUM_BASE
                                                                                               : 0;
}

bool DEV_PART_MANAGER::test_part_trait_of(int, int)
{
    return false;
}

bool DEV_PART_MANAGER::test_device_trait_of(int, int)
{
    return false;
}

bool DEV_FAMILY_MANAGER::test_trait_of(int, int)
{
    return false;
}

const char *DEV_FAMILY_MANAGER::family_name(int family)
{
    return family == DEV_FAMILY_ND ? "ND" : family == DEV_FAMILY_FM ? "FM" : "";
}

DEV_DEVICE *DMGR_UTILITY::get_current_device()
{
    return s_current_device.get();
}

DEV_DEVICE *DMGR_UTILITY::create_current_device(const DEV_DEVICE_SHAPE &spec)
{
    // The bundle goes first because it keeps a plain pointer to the device. The old device is
    // destroyed before the new one is built, so pointers obtained earlier must not be used after
    // this call.
    s_bundle.reset();
    s_current_device.reset();
    s_current_device = std::make_unique<DEV_DEVICE>(spec);
    ++s_generation;
    s_bundle = std::make_unique<DBCM_BUNDLE>(s_current_device.get());
    return s_current_device.get();
}

void DMGR_UTILITY::clear_current_device()
{
    s_bundle.reset();
    s_current_device.reset();
    // Clearing counts as a change too: create, clear, create advances the counter by three.
    ++s_generation;
}

unsigned long long DMGR_UTILITY::get_device_generation()
{
    return s_generation;
}

std::string DMGR_UTILITY::get_speed_grade_timing_model_string(int speed_grade, int model_kind,
                                                             const DEV_OPERATING_CONDITIONS &conditions, bool)
{
    char buf[64];
    // Any kind other than 1 reads as slow, and the unnamed flag has no effect on the text.
    std::snprintf(buf, sizeof buf, "-%d_%s_%dmv_%dc", speed_grade, model_kind == 1 ? "fast" : "slow",
                  conditions.voltage_mv, conditions.temperature_c);
    return buf;
}

int DMGR_UTILITY::get_grade_revision_enum_for_model(int model_kind)
{
    return model_kind == 1 ? 2 : 1;
}

DBCM_BUNDLE::DBCM_BUNDLE(DEV_DEVICE *device) : m_device(device), m_port_maps(std::make_unique<U2B2_PORT_MAP_DB>()) {}

DBCM_BUNDLE::~DBCM_BUNDLE() = default;

DBCM_BUNDLE *DBCM_BUNDLE_SINGLETON::get_bundle()
{
    return s_bundle.get();
}
