// `vexel info [DESIGN.blif] [--json] [--write-blif FILE]`: imports the design (the bundled sample
// when none is given) and prints what it holds: atoms by kind, registers per clock, nets and LUT
// depth; optionally writes the netlist back as BLIF.
#include "tools/vexel/vexel_cmd_info.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_netlist_stats.h"
#include "host/flow/blif/blif_reader.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_options.h"

// Imports a design, computes its statistics once and prints them as JSON or as text. The optional
// BLIF copy is written before either form, so a failed import or write returns 1 with nothing on
// out. Both forms read the same statistics, but the text leaves out some zero counts and the
// import warnings.
int vexel_cmd_info(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    std::string path;
    BLIF_READ_RESULT r;
    if (!vexel_import_design(opts, path, r, err))
        return 1;
    // Refers to the netlist held by the import result, which must therefore outlive every use
    // below.
    const CDB_ATOM_NETLIST &nl = *r.netlist;
    CDB_NETLIST_STATS st = cdb_compute_netlist_stats(nl);

    if (!vexel_write_blif(opts, nl, err))
        return 1;

    if (opts.json) {
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("info");
        j["design"] = nl.get_design_name();
        j["file"] = path;
        j["atoms"] = st.atoms;
        j["atoms_by_kind"] = st.atoms_by_kind;
        j["registers_by_clock"] = st.registers_by_clock;
        j["registers_by_control"] = st.registers_by_control;
        j["inputs"] = st.inputs;
        j["outputs"] = st.outputs;
        j["nets"] = st.nets;
        j["lut_depth"] = st.depth;
        j["max_lut_inputs"] = st.max_lut_inputs;
        j["black_boxes"] = st.black_boxes;
        j["combinational_cycles"] = st.combinational_cycles;
        j["warnings"] = r.warnings;
        // The key is absent when no file was asked for; reaching this point means the write
        // succeeded.
        if (!opts.write_blif.empty())
            j["written_blif"] = opts.write_blif;
        out << vexel_json_text(j) << "\n";
        return 0;
    }

    out << "design " << nl.get_design_name() << " (" << path << ")\n";
    out << "  atoms: " << st.atoms << "\n";
    for (const auto &[kind, n] : st.atoms_by_kind) {
        out << "    " << kind << ": " << n;
        // A register's controls as the device keeps them (a Yosys register cell's enable and clears).
        std::string controls;
        // Kinds other than registers loop over an empty container and add nothing. Counts of 3 for
        // "enable" and 2 for "sync clear" would give " (3 with an enable, 2 with a sync clear";
        // the first letter picks the article, and the bracket is closed below.
        for (const auto &[control, count] : kind == "register" ? st.registers_by_control : decltype(st.registers_by_control){})
            controls += (controls.empty() ? " (" : ", ") + std::to_string(count) +
                        (control[0] == 's' ? " with a " : " with an ") + control;
        out << (controls.empty() ? "" : controls + ")") << "\n";
    }
    // Left out at zero, as are the combinational cycles; the JSON form gives both counts
    // regardless.
    if (st.black_boxes)
        out << "  black boxes with a netlist: " << st.black_boxes << "\n";
    out << "  registers by clock:\n";
    if (st.registers_by_clock.empty())
        out << "    (none)\n";
    for (const auto &[clk, n] : st.registers_by_clock)
        out << "    " << clk << ": " << n << "\n";
    out << "  nets: " << st.nets << "\n";
    out << "  LUT depth: " << st.depth << " (widest LUT: " << st.max_lut_inputs << " inputs)\n";
    if (st.combinational_cycles)
        out << "  combinational cycles: " << st.combinational_cycles << "\n";
    if (!opts.write_blif.empty())
        out << "  written: " << opts.write_blif << "\n";
    return 0;
}
