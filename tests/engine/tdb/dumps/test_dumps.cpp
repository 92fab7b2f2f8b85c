// Timing dumps of the host timing-netlist manager: the wire-delay dump compares the delays of the
// routed design with those of the final one, one row per wire, and the XML dump of the host netlist.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/compile/snapshot.h"
#include "host/tdb/tdb_netlist.h"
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
