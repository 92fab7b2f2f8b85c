// Timing dumps of the host timing-netlist manager: the wire-delay dump compares the delays of the
// routed design with those of the final one, one row per wire, and the XML dump of the host netlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/compile/snapshot.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "tests/support/designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using namespace vexel_test;

namespace {

// Runs the test body in a scratch folder and goes back to the folder before.
struct SCRATCH_CWD
{
    std::filesystem::path before = std::filesystem::current_path();
    SCRATCH_CWD() { std::filesystem::current_path(scratch_dir()); }
    ~SCRATCH_CWD() { std::filesystem::current_path(before); }
};

// The rows of a dump file that name a text (the header row aside).
int rows_naming(const std::string &text, const std::string &needle)
{
    std::istringstream in(text);
    std::string line;
    int rows = 0;
    std::getline(in, line);
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos)
            ++rows;
    return rows;
}

} // namespace

// Each input pin of a flip-flop that reaches its register is a wire of its own: a flip-flop with
// a data and an enable pin gives two rows (they share the flip-flop's location and kind).
TEST(WireDump, EveryPinOfAFlipFlopHasItsRow)
{
    SCRATCH_CWD cwd;
    FITTED_DESIGN d;
    d.import_text(s_stages).fit(DEV_FAMILY_FM);
    ASSERT_FALSE(d.failed());
    CDB_ATOM_NODE *ff = d.atom("q2");
    ASSERT_NE(ff, nullptr);
    ASSERT_TRUE(ff->is_ff());
    CDB_ATOM_ITERM *data = ff->get_input_term_by_type(DB_IPORT_D);
    ASSERT_NE(data, nullptr);
    CDB_ATOM_OTERM *source = data->get_source();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->insert_fanout(ff->create_iterm(DB_IPORT_ENA)));
    d.annotate(FITTED_DESIGN::ROUTES);
    ASSERT_FALSE(d.failed());

    const std::string snapshot = flow_get_snapshot();
    ASSERT_TRUE(flow_set_snapshot("routed"));
    dump_wire_timing_data(d.tdb, d.atoms(), d.facade.get());
    ASSERT_TRUE(flow_set_snapshot("final"));
    dump_wire_timing_data(d.tdb, d.atoms(), d.facade.get());
    flow_set_snapshot(snapshot);

    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
        if (entry.path().filename().string().rfind("wire_delays.", 0) != 0)
            continue;
        ++files;
        const std::string text = read_file(entry.path());
        EXPECT_EQ(rows_naming(text, "q2~" + data->get_pin_name()), 1) << text;
        EXPECT_EQ(rows_naming(text, "q2~" + ff->get_input_term_by_type(DB_IPORT_ENA)->get_pin_name()), 1) << text;
        EXPECT_EQ(rows_naming(text, "q1~" + d.atom("q1")->get_input_term_by_type(DB_IPORT_D)->get_pin_name()), 1);
    }
    EXPECT_EQ(files, 1);
}

// A design whose nets fan out: no wire into an input term is written twice; the files are named
// after the base device of the part; a file that cannot be written (a folder in its place) is the
// dump's error, for both dumps.
TEST(WireDump, BaseDeviceTagAndWriteErrors)
{
    SCRATCH_CWD cwd;
    FITTED_DESIGN d;
    d.import_text(s_fanout).fit(DEV_FAMILY_FM).annotate(FITTED_DESIGN::ROUTES);
    ASSERT_FALSE(d.failed());
    const std::string snapshot = flow_get_snapshot();
    auto routed_then_final = [&] {
        EXPECT_TRUE(flow_set_snapshot("routed"));
        EXPECT_EQ(dump_wire_timing_data(d.tdb, d.atoms(), d.facade.get()), "");
        EXPECT_TRUE(flow_set_snapshot("final"));
        return dump_wire_timing_data(d.tdb, d.atoms(), d.facade.get());
    };
    ASSERT_EQ(routed_then_final(), "");
    std::filesystem::path file;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
        if (entry.path().filename().string().rfind("wire_delays.", 0) == 0)
            file = entry.path();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.filename().string().rfind("wire_delays.vxsynth_", 0), 0u) << file;
    // Rows into input terms, per slot: [TAG] slot-kind slot-location other-kind other-location ...
    // (on this device only flip-flop pins: the routing elements reach the blocks' inputs through
    // block routing elements)
    std::map<std::string, std::set<std::string>> terms_of_slot;
    int term_rows = 0;
    std::istringstream in(read_file(file));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream row(line.substr(line.find(']') + 1));
        std::string slot_kind, slot_location, other_kind, other_location;
        row >> slot_kind >> slot_location >> other_kind >> other_location;
        if (other_kind != "TDB_NODE")
            continue;
        ++term_rows;
        terms_of_slot[slot_location].insert(other_location);
    }
    int distinct = 0;
    for (const auto &[slot, terms] : terms_of_slot)
        distinct += static_cast<int>(terms.size());
    EXPECT_GT(term_rows, 0);
    EXPECT_EQ(distinct, term_rows); // no row twice

    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "blocker");
    const std::string error = routed_then_final();
    EXPECT_NE(error.find(file.filename().string() + ": cannot write the file"), std::string::npos) << error;

    std::filesystem::create_directories(std::filesystem::current_path() / "corner_list" / "blocker");
    const std::string reg_error = dump_hipi_reg_timing_data(d.tdb, d.atoms(), d.facade.get());
    EXPECT_NE(reg_error.find("corner_list: cannot write the file"), std::string::npos) << reg_error;
    flow_set_snapshot(snapshot);
}

// The XML dump of a host netlist: one node element per live node, one fanin element per live edge,
// and the delays of each edge in every corner (or in the one asked for).
TEST(NetlistDump, XmlHasEveryNodeEdgeAndCorner)
{
    FITTED_DESIGN d;
    d.import_text(s_stages).fit(DEV_FAMILY_FM).annotate(FITTED_DESIGN::ROUTES,
                                                        {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()});
    ASSERT_FALSE(d.failed());
    auto count = [](const std::string &text, const std::string &needle) {
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    std::ostringstream all;
    d.tdb->dump_netlist_xml(all);
    const int nodes = d.tdb->get_num_live_nodes(), edges = d.tdb->get_num_live_edges();
    EXPECT_EQ(count(all.str(), "<node "), nodes);
    EXPECT_EQ(count(all.str(), "<fanin "), edges);
    EXPECT_EQ(count(all.str(), "<delays "), 2 * edges);
    EXPECT_NE(all.str().find("<tdb_netlist nodes=\"" + std::to_string(nodes) + "\""), std::string::npos);
    std::ostringstream one;
    d.tdb->dump_netlist_xml(one, d.tdb->get_corner_manager().models_and_corners().front().second);
    EXPECT_EQ(count(one.str(), "<delays "), edges);
}
