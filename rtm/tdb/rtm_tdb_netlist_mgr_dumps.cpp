// Debug output of the timing-netlist manager: host and engine netlist files, the Graphviz edge
// file, and the slot and wire timing tables of two Tcl commands.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/flow/compile/snapshot.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/device/hipi/hipi_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/design/zhd/zhd.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "device/rtm_corner_mgr.h"
#include "netlist/rtm_edge_delays.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "tdb/rtm_mc_micro_delays.h"
#include "tdb/rtm_tdb_hipi_utils.h"
#include "tdb/rtm_tdb_netlist_mgr.h"

// ---------------------------------------------------------------- netlist files

void RTM_TDB_NETLIST_MGR::write_rtm_netlist_xml(const std::string &name) const
{
    // The timing netlist goes through write_tdb_netlist_dumps, which accepts a null pointer, so
    // this also works before a host netlist exists. The engine netlist is tested separately and
    // gets a file of its own beside the host one.
    write_tdb_netlist_dumps(name, m_tdb_netlist);
    if (m_rtm_netlist)
        m_rtm_netlist->dump_to_file(FIO_PATH(name + ".rtm.xml"));
}

// Writes one dump for the current corner, or, with RTM_DUMP_TDB_ALL_CORNERS on, one per loaded
// timing model by making each model current in turn. The model's debug string is appended to the
// name, so the dumps of one run do not overwrite each other. A null netlist writes nothing.
void write_tdb_netlist_dumps(const std::string &name, TDB_NETLIST *tdb)
{
    if (!tdb)
        return;
    if (!RTM_CFG::RTM_DUMP_TDB_ALL_CORNERS) {
        write_tdb_netlist_dump(name, tdb);
        return;
    }
    TDB_CORNER_MANAGER &corners = tdb->get_corner_manager();
    // Remembered before the loop, because change_corner alters the netlist's own state and whoever
    // uses the netlist next expects the corner it had. If no corner was current there is nothing
    // to go back to, and the restore is skipped.
    const TDB_CORNER *current = corners.get_current_corner();
    for (const TDB_TIMING_MODEL &model : corners.get_loaded_timing_models()) {
        corners.change_corner(model);
        write_tdb_netlist_dump(name + "_" + model.get_debug_string(), tdb);
    }
    if (current)
        corners.change_corner(current);
}

// Writes the netlist in one of two formats and then, if asked, its edge file. The two settings are
// independent: with the netlist dump skipped, the edge file can still be written and takes its
// path from the bare name.
void write_tdb_netlist_dump(const std::string &name, const TDB_NETLIST *tdb)
{
    std::string path = name;
    if (!RTM_CFG::RTM_SKIP_TDB_NETLIST_DUMP) {
        if (RTM_CFG::RTM_DUMP_TDB_IN_XML) {
            path = name + ".xml";
            tdb->dump_netlist(path, nullptr, 1);
        } else {
            path = name + ".tdb.xml";
            tdb->dump_to_file(path, true);
        }
    }
    // Here path is the name of the netlist file just written, suffix included, or the bare name if
    // that step was skipped.
    if (RTM_CFG::RTM_DUMP_TDB_EDGES)
        dump_tdge_edges(path, tdb);
}

// Writes the connectivity as a Graphviz digraph, one line per edge. A file that cannot be opened
// gives a debug line and nothing else, since the dump is an aid and must not stop the flow.
void dump_tdge_edges(const std::string &path, const TDB_NETLIST *tdb)
{
    FIO_PATH out_path(path);
    out_path.extension("edges");
    std::ofstream out(out_path.fullpath());
    if (!out) {
        rtm_dbg_print("dump_tdge_edges: open failed: %s", out_path.fullpath().c_str());
        return;
    }
    out << "digraph drc {\nsize=\"7.5,10\"\nfontsize=30\ncenter=true\n";
    std::string s, d;
    for (int id = 0; id < tdb->get_edge_count(); ++id) {
        const TDB_EDGE *e = tdb->get_live_edge(id);
        // Ids of edges that are no longer live yield null, and an edge may lack one end. Neither
        // can be drawn as an arrow, so both are passed over.
        if (!e || !e->get_src_node() || !e->get_dst_node())
            continue;
        e->get_src_node()->get_string_name(tdb, s, 0);
        e->get_dst_node()->get_string_name(tdb, d, 0);
        // The quotes are needed because node names are not plain Graphviz identifiers.
        out << "\"" << s << "\" -> \"" << d << "\"\n";
    }
    out << "}\n";
}

// ---------------------------------------------------------------- slot and wire timing tables

namespace {

// Holds what both table dumps need from the device and the corner manager, and sets the
// process-wide corner count of MC_MICRO_DELAYS for as long as it lives. The unique_ptr members
// make it non-copyable, so the old count is put back once. Callers must test corners->failed()
// before they use the corners.
struct DUMP_CONTEXT
{
    const DEV_DEVICE *device = nullptr;
    const DYGR_DIE_INFO *die = nullptr;
    std::unique_ptr<HIPI::UTIL> util;
    // Declared before corners, which is given a raw pointer to it. Members are destroyed in
    // reverse order, so the settings object outlives the corner manager.
    std::unique_ptr<RTM_ZSF> zsf;
    std::unique_ptr<RTM_CORNER_MGR> corners;
    uint64_t saved_num_corners = 0;

    explicit DUMP_CONTEXT(CMP_FACADE *facade)
    {
        device = DMGR_UTILITY::get_current_device();
        RTM_CHECK_TEXT(device != nullptr, "device != nullptr");
        die = device->get_die_info();
        util = std::make_unique<HIPI::UTIL>(device);
        zsf = std::make_unique<RTM_ZSF>(facade, false);
        // Saved before the corner manager is built, so that whatever its construction does to the
        // count, the destructor restores the value the caller had.
        saved_num_corners = MC_MICRO_DELAYS::s_num_corners;
        corners = std::make_unique<RTM_CORNER_MGR>(facade, false, zsf.get());
        MC_MICRO_DELAYS::s_num_corners = static_cast<uint64_t>(corners->get_num_corners());
    }
    ~DUMP_CONTEXT() { MC_MICRO_DELAYS::s_num_corners = saved_num_corners; }
};

// Builds the file name suffix of a corner from the base device name in lower case and the speed
// grade string. For example, a device string AB1 and a grade string -2X give ab1_2X: the grade
// keeps its case and loses just its leading dash.
std::string rtm_corner_file_tag(const DEV_DEVICE *device, const TDB_TIMING_MODEL &model)
{
    int base = device->get_basic_info().get_device_enum();
    // A nonzero answer replaces the device by its base device, so devices that share a base share
    // the device part of the tag. Zero means the device is kept as it is.
    if (const int b = DEV_PART_MANAGER::get_base_device_of(base))
        base = b;
    std::string name = dstr_get_debug_string(base);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    DEV_OPERATING_CONDITIONS conditions;
    conditions.voltage_mv = model.get_voltage();
    conditions.temperature_c = model.get_temperature();
    std::string grade = DMGR_UTILITY::get_speed_grade_timing_model_string(model.get_speed_grade(), model.get_type(),
                                                                          conditions, false);
    // The next step overwrites the first character, so the string must be non-empty and start with
    // the dash; otherwise a significant character would be lost.
    RTM_CHECK_TEXT(!grade.empty() && grade[0] == '-', "debug_name[0] == '-'");
    grade[0] = '_';
    return name + grade;
}

// Returns the kind and location texts for one end of a wire. With no gid the node itself is
// described, as the kind TDB_NODE and its name. With a gid, the node is not consulted, and three
// LAB slot kinds replace the device's element name with shorter words.
std::pair<std::string, std::string> rtm_describe_gid(const DUMP_CONTEXT &c, const TDB_NETLIST *tdb, const TDB_NODE *node,
                                                     DEV_GLOBAL_ID gid)
{
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
        return {"TDB_NODE", rtm_tdb_node_name(tdb, node)};
    std::string kind = dsym_dev_element_enum_to_name(c.die->get_element_enum(gid));
    switch (c.util->get_lab_hipi_type(gid)) {
    case HIPI::LAB_HIPI_TYPE::CARRY_CHAIN: kind = "CARRY"; break;
    case HIPI::LAB_HIPI_TYPE::SCLR: kind = "SCLR"; break;
    case HIPI::LAB_HIPI_TYPE::CEN: kind = "ENA"; break;
    default: break;
    }
    return {kind, c.die->get_gid_name(gid)};
}

// Collects the fan-in edges other than clock edges, in fan-in order. The table code relies on this
// to look at data arrivals alone, so a register's clock edge is not counted in the size checks
// that follow the calls.
std::vector<const TDB_EDGE *> synch_and_later(const TDB_NODE *n)
{
    std::vector<const TDB_EDGE *> out;
    for (auto it = n->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL); it != n->end_fanin(); ++it)
        if ((*it)->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
            out.push_back(*it);
    return out;
}

// True for the LAB slot kinds that may have more than one data fan-in. dump_hipi_reg_timing_data
// uses it to relax its check that a register has exactly one.
bool lab_carry_cen_sclr(const DUMP_CONTEXT &c, DEV_GLOBAL_ID gid)
{
    const HIPI::LAB_HIPI_TYPE t = c.util->get_lab_hipi_type(gid);
    return t == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN || t == HIPI::LAB_HIPI_TYPE::CEN || t == HIPI::LAB_HIPI_TYPE::SCLR;
}

// Updates the netlist in place, which is why it is taken non-const. Both dumps run this before
// they visit a node, so their loops see the node count and connections that result.
void expand_for_dump(TDB_NETLIST *tdb, CMP_FACADE *facade)
{
    const RTM_GLOBAL_NET_DRIVERS drivers = construct_global_net_driver_set();
    tdb_netlist_update_with_res(tdb, facade, false, drivers, nullptr);
}

// Wire-delay record and its maps.
struct RTM_WIRE_DELAY_RECORD
{
    // The slot texts describe the slot or flip-flop being collected, the other texts the far end
    // of the wire. For a LAB slot's input the far end is the source; for a routing slot it is the
    // destination.
    std::string slot_kind, slot_location, other_kind, other_location;
    MC_MICRO_DELAYS delays;
    // Set by compare_maps once the record has been printed. A newly stored record starts out
    // unvisited.
    bool visited = false;
};

struct PAIR_KEY_HASH
{
    // Weights the first id by 7 so that swapped pairs tend to differ. The pair (3, 10) gives 7 * 3
    // + 10 = 31, and so does (4, 3); the map's equality test separates such collisions, which cost
    // time but not correctness.
    size_t operator()(const std::pair<DEV_GLOBAL_ID, DEV_GLOBAL_ID> &k) const
    {
        return static_cast<size_t>(k.second) + 7 * static_cast<size_t>(k.first);
    }
};

struct TEXT_KEY_HASH
{
    size_t operator()(const std::pair<DEV_GLOBAL_ID, std::string> &k) const
    {
        // Mixes the text in 32-bit unsigned arithmetic, where overflow wraps. For "AB", h becomes
        // 65, then 65 ^ (2080 + 16 + 66) = 2099; with a first id of 2 the result is 14 + 2099 =
        // 2113. Going through signed char gives the same value whether plain char is signed or
        // not.
        uint32_t h = 0;
        for (char ch : k.second)
            h ^= (h << 5) + (h >> 2) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
        return 7 * static_cast<size_t>(k.first) + h;
    }
};

// Insertion order is kept beside each map, so that the rows come out in a fixed order.
template <class KEY, class HASH> struct WIRE_MAP
{
    // Invariant: order holds the keys of records, once apiece. compare_maps looks keys up with
    // at(), which throws on a missing one, so the two must be changed together through store and
    // clear.
    std::unordered_map<KEY, RTM_WIRE_DELAY_RECORD, HASH> records;
    std::vector<KEY> order;
    // A repeated key replaces the record but keeps its original place in the order, because
    // insert_or_assign reports true just for a new key. The last record stored is thus the one
    // printed.
    void store(const KEY &key, const RTM_WIRE_DELAY_RECORD &rec)
    {
        if (records.insert_or_assign(key, rec).second)
            order.push_back(key);
    }
    void clear()
    {
        records.clear();
        order.clear();
    }
};
using PAIR_MAP = WIRE_MAP<std::pair<DEV_GLOBAL_ID, DEV_GLOBAL_ID>, PAIR_KEY_HASH>;
using TEXT_MAP = WIRE_MAP<std::pair<DEV_GLOBAL_ID, std::string>, TEXT_KEY_HASH>;

// Carries the wire records from one command call to the next: the routed and the final delays are
// collected in separate calls and compared when both are present.
struct WIRE_STATE
{
    PAIR_MAP routed_pairs, final_pairs;
    TEXT_MAP routed_texts, final_texts;
    // Kept apart from the maps because a collection may legitimately find no wires; an empty map
    // does not mean that the snapshot has not been collected.
    bool routed_collected = false, final_collected = false;
};

WIRE_STATE &wire_state()
{
    // A function-local static is created on first use and lives until the process ends, which lets
    // the records outlast the DUMP_CONTEXT of the call that made them.
    static WIRE_STATE s_state;
    return s_state;
}

// Reads the edge's propagation delays for the chosen corners. The false argument is the
// counterpart of the true passed elsewhere in this file to read setup and hold.
MC_MICRO_DELAYS plain_delays(const DUMP_CONTEXT &c, const TDB_EDGE *e)
{
    MC_MICRO_DELAYS d;
    rtm_get_tdb_edge_corner_delays(e, false, d, *c.corners);
    return d;
}

// Walks from node until it reaches a routing element other than gid, or an input term whose atom
// is not a HIPI-marked register. The starting node is tested too and may be the answer. Forward it
// follows the first fan-out edge, backward the first fan-in of the node's own type, so branches
// are not explored. A null node gives null.
const TDB_NODE *rtm_find_other_element_node(const TDB_NETLIST *tdb, const TDB_NODE *node, DEV_GLOBAL_ID gid,
                                            bool forward)
{
    // The step limit ends the walk even if the netlist has a loop: after as many steps as there
    // are nodes, the node reached is returned as it is.
    for (int steps = 0; node && steps < tdb->get_node_count(); ++steps) {
        const DEV_GLOBAL_ID g = tdb->get_re_gid_for_node(node);
        if (g != DEV_ILLEGAL_GLOBAL_ID && g != gid)
            return node;
        // Pins of HIPI-marked registers are passed through, since they belong to a slot on the
        // route and not to the cell at its end.
        if (node->get_iterm() && !CUT_ATOM_UTIL::is_hipi_marked_reg(node->get_iterm()->get_atom()))
            return node;
        if (forward) {
            RTM_CHECK_TEXT(node->fanout_edges_size() >= 1, "node->fanout_edges_size(netlist) >= 1");
            const TDB_EDGE *e = *node->begin_fanout();
            RTM_CHECK_TEXT(e != nullptr, "edge");
            node = e->get_dst_node();
        } else {
            auto it = node->begin_fanin(node->own_fanin_type());
            RTM_CHECK_TEXT(it != node->end_fanin(), "node->deprecated_synch_edges_size(netlist) >= 1");
            node = (*it)->get_src_node();
        }
        RTM_CHECK_TEXT(node != nullptr, "node");
    }
    return node;
}

// The keeper behind a slot node fed through one output node.
const TDB_NODE *keeper_substitution(const TDB_NODE *n)
{
    // Looks for the shape keeper to output term to n, where the output term is n's one non-clock
    // fan-in, and returns the keeper so that the collectors see the wires that enter the slot. In
    // other cases, including an output term with no fan-in, n itself is returned.
    const auto synch = synch_and_later(n);
    if (synch.size() == 1 && synch.front()->get_src_node() && synch.front()->get_src_node()->get_oterm()) {
        const auto up = synch_and_later(synch.front()->get_src_node());
        if (!up.empty()) {
            const TDB_NODE *k = up.front()->get_src_node();
            RTM_CHECK_TEXT(k && k->is_keeper(), "tdb_node->is_keeper()");
            return k;
        }
    }
    return n;
}

// Stores the wire into a LAB slot from p. A source on a routing element is keyed by the pair of
// gids. A source on no routing element (a cell's pin on a dedicated link: the carry out of the
// adder bit before, on a carry chain) has no gid to key it by: it is described as its node and
// kept in the text-keyed map under its name, as the wires from a slot into cell pins are.
void store_slot_input(const DUMP_CONTEXT &c, const TDB_NETLIST *tdb, const TDB_NODE *p, DEV_GLOBAL_ID gid,
                      RTM_WIRE_DELAY_RECORD &rec, PAIR_MAP &pairs, TEXT_MAP &texts)
{
    const DEV_GLOBAL_ID sg = tdb->get_re_gid_for_node(p);
    std::tie(rec.other_kind, rec.other_location) = rtm_describe_gid(c, tdb, p, sg);
    // The pair key runs in signal direction, source before destination, as it does for the wires
    // out of a routing slot. In the text key the slot comes first, followed by the kind, a bar and
    // the node name, for example TDB_NODE|name.
    if (sg != DEV_ILLEGAL_GLOBAL_ID)
        pairs.store({sg, gid}, rec);
    else
        texts.store({gid, rec.other_kind + "|" + rec.other_location}, rec);
}

// Records the one wire into a clear or enable slot. It chooses a driven fan-in, takes the delay
// from that edge, and then steps one node further up to name the wire's source.
void collect_lab_hipi_wire_delays(const DUMP_CONTEXT &c, const TDB_NETLIST *tdb, const TDB_NODE *n, DEV_GLOBAL_ID gid,
                                  PAIR_MAP &pairs, TEXT_MAP &texts)
{
    RTM_CHECK_TEXT(c.util->is_hipi(gid), "hipi_util.is_hipi(gid)");
    const TDB_NODE *slot = keeper_substitution(n);
    const auto synch = synch_and_later(slot);
    RTM_CHECK_TEXT(!synch.empty() && synch.size() <= 2,
                   "tdb_node->deprecated_synch_edges_size() >= 1 && tdb_node->deprecated_synch_edges_size() <= 2");
    const TDB_EDGE *e = nullptr;
    const TDB_NODE *s = nullptr;
    // Of the one or two non-clock fan-ins, the first whose source itself has a fan-in is taken.
    // The other may come from a pin that nothing drives, which has no wire to report.
    for (const TDB_EDGE *x : synch)
        if (x->get_src_node() && x->get_src_node()->fanin_edges_size() > 0) {
            e = x;
            s = x->get_src_node();
            break;
        }
    RTM_CHECK_TEXT(e != nullptr && s != nullptr, "tdb_edge != nullptr && src_node != nullptr");
    RTM_WIRE_DELAY_RECORD rec;
    std::tie(rec.slot_kind, rec.slot_location) = rtm_describe_gid(c, tdb, slot, gid);
    // The delays stay zero in the corners if the edge's max rise delay is negative; otherwise the
    // edge's own values replace them.
    rec.delays = mc_uniform(0);
    if (e->get_delay(TDB_MAX, TDB_RISE) >= 0)
        rec.delays = plain_delays(c, e);
    const auto up = synch_and_later(s);
    RTM_CHECK_TEXT(up.size() == 1, "src_node->deprecated_synch_edges_size() == 1");
    store_slot_input(c, tdb, up.front()->get_src_node(), gid, rec, pairs, texts);
}

// Unlike the clear and enable slots, a carry slot has several operands, so a record is stored for
// each driven data fan-in. They differ by source and therefore fall under different keys.
void collect_carry_hipi_wire_delays(const DUMP_CONTEXT &c, const TDB_NETLIST *tdb, const TDB_NODE *n, DEV_GLOBAL_ID gid,
                                    PAIR_MAP &pairs, TEXT_MAP &texts)
{
    RTM_CHECK_TEXT(c.util->is_hipi(gid), "hipi_util.is_hipi(gid)");
    const TDB_NODE *slot = keeper_substitution(n);
    for (const TDB_EDGE *e : synch_and_later(slot)) {
        RTM_WIRE_DELAY_RECORD rec;
        std::tie(rec.slot_kind, rec.slot_location) = rtm_describe_gid(c, tdb, slot, gid);
        rec.delays = plain_delays(c, e);
        const auto up = synch_and_later(e->get_src_node());
        // An adder bit's input tied to a constant (Yosys ties the unused operand of a carry
        // chain's first or last bit) has no wire into it.
        if (up.empty())
            continue;
        RTM_CHECK_TEXT(up.size() == 1, "src_node->deprecated_synch_edges_size() == 1");
        store_slot_input(c, tdb, up.front()->get_src_node(), gid, rec, pairs, texts);
    }
}

// Records the wires that leave a routing slot, one per fan-out edge. The far end is found by
// walking forward to the next element or cell pin, but the delay is that of the first edge f
// alone. If two fan-outs reach the same element, the later record replaces the earlier.
void collect_routing_hipi_wire_delays(const DUMP_CONTEXT &c, const TDB_NETLIST *tdb, const TDB_NODE *n,
                                      DEV_GLOBAL_ID gid, PAIR_MAP &pairs, TEXT_MAP &texts)
{
    // Read once per process, at the first call; a later change of the setting has no effect.
    static const bool s_stars = cfg_is_on("rtm_collect_wire_with_stars", false);
    auto [kind, location] = rtm_describe_gid(c, tdb, n, gid);
    if (kind == "H24" || kind == "V16") {
        const TDB_NODE *prev = rtm_find_other_element_node(tdb, n, gid, false);
        RTM_CHECK_TEXT(prev != nullptr, "prev_node != nullptr");
        // Puts one star before the kind for each fan-out edge of the wire mux node that drives the
        // slot: with three fan-outs, H24 becomes ***H24. This affects the printed text alone, as
        // neither key contains the slot's kind, so routed and final rows still match.
        if (s_stars && rtm_describe_gid(c, tdb, prev, tdb->get_re_gid_for_node(prev)).first == "WIRE_MUX")
            kind = std::string(prev->fanout_edges_size(), '*') + kind;
    }
    for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it) {
        const TDB_EDGE *f = *it;
        const TDB_NODE *d = f->get_dst_node();
        RTM_CHECK_TEXT(d != nullptr, "dest_node != nullptr");
        const TDB_NODE *o = rtm_find_other_element_node(tdb, d, gid, true);
        RTM_CHECK_TEXT(o != nullptr, "dest_node != nullptr");
        RTM_WIRE_DELAY_RECORD rec;
        rec.slot_kind = kind;
        rec.slot_location = location;
        std::tie(rec.other_kind, rec.other_location) = rtm_describe_gid(c, tdb, o, tdb->get_re_gid_for_node(o));
        rec.delays = plain_delays(c, f);
        if (o->get_iterm()) {
            // Keyed by the input term's node as well: the terms a slot drives share their kind text.
            texts.store({gid, rec.other_kind + "|" + rec.other_location}, rec);
        } else {
            const DEV_GLOBAL_ID dg = tdb->get_re_gid_for_node(o);
            // Without an input term, the walk should have stopped at a routing element. The check
            // guards the key against a walk that ran out of steps on a node with no gid.
            RTM_CHECK_TEXT(dg != DEV_ILLEGAL_GLOBAL_ID, "dest_gid != DEV_ILLEGAL_GLOBAL_ID");
            pairs.store({gid, dg}, rec);
        }
    }
}

// Records the delay from a flip-flop's input pin to its Q node, whether the register is in use or
// bypassed. Pins of other port types, and flip-flops without a Q node, give no record.
void collect_ff_pin_wire_delays(const DUMP_CONTEXT &c, const TDB_NETLIST *tdb, const TDB_NODE *n, DEV_GLOBAL_ID loc,
                                TEXT_MAP &texts)
{
    const CDB_ATOM_ITERM *iterm = n->get_iterm();
    RTM_CHECK_TEXT(iterm != nullptr, "iterm");
    const int port = iterm->get_port_type();
    if (port != DB_IPORT_ENA && port != DB_IPORT_D && port != DB_IPORT_SCLR && port != 31)
        return;
    const CDB_ATOM_OTERM *reg_out = iterm->get_atom()->get_output_term_by_type(DB_OPORT_REG_OUT);
    const TDB_NODE *q = reg_out ? tdb->get_tdb_node_from_oterm(reg_out) : nullptr;
    if (!q)
        return;
    // A direct path to Q ends the search and wins over a path through the register, even if the
    // latter was seen earlier. The register path is kept as a candidate of two edges, pin to
    // register and register to Q.
    const TDB_EDGE *taken = nullptr, *input_edge = nullptr, *candidate = nullptr;
    for (auto it = n->begin_fanout(); it != n->end_fanout() && !taken; ++it) {
        const TDB_EDGE *s = *it;
        const TDB_NODE *d = s->get_dst_node();
        if (d->get_oterm()) {
            if (d != q)
                RTM_INTERNAL_ERROR("1- oterm node mismatch for %s: %s != %s", rtm_tdb_node_name(tdb, n).c_str(),
                                   rtm_tdb_node_name(tdb, d).c_str(), rtm_tdb_node_name(tdb, q).c_str());
            taken = s;
        } else if (!d->is_reg()) {
            // A plain node counts if Q is among its sources, that is, if the pin feeds a node that
            // also takes feedback from Q.
            if (d->synch_edges_find_edge_with_source(q))
                taken = s;
        } else if (d->fanout_edges_size() == 1) {
            const TDB_EDGE *cedge = *d->begin_fanout();
            if (cedge->get_dst_node() != q)
                RTM_INTERNAL_ERROR("2- oterm node mismatch for %s; %s vs %s", rtm_tdb_node_name(tdb, n).c_str(),
                                   rtm_tdb_node_name(tdb, cedge->get_dst_node()).c_str(), rtm_tdb_node_name(tdb, q).c_str());
            input_edge = s;
            candidate = cedge;
        }
    }
    const TDB_EDGE *edge = taken ? taken : candidate;
    if (!edge)
        return;
    RTM_WIRE_DELAY_RECORD rec;
    if (taken) {
        rec.delays = plain_delays(c, taken);
    } else {
        // Through the register there is no single pin-to-Q edge. The setup and hold of the input
        // edge and the register-to-Q delay are combined into the bypass delay, which makes the row
        // comparable with that of a bypassed flip-flop.
        RTM_CHECK_TEXT(input_edge != nullptr, "input_edge != nullptr");
        MC_MICRO_DELAYS s, p;
        rtm_get_tdb_edge_corner_delays(input_edge, true, s, *c.corners);
        rtm_get_tdb_edge_corner_delays(candidate, false, p, *c.corners);
        rec.delays = mc_combine_bypass_delays(p, s);
    }
    std::tie(rec.slot_kind, rec.slot_location) = rtm_describe_gid(c, tdb, edge->get_dst_node(), loc);
    std::tie(rec.other_kind, rec.other_location) = rtm_describe_gid(c, tdb, n, tdb->get_re_gid_for_node(n));
    // Keyed by the pin as well: the pins of one flip-flop share its location and kind text.
    texts.store({loc, rec.slot_kind + "|" + rec.other_location}, rec);
}

// Visits the live nodes and passes each to the collector for its kind of location. The routed flag
// selects just the name of the optional netlist dump; the caller chooses the maps that match the
// snapshot.
void collect_wire_delays(const DUMP_CONTEXT &c, TDB_NETLIST *tdb, CMP_FACADE *facade, bool routed, PAIR_MAP &pairs,
                         TEXT_MAP &texts)
{
    expand_for_dump(tdb, facade);
    if (cfg_is_on("rtm_dump_wire_netlists", false))
        write_tdb_netlist_dump(routed ? "wire_dump.route" : "wire_dump.final", tdb);
    for (int id = 0; id < tdb->get_node_count(); ++id) {
        const TDB_NODE *n = tdb->get_live_node(id);
        if (!n)
            continue;
        DEV_GLOBAL_ID gid = tdb->get_re_gid_for_node(n);
        const CDB_ATOM_NODE *atom = n->get_atom();
        // Independent of the slot handling below: flip-flop pins are recorded first, and the same
        // node may still go on to be treated by its gid.
        if (atom && rtm_atom_is_lab_ff(atom) && n->get_iterm())
            collect_ff_pin_wire_delays(c, tdb, n, static_cast<DEV_GLOBAL_ID>(atom->get_location_index()), texts);
        // A register in a LAB slot may have no routing element of its own, and then its atom's
        // placed location stands in for the gid. Other nodes without a gid, and unplaced atoms
        // with a negative index, are left out.
        if (gid == DEV_ILLEGAL_GLOBAL_ID) {
            if (!n->is_reg() || !atom || atom->get_location_index() < 0 ||
                c.util->get_hipi_loc_type(static_cast<DEV_GLOBAL_ID>(atom->get_location_index())) != HIPI::HIPI_LOC_LAB)
                continue;
            gid = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
        }
        // LAB slots must be clear, enable or carry; another kind fails the check. Other HIPI
        // locations are routing slots, and elements that are no slot at all add nothing.
        if (c.util->get_hipi_loc_type(gid) == HIPI::HIPI_LOC_LAB) {
            const HIPI::LAB_HIPI_TYPE t = c.util->get_lab_hipi_type(gid);
            if (t == HIPI::LAB_HIPI_TYPE::SCLR || t == HIPI::LAB_HIPI_TYPE::CEN) {
                collect_lab_hipi_wire_delays(c, tdb, n, gid, pairs, texts);
            } else {
                RTM_CHECK_TEXT(t == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN, "hipi_lab_type == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN");
                collect_carry_hipi_wire_delays(c, tdb, n, gid, pairs, texts);
            }
        } else if (c.util->is_hipi(gid)) {
            collect_routing_hipi_wire_delays(c, tdb, n, gid, pairs, texts);
        }
    }
}

void write_four(char *buf, size_t size, const MICRO_DELAY &d)
{
    std::snprintf(buf, size, "%4d %4d  %4d %4d", d.min_rise, d.min_fall, d.max_rise, d.max_fall);
}

// Appends the same wire to each file, using corner i for file i, so the three delay sets must
// cover as many corners as there are files. The widths in the format are minimums: a long name
// shifts the columns within the 511 characters that line can hold.
void write_wire_delay_rows(std::vector<std::string> &files, const char *tag,
                           const RTM_WIRE_DELAY_RECORD &texts, const MC_MICRO_DELAYS &delta,
                           const MC_MICRO_DELAYS &routed, const MC_MICRO_DELAYS &final_delays)
{
    for (size_t i = 0; i < files.size(); ++i) {
        char line[512];
        const MICRO_DELAY &a = delta[i], &b = routed[i], &f = final_delays[i];
        std::snprintf(line, sizeof line,
                      "[%5s] %10s %45s  %10s %45s   %4d %4d  %4d %4d    %4d %4d  %4d %4d    %4d %4d  %4d %4d\n", tag,
                      texts.slot_kind.c_str(), texts.slot_location.c_str(), texts.other_kind.c_str(),
                      texts.other_location.c_str(), a.min_rise, a.min_fall, a.max_rise, a.max_fall, b.min_rise,
                      b.min_fall, b.max_rise, b.max_fall, f.min_rise, f.min_fall, f.max_rise, f.max_fall);
        files[i] += line;
    }
}

// Prints the union of the two maps. Wires in both get a DELTA row with the final delays less the
// routed ones, so 120 routed and 150 final show 30. Then come the wires found just after
// finalization. The visited flags are not reset here; the caller empties the maps afterwards.
template <class MAP>
void compare_maps(std::vector<std::string> &files, MAP &routed, MAP &final_map)
{
    // Fills the columns of a side that has no such wire, so that an absent delay is not mistaken
    // for a zero one.
    const MC_MICRO_DELAYS none = mc_uniform(-999);
    for (const auto &key : routed.order) {
        RTM_WIRE_DELAY_RECORD &r = routed.records.at(key);
        r.visited = true;
        auto f = final_map.records.find(key);
        if (f != final_map.records.end()) {
            f->second.visited = true;
            write_wire_delay_rows(files, "DELTA", r, mc_difference(f->second.delays, r.delays), r.delays,
                                  f->second.delays);
        } else {
            write_wire_delay_rows(files, "ROUTE", r, none, r.delays, none);
        }
    }
    for (const auto &key : final_map.order) {
        RTM_WIRE_DELAY_RECORD &f = final_map.records.at(key);
        if (f.visited)
            continue;
        f.visited = true;
        write_wire_delay_rows(files, "FINAL", f, none, none, f.delays);
    }
}

// The answer of a dump whose corner manager could not choose the corners (it posted why).
const char *const k_no_corners = "the timing corners could not be chosen";

// Writes each file whole (through a temporary file beside it); the first write error, or "".
std::string write_dump_files(const std::vector<std::string> &paths, const std::vector<std::string> &texts)
{
    // A failed write does not end the loop, so the remaining files are still produced. Both
    // vectors are indexed by the length of paths, so texts must be at least as long.
    std::string first_error;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string error = gen_write_file(paths[i], texts[i]);
        if (!error.empty() && first_error.empty())
            first_error = error;
    }
    return first_error;
}

} // namespace

// Writes the list of corners and, per corner, a table with setup, hold and clock-to-output of the
// placed HIPI registers. Returns an empty string on success, otherwise the reason for failure.
std::string dump_hipi_reg_timing_data(TDB_NETLIST *tdb, CDB_ATOM_NETLIST *atom_netlist, CMP_FACADE *facade)
{
    (void)atom_netlist;
    RTM_CHECK_TEXT(tdb != nullptr, "tdb_netlist != nullptr");
    DUMP_CONTEXT c(facade);
    if (c.corners->failed())
        return k_no_corners;
    expand_for_dump(tdb, facade);
    if (cfg_is_on("rtm_dump_hipi_reg_netlists", false))
        write_tdb_netlist_dump("hipi_reg_dump", tdb);
    TDB_TIMING_MODEL a = TDB_TIMING_MODEL::create_default_timing_model(0);
    TDB_TIMING_MODEL b = TDB_TIMING_MODEL::create_default_timing_model(1);
    // The third model is the first one taken at the second one's temperature, so its tag can
    // differ from the first in the operating conditions alone.
    TDB_TIMING_MODEL cm = TDB_TIMING_MODEL::create_default_timing_model(0);
    cm.set_temperature(b.get_temperature());
    // paths and corner_list are parallel: entry 0 is the corner list, and the tables follow in
    // corner order. With two corners, entries 1 and 2 are corners 0 and 1.
    std::vector<std::string> paths = {fio_get_unc_full_path("corner_list")};
    std::vector<std::string> corner_list = {"FDI_CELL_DELAY_ALL " + rtm_corner_file_tag(c.device, a) + "\n" +
                                            "FDI_CELL_DELAY_LAB_ONLY " + rtm_corner_file_tag(c.device, b) + "\n" +
                                            "FDI_CELL_DELAY_LUTRAM_ONLY " + rtm_corner_file_tag(c.device, cm) + "\n"};
    std::vector<std::string> files;
    for (int i = 0; i < c.corners->get_num_corners(); ++i) {
        paths.push_back(
            fio_get_unc_full_path("hipi_reg_delays." + rtm_corner_file_tag(c.device, c.corners->get_model(i))));
        char header[256];
        std::snprintf(header, sizeof header, "%10s %45s %9s %9s %9s %9s %10s %45s\n", "HIPI ENUM", "HIPI LOC",
                      "TSU R/F", "TH R/F", "TCO MIN", "TCO MAX", "PREV ENUM", "PREV LOC");
        files.push_back(header);
    }
    for (int id = 0; id < tdb->get_node_count(); ++id) {
        const TDB_NODE *n = tdb->get_live_node(id);
        const CDB_ATOM_NODE *atom = n ? n->get_atom() : nullptr;
        if (!n || !n->is_reg() || !atom || !CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom))
            continue;
        const DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
        RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
        // Clock-to-output is read from the first fan-out edge, which is the whole answer just when
        // there is one.
        RTM_CHECK_TEXT(n->fanout_edges_size() == 1, "tdb_node->fanout_edges_size() == 1");
        MC_MICRO_DELAYS tco;
        rtm_get_tdb_edge_corner_delays(*n->begin_fanout(), false, tco, *c.corners);
        const bool special = lab_carry_cen_sclr(c, gid);
        RTM_CHECK_TEXT(special || n->deprecated_synch_edges_size() == 1,
                       "(lab_type == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN || lab_type == HIPI::LAB_HIPI_TYPE::CEN || "
                       "lab_type == HIPI::LAB_HIPI_TYPE::SCLR) || (tdb_node->deprecated_synch_edges_size() == 1)");
        std::vector<std::pair<MC_MICRO_DELAYS, const TDB_NODE *>> records;
        for (const TDB_EDGE *e : synch_and_later(n)) {
            const TDB_NODE *s = e->get_src_node();
            // A source that nothing drives is no real arrival and gets no row. At least one driven
            // source must remain, and outside the special LAB slots exactly one.
            if (!s || s->fanin_edges_size() == 0)
                continue;
            MC_MICRO_DELAYS d;
            rtm_get_tdb_edge_corner_delays(e, true, d, *c.corners);
            records.emplace_back(d, s);
        }
        RTM_CHECK_TEXT(records.size() >= 1, "tsu_th_mc_delays_vec.size() >= 1");
        RTM_CHECK_TEXT(special || records.size() == 1,
                       "(lab_type == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN || lab_type == HIPI::LAB_HIPI_TYPE::CEN || "
                       "lab_type == HIPI::LAB_HIPI_TYPE::SCLR) || tsu_th_mc_delays_vec.size() == 1");
        const auto [kind, location] = rtm_describe_gid(c, tdb, n, gid);
        for (size_t i = 0; i < files.size(); ++i)
            for (const auto &[d, s] : records) {
                // For a LAB slot, the previous element is the cell pin at the source, named by
                // port type and the cell's location; what cannot be determined stays UNKNOWN. For
                // a routing slot the source is a node inside the slot, so the code goes one edge
                // further up to find the element before it.
                std::string prev_kind = "UNKNOWN", prev_loc = "UNKNOWN";
                if (c.util->get_hipi_loc_type(gid) == HIPI::HIPI_LOC_LAB) {
                    const CDB_ATOM_NODE *pa = nullptr;
                    if (s->get_iterm()) {
                        prev_kind = dsym_enum_to_string(s->get_iterm()->get_port_type());
                        pa = s->get_iterm()->get_atom();
                    } else if (s->get_oterm()) {
                        prev_kind = dsym_enum_to_string(s->get_oterm()->get_port_type());
                        pa = s->get_oterm()->get_atom();
                    }
                    if (pa && pa->get_location_index() >= 0)
                        prev_loc = c.die->get_gid_name(static_cast<DEV_GLOBAL_ID>(pa->get_location_index()));
                } else {
                    const auto up = synch_and_later(s);
                    RTM_CHECK_TEXT(up.size() == 1, "src_node->deprecated_synch_edges_size() == 1");
                    const TDB_NODE *p = up.front()->get_src_node();
                    std::tie(prev_kind, prev_loc) = rtm_describe_gid(c, tdb, p, tdb->get_re_gid_for_node(p));
                }
                char tsu[64], tcos[64], row[512];
                const MICRO_DELAY &r = d[i];
                // Setup is printed before hold, so the max values come first here, whereas
                // write_four prints the clock-to-output with the min values first.
                std::snprintf(tsu, sizeof tsu, "%4d %4d  %4d %4d", r.max_rise, r.max_fall, r.min_rise, r.min_fall);
                write_four(tcos, sizeof tcos, tco[i]);
                std::snprintf(row, sizeof row, "%10s %45s %s    %s %10s %45s\n", kind.c_str(), location.c_str(), tsu,
                              tcos, prev_kind.c_str(), prev_loc.c_str());
                files[i] += row;
            }
    }
    // The tables go behind the corner list, which restores the pairing with paths that
    // write_dump_files needs.
    corner_list.insert(corner_list.end(), files.begin(), files.end());
    return write_dump_files(paths, corner_list);
}

// Meant to be called once at the routed snapshot and once at the final one, in either order. The
// first call just collects and returns an empty string; the second collects, compares and writes
// the tables. A corner failure returns before the stored records are touched.
std::string dump_wire_timing_data(TDB_NETLIST *tdb, CDB_ATOM_NETLIST *atom_netlist, CMP_FACADE *facade)
{
    (void)atom_netlist;
    RTM_CHECK_TEXT(tdb != nullptr, "tdb_netlist != nullptr");
    DUMP_CONTEXT c(facade);
    if (c.corners->failed())
        return k_no_corners;
    WIRE_STATE &s = wire_state();
    const std::string snapshot = flow_get_snapshot();
    bool due;
    if (snapshot == "routed") {
        collect_wire_delays(c, tdb, facade, true, s.routed_pairs, s.routed_texts);
        s.routed_collected = true;
        // The tables are due when the other snapshot is already present. For example, a routed
        // call on fresh state finds final_collected false and waits; the final call then finds
        // routed_collected true and writes.
        due = s.final_collected;
    } else {
        RTM_CHECK_TEXT(snapshot == "final", "rtm_is_zfit_finalize()");
        collect_wire_delays(c, tdb, facade, false, s.final_pairs, s.final_texts);
        s.final_collected = true;
        due = s.routed_collected;
    }
    if (!due)
        return std::string();
    std::vector<std::string> paths, files;
    // The earlier records were read with that call's own corner manager, so both calls must choose
    // the same corners in the same order for index i to mean one corner throughout a row.
    for (int i = 0; i < c.corners->get_num_corners(); ++i) {
        paths.push_back(fio_get_unc_full_path("wire_delays." + rtm_corner_file_tag(c.device, c.corners->get_model(i))));
        char header[256];
        std::snprintf(header, sizeof header, "        %10s %45s  %10s %45s   %20s    %20s    %20s\n", "SRC ENUM",
                      "SRC LOC", "DST ENUM", "DST LOC", "DELTA MIN RF MAX RF", "ROUTE MIN RF MAX RF",
                      "FINAL MIN RF MAX RF");
        files.push_back(header);
    }
    compare_maps(files, s.routed_pairs, s.final_pairs);
    compare_maps(files, s.routed_texts, s.final_texts);
    const std::string error = write_dump_files(paths, files);
    // Cleared whether or not the writing succeeded, so another table needs both snapshots
    // collected again.
    s.routed_pairs.clear();
    s.final_pairs.clear();
    s.routed_texts.clear();
    s.final_texts.clear();
    s.routed_collected = s.final_collected = false;
    return error;
}
