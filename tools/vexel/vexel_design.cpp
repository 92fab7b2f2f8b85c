#include "tools/vexel/vexel_design.h"

#include <filesystem>
#include <ostream>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/cmp/cmp_facade.h"
#include "host/device/dev_constants.h"
#include "host/blif/blif_writer.h"
#include "host/gen/fio_path.h"
#include "host/gen/gen_file_io.h"
#include "tools/vexel/vexel_generic_db.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"

std::string vexel_sample_design_path() { return std::string(VEXEL_SOURCE_DIR) + "/designs/sample.blif"; }

bool vexel_import_design(const VEXEL_OPTIONS &opts, std::string &path, BLIF_READ_RESULT &r, std::ostream &err)
{
    path = opts.design.empty() ? vexel_sample_design_path() : opts.design;
    std::string error;
    if (!gen_check_readable(path, error)) {
        vexel_error(err, error);
        return false;
    }
    BLIF_READ_OPTIONS read_options;
    read_options.top = opts.top;
    r = blif_read_file(path, read_options);
    for (const auto &w : r.warnings)
        vexel_warning(err, w);
    if (!r.ok()) {
        vexel_error(err, r.error);
        return false;
    }
    return true;
}

bool vexel_fit_design(const VEXEL_OPTIONS &opts, const std::string &path, BLIF_READ_RESULT &r, CMP_FACADE &facade,
                      FIT_FLOW_OPTIONS &fo, FIT_RESULT &fit, std::ostream &err)
{
    facade.set_atom_netlist(r.netlist.get(), r.netlist->get_design_name());
    // A new compile of the project: the reset cycles an earlier compile stored are replaced.
    vexel_generic_db_begin_compile();
    fo.family = opts.family == "nd" ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    fo.unit_delays = opts.delays == "unit";
    std::string error;
    if (!fit_design(facade, fo, fit, error)) {
        vexel_error(err, path + ": " + error);
        return false;
    }
    return true;
}

std::string vexel_sdc_path(const VEXEL_OPTIONS &opts, const std::string &design_path)
{
    if (!opts.sdc.empty())
        return opts.sdc;
    const std::filesystem::path beside = std::filesystem::path(design_path).replace_extension(".sdc");
    std::error_code ec;
    return std::filesystem::is_regular_file(beside, ec) ? beside.string() : std::string();
}

bool vexel_write_blif(const VEXEL_OPTIONS &opts, const CDB_ATOM_NETLIST &netlist, std::ostream &err)
{
    if (opts.write_blif.empty())
        return true;
    std::string error = blif_write_file(netlist, opts.write_blif);
    if (!error.empty())
        vexel_error(err, error);
    return error.empty();
}

void vexel_set_output_directory(CMP_FACADE &facade, const VEXEL_OPTIONS &opts)
{
    facade.set_output_dir(opts.output_dir);
    std::error_code ec;
    std::filesystem::create_directories(opts.output_dir, ec);
    // Everything a run writes on its own (reports, the saved timing netlist) goes to the output
    // directory, not the working directory.
    gen_set_project_output_directory(opts.output_dir);
}
