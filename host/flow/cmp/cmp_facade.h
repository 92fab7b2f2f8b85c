// The compiler facade: what the engine asks of the compiler it runs in. One class that several
// host libraries extend, each in its own block.
// Used by the engine (through RTM_ENV), the compile flow and vexel.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/flow/cmp/cmp_constants.h"
#include "host/design/hdb/hdb_option.h"

class CDB_ATOM_NETLIST;
class CMP_ACTION_POINT_INSTANCE;
class HDB_INSTANCE_NAME;
class ZHD_DESIGN;

class CMP_FACADE
{
public:
    CMP_FACADE();
    ~CMP_FACADE();
    CMP_FACADE(const CMP_FACADE &) = delete;
    CMP_FACADE &operator=(const CMP_FACADE &) = delete;

    // ---- design database block: the compile point, output names and directories, partitions ----
    // The current action-point instance (its database entries lead to the atom netlist); null
    // until a netlist is set.
    CMP_ACTION_POINT_INSTANCE *get_cmp_action_point_instance() const { return m_cdb_action_point.get(); }
    // Compiles this netlist (not owned): makes the action point, its chip entry, and the design
    // of that name with one top partition in the design-partition layer.
    void set_atom_netlist(CDB_ATOM_NETLIST *netlist, const std::string &design_name);
    CDB_ATOM_NETLIST *get_atom_netlist() const;
    // Base name of output files (path prefix inside the output directory, e.g. "vexel_out/sample").
    const std::string &get_output_base_name() const { return m_cdb_output_base_name; }
    void set_output_base_name(const std::string &n) { m_cdb_output_base_name = n; }
    const std::string &get_project_dir() const { return m_cdb_project_dir; }
    void set_project_dir(const std::string &d) { m_cdb_project_dir = d; }
    const std::string &get_output_dir() const { return m_cdb_output_dir; }
    // Sets the output directory; the database directory of the design compiled by this facade
    // is "<output dir>/db".
    void set_output_dir(const std::string &d);

    // ---- configuration block: project settings and the device family --------------------------
    // The project's option interface (global assignments).
    HDB_OPTION_INTERFACE *get_option_interface() { return m_cfg_settings->get_project_option(); }
    // The option interface of an instance name (its assignments, and those of enclosing instances).
    const HDB_OPTION *get_instance_option_interface(const HDB_INSTANCE_NAME *name);
    HDB_OPTION_DB &get_settings() { return *m_cfg_settings; }
    const HDB_OPTION_DB &get_settings() const { return *m_cfg_settings; }
    // Reads a Tcl settings file into the store; false with "FILE:LINE: ..." in error.
    bool load_settings_file(const std::string &path, std::string &error);
    // Family code of the current device (CMP_DEVICE_FAMILY_FM or CMP_DEVICE_FAMILY_ND).
    int get_device_family_enum() const { return m_cfg_device_family; }
    void set_device_family_enum(int family) { m_cfg_device_family = family; }

    // ---- progress block: how far the compile is, as the host shows it ---------------------------
    // Receives every progress report: the percentage of the running stage (-1 with a text-only
    // report) and a text (empty with a percentage-only report).
    using PROGRESS_CALLBACK = std::function<void(int percent, const std::string &text)>;
    void set_progress_callback(PROGRESS_CALLBACK callback) { m_progress_callback = std::move(callback); }
    void report_progress(int percent)
    {
        if (m_progress_callback)
            m_progress_callback(percent, std::string());
    }
    void report_progress_text(const std::string &text)
    {
        if (m_progress_callback)
            m_progress_callback(-1, text);
    }

private:
    // design database block
    std::unique_ptr<CMP_ACTION_POINT_INSTANCE> m_cdb_action_point;
    // The design set_atom_netlist made (compared by address only: it may be gone already).
    const ZHD_DESIGN *m_design = nullptr;
    std::string m_cdb_output_base_name;
    std::string m_cdb_project_dir = ".";
    std::string m_cdb_output_dir = "vexel_out";
    // configuration block
    std::unique_ptr<HDB_OPTION_DB> m_cfg_settings;
    int m_cfg_device_family = CMP_DEVICE_FAMILY_FM;
    // progress block
    PROGRESS_CALLBACK m_progress_callback;
};
