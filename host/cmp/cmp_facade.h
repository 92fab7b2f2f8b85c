// The compiler facade: the host compiler's view of the current compile that the engine is handed
// (through RTM_ENV). One class that grows with what the engine asks of it; each concern keeps its
// own block of members.
// Used by the engine's configuration and settings reader, and by the host's compile flow.
#pragma once

#include <memory>
#include <string>

#include "host/cmp/cmp_constants.h"
#include "host/hdb/hdb_option.h"

class CMP_FACADE
{
public:
    CMP_FACADE();
    ~CMP_FACADE();
    CMP_FACADE(const CMP_FACADE &) = delete;
    CMP_FACADE &operator=(const CMP_FACADE &) = delete;

    // The facade of the compile in progress (the design-hierarchy root's current compile), or null.
    static CMP_FACADE *get_current();
    static void set_current(CMP_FACADE *facade);

    // ---- configuration: project settings, design snapshot, device family --------------------
    // The project's option interface (global assignments); instance interfaces come from the
    // settings store.
    HDB_OPTION_INTERFACE *get_option_interface() { return m_settings->get_project_option(); }
    HDB_OPTION_DB &get_settings() { return *m_settings; }
    const HDB_OPTION_DB &get_settings() const { return *m_settings; }
    // Reads a Tcl settings file into the store; false with "FILE:LINE: ..." in error.
    bool load_settings_file(const std::string &path, std::string &error);

    // Name of the snapshot the current compile produces ("placed", "retimed", "fastforward" ...).
    const std::string &get_current_snapshot_name() const { return m_snapshot_name; }
    void set_current_snapshot_name(const std::string &name) { m_snapshot_name = name; }

    // Family code of the current device (CMP_DEVICE_FAMILY_FM or CMP_DEVICE_FAMILY_ND).
    int get_device_family_enum() const { return m_device_family; }
    void set_device_family_enum(int family) { m_device_family = family; }
    // ---- end of configuration ----------------------------------------------------------------

private:
    // configuration
    std::unique_ptr<HDB_OPTION_DB> m_settings;
    std::string m_snapshot_name = "none";
    int m_device_family = CMP_DEVICE_FAMILY_FM;
};
