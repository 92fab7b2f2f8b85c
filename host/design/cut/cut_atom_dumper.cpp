// Atom netlist dumps: text and JSON subgraph.
#include "host/design/cut/cut_atom_dumper.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_netlist_stats.h"
#include "host/support/gen/gen_file_io.h"

namespace {

// Walks only the nodes of this netlist and calls itself for the netlist inside a black box, so a
// box's contents follow directly after the box's own terms. Indentation is two spaces per depth.
void dump_netlist(const CDB_ATOM_NETLIST &nl, std::ostream &out, bool flat, int depth)
{
    std::string ind(static_cast<size_t>(depth) * 2, ' ');
    for (const CDB_ATOM_NODE *a : nl.raw_nodes()) {
        out << ind << "ATOM " << a->get_id() << " " << cdb_atom_kind_text(a) << " type=" << a->get_atom_type()
            << " name=" << a->get_string_hpath();
        if (a->is_placed())
            out << " gid=" << a->get_location_index() << " at=(" << a->get_x() << "," << a->get_y() << "," << a->get_z() << ")";
        if (a->is_lcell_comb()) {
            // The mask is formatted in a stream of its own because std::hex is sticky: set on out,
            // it would turn every later id and coordinate into hex.
            std::ostringstream m;
            m << std::hex << a->get_lut_mask();
            out << " mask=0x" << m.str();
        }
        if (a->is_ff())
            out << " power_up=" << a->get_power_up() << " kind=" << a->get_primitive_kind()
                << (a->is_ff_enabled() ? "" : " bypassed");
        out << "\n";
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            out << ind << "  IN  " << t->get_pin_name() << " <- ";
            // Only an input without a source is reported as a constant or as open, so a driven
            // input shows its driver's path.
            if (const CDB_ATOM_OTERM *s = t->get_source())
                out << s->get_string_hpath();
            else
                out << (t->is_vcc() ? "VCC" : t->is_gnd() ? "GND" : "(open)");
            out << (t->is_inverted() ? " inverted" : "") << "\n";
        }
        for (const CDB_ATOM_OTERM *o : a->oterms())
            out << ind << "  OUT " << o->get_pin_name() << " net=" << o->get_net_name() << " fanout=" << o->get_num_raw_fanouts()
                << "\n";
        // The heading is indented one step and the child's atoms two: at depth 0, "CHILD NETLIST"
        // has 2 spaces and the atom lines below it, dumped at depth 2, have 4.
        if (const CDB_ATOM_BLACKBOX *bb = a->as_blackbox(); bb && bb->get_child_netlist() && !flat) {
            out << ind << "  CHILD NETLIST\n";
            dump_netlist(*bb->get_child_netlist(), out, flat, depth + 2);
        }
    }
}

} // namespace

void CUT_ATOM_DUMPER::dump(const CDB_ATOM_NETLIST &netlist, std::ostream &out, bool flat)
{
    out << "# atom netlist of design " << netlist.get_design_name() << "\n";
    // The nested form recurses through the boxes itself. The flat form below leaves the descent to
    // the node iterator and prints a shorter block, without placement, masks, ties or outputs.
    if (!flat) {
        dump_netlist(netlist, out, false, 0);
        return;
    }
    for (auto it = netlist.begin_node_list(CDB_TRAVERSE_HIER_WITH_BOXES), e = netlist.end_node_list(); it != e; ++it) {
        // One atom at a time, children before their box.
        const CDB_ATOM_NODE *a = *it;
        out << "ATOM " << a->get_id() << " " << cdb_atom_kind_text(a) << " name=" << a->get_string_hpath() << "\n";
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            const CDB_ATOM_OTERM *s = t->get_source();
            out << "  IN  " << t->get_pin_name() << " <- " << (s ? s->get_string_hpath() : "(open)") << "\n";
        }
    }
}

bool CUT_ATOM_DUMPER::dump_current_atom_netlist(const std::string &path, bool flat) const
{
    // Without an entry or a netlist the method gives up before the file is touched.
    const CDB_ATOM_NETLIST *nl = m_entry ? m_entry->get_atom_netlist() : nullptr;
    if (!nl)
        return false;
    // The whole text is built in memory and written by one call; an empty string returned by
    // gen_write_file counts as success.
    std::ostringstream text;
    dump(*nl, text, flat);
    return gen_write_file(path, text.str()).empty();
}

nlohmann::json CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT::filter_and_export_subgraph(
    const std::unordered_set<int32_t> &export_ids, const std::unordered_set<int32_t> &focus_ids,
    const CDB_ATOM_NETLIST &netlist, CDB_TRAVERSE traversal)
{
    nlohmann::json atoms = nlohmann::json::array();
    // A reference names a term by atom id, port and index. It may point to an atom outside
    // export_ids, so a reader of the JSON must cope with ids that have no entry in "atoms".
    auto term_ref = [](const CDB_ATOM_NODE *a, int port, int index) {
        return nlohmann::json{{"id", a->get_id()}, {"port", port}, {"index", index}};
    };
    // This walk goes through the hierarchy with boxes whatever the traversal argument says; that
    // argument only steers how sources and fanouts are followed. An id in export_ids that the walk
    // doesn't meet is left out without an error.
    for (auto it = netlist.begin_node_list(CDB_TRAVERSE_HIER_WITH_BOXES), e = netlist.end_node_list(); it != e; ++it) {
        const CDB_ATOM_NODE *a = *it;
        int32_t id = static_cast<int32_t>(a->get_id());
        if (!export_ids.count(id))
            continue;
        nlohmann::json j;
        j["id"] = a->get_id();
        j["name"] = a->get_string_hpath();
        j["type"] = a->get_atom_type();
        j["kind"] = cdb_atom_kind_text(a);
        // Focus only marks an exported atom: an id that is in focus_ids but not in export_ids was
        // already skipped above.
        j["focus"] = focus_ids.count(id) != 0;
        j["location"] = a->get_location_index();
        if (a->is_lcell_comb())
            j["lut_mask"] = a->get_lut_mask();
        if (a->is_ff())
            j["power_up"] = a->get_power_up();
        nlohmann::json ins = nlohmann::json::array();
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            // The casts to int store port types as plain numbers, the same form that term_ref
            // writes, so that both can be matched.
            nlohmann::json ti{{"port", int(t->get_port_type())}, {"index", t->get_literal_index()}};
            const CDB_ATOM_OTERM *s = t->get_source(traversal);
            // A default-constructed json value is null, so the "source" key is present even on an
            // input with no driver.
            ti["source"] = s ? term_ref(s->get_atom(), s->get_port_type(), s->get_literal_index()) : nlohmann::json();
            // "tie" and "inverted" are written only when they apply; a missing key means not tied
            // or not inverted.
            if (t->is_vcc_or_gnd())
                ti["tie"] = t->is_vcc() ? "vcc" : "gnd";
            if (t->is_inverted())
                ti["inverted"] = true;
            ins.push_back(std::move(ti));
        }
        j["inputs"] = std::move(ins);
        nlohmann::json outs = nlohmann::json::array();
        for (const CDB_ATOM_OTERM *o : a->oterms()) {
            nlohmann::json to{{"port", int(o->get_port_type())}, {"index", o->get_literal_index()}, {"net", o->get_net_name()}};
            // Starts as an empty array, so an output without loads gets [] and not null.
            nlohmann::json fo = nlohmann::json::array();
            for (const CDB_ATOM_ITERM *f : o->fanout(traversal))
                fo.push_back(term_ref(f->get_atom(), f->get_port_type(), f->get_literal_index()));
            to["fanout"] = std::move(fo);
            outs.push_back(std::move(to));
        }
        j["outputs"] = std::move(outs);
        atoms.push_back(std::move(j));
    }
    return nlohmann::json{{"design", netlist.get_design_name()}, {"atoms", std::move(atoms)}};
}
