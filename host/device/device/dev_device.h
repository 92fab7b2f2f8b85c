// Device database, device manager and device bundle of the host.
//
// DMGR_UTILITY::get_current_device is the one device of the compile; the flow creates it from a
// DEV_DEVICE_SHAPE sized for the design (dev_shape_for_design). A device has its basic information
// (family 28 "FM" or 48 "ND", device enum, part, speed grade, extents) and one die whose
// DYGR_DIE_INFO holds the place sites and the routing graph. DBCM_BUNDLE_SINGLETON::get_bundle
// gives the bundle of the current device with its port-map database (host/device/u2b2).
#pragma once

#include <memory>
#include <string>

#include "host/device/device/dev_shape.h"

class DYGR_DIE_INFO;
class U2B2_PORT_MAP_DB;

// Operating conditions of a timing corner.
struct DEV_OPERATING_CONDITIONS {
    int voltage_mv = 900;
    int temperature_c = 100;
    bool operator==(const DEV_OPERATING_CONDITIONS &) const = default;
};

class DEV_BASIC_INFO
{
public:
    int get_family_enum() const { return m_family; }
    int get_device_enum() const { return m_device_enum; }
    const std::string &get_part_name() const { return m_part_name; }
    // Speed grade number (the device's single grade: 6).
    int get_speed_grade() const { return m_speed_grade; }
    // Integer datum of a location kind: 13 largest x, 14 largest y, 15 largest z of a LAB; -1 else.
    int get_location_int(int location_kind) const;

private:
    friend class DEV_DEVICE;
    int m_family = DEV_FAMILY_FM;
    int m_device_enum = DEV_DEVICE_ENUM_FM_SYNTH;
    int m_speed_grade = 6;
    int m_max_x = 0, m_max_y = 0;
    std::string m_part_name;
};

class DEV_DEVICE
{
public:
    explicit DEV_DEVICE(const DEV_DEVICE_SHAPE &spec);
    ~DEV_DEVICE();
    DEV_DEVICE(const DEV_DEVICE &) = delete;
    DEV_DEVICE &operator=(const DEV_DEVICE &) = delete;

    const DEV_BASIC_INFO &get_basic_info() const { return m_basic; }
    DYGR_DIE_INFO *get_die_info() const { return m_die.get(); }
    const DEV_DEVICE_SHAPE &get_shape() const { return m_shape; }
    // Name of a device pin id ("LAB_X3_Y4/LEIMA_2"); empty for unknown ids. Pin ids are routing
    // gids of block input elements.
    std::string get_pin_name(uint32_t pin_id) const;
    // Debug name of the device ("VX28SYNTH_12X11").
    std::string get_debug_name() const;

private:
    DEV_DEVICE_SHAPE m_shape;
    DEV_BASIC_INFO m_basic;
    std::unique_ptr<DYGR_DIE_INFO> m_die;
};

// Debug name of a device enum: "VXSYNTH" for the base device of the synthetic parts,
// "VX28SYNTH" and "VX48SYNTH" for the parts themselves, "DEVICE_<enum>" for any other.
std::string dstr_get_debug_string(int device_enum);

class DEV_PART_MANAGER
{
public:
    // The base device of a device enum: 546 for the synthetic parts, 0 for none.
    static int get_base_device_of(int device_enum);
    // Part traits: 32 = voltage-identification corners (the synthetic parts have none).
    static bool test_part_trait_of(int device_enum, int trait);
    static bool test_device_trait_of(int device_enum, int trait);
};

class DEV_FAMILY_MANAGER
{
public:
    static bool test_trait_of(int family, int trait);
    static const char *family_name(int family);
};

class DMGR_UTILITY
{
public:
    // The device of the compile; null before one is set.
    static DEV_DEVICE *get_current_device();
    // Makes a new device of that shape the current one (and rebuilds the bundle); returns it.
    static DEV_DEVICE *create_current_device(const DEV_DEVICE_SHAPE &spec);
    static void clear_current_device();
    // Grows by one with every device made current (caches of device data compare it).
    static unsigned long long get_device_generation();
    // "-<grade>_<slow|fast>_<mV>mv_<C>c": speed grade and corner text of a timing model; always
    // starts with '-'.
    static std::string get_speed_grade_timing_model_string(int speed_grade, int model_kind,
                                                           const DEV_OPERATING_CONDITIONS &conditions, bool with_prefix);
    // Grade revision of a model kind: 1 for slow models, 2 for fast ones (the clock-tree data is
    // characterised per kind).
    static int get_grade_revision_enum_for_model(int model_kind);
};

class DBCM_BUNDLE
{
public:
    explicit DBCM_BUNDLE(DEV_DEVICE *device);
    ~DBCM_BUNDLE();
    DEV_DEVICE *get_device() const { return m_device; }
    U2B2_PORT_MAP_DB *get_port_map_db() const { return m_port_maps.get(); }

private:
    DEV_DEVICE *m_device;
    std::unique_ptr<U2B2_PORT_MAP_DB> m_port_maps;
};

class DBCM_BUNDLE_SINGLETON
{
public:
    // The bundle of the current device; null when there is no device.
    static DBCM_BUNDLE *get_bundle();
};
