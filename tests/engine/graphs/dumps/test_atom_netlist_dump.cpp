// Atom netlist dumps: directory creation, the fan-in cone, the capture of a HIPI register's
// neighbourhood, the JSON neighbourhood file and the whole-netlist dump through the facade.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/flow/blif/blif_reader.h"
#include "host/support/msg/msg_internal_error.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "tests/engine/graphs/dumps/dump_fixture.h"

using namespace dump_test;

namespace {

// h1 and h2 are registers that feed each other (to be HIPI-marked); r is an ordinary register
// on the same clock; f is a register in a loop through a LUT.
const char *const DESIGN = R"(.model hood
.inputs CLK a
.outputs y
.latch h2q h1q re CLK 0
.latch h1q h2q re CLK 0
.latch a rq re CLK 0
.names rq fq n1
11 1
.latch n1 fq re CLK 0
.names fq h1q y
11 1
.end
)";

struct HOOD
{
    BLIF_READ_RESULT read = blif_read_string(DESIGN, "hood.blif");
    // The register driving the net q (by the atom's own name when it carries the net's name).
    CDB_ATOM_NODE *reg(const std::string &q) const
    {
        for (CDB_ATOM_NODE *a : read.netlist->nodes(CDB_TRAVERSE_HIER))
            if (a->is_ff() && a->get_string_hpath().find(q) != std::string::npos)
                return a;
        return nullptr;
    }
};

} // namespace

TEST(AtomNetlistDump, MakeDirectoryPath)
{
    SCRATCH s;
    struct CASE
    {
        const char *path;
        std::vector<const char *> made, not_made;
    } cases[] = {
        {"out/a/bc", {"out", "out/a", "out/a/bc"}, {}},
        {"p/a/", {"p", "p/a"}, {}},
        {"q/a/b", {"q", "q/a", "q/a/b"}, {}}, // a last component of one character is made too
        {"ab", {"ab"}, {}},
        {"c", {"c"}, {}},
        {"", {}, {}},
        {"out/a/bc", {"out/a/bc"}, {}}, // again: existing directories are fine
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.path);
        rtm_make_directory_path(c.path);
        for (const char *d : c.made)
            EXPECT_TRUE(std::filesystem::is_directory(s.dir / d)) << d;
        for (const char *d : c.not_made)
            EXPECT_FALSE(std::filesystem::exists(s.dir / d)) << d;
    }
}

TEST(AtomNetlistDump, FaninConeEndsOnLoops)
{
    HOOD h;
    ASSERT_TRUE(h.read.ok()) << h.read.error;
    CDB_ATOM_NODE *f = h.reg("fq");
    ASSERT_NE(f, nullptr);
    RTM_ATOM_ID_SET ids;
    rtm_collect_fanin_cone_ids(f, ids);
    // f <- LUT n1 <- {r, f}; r <- input a; and the clock source of both registers.
    EXPECT_TRUE(ids.count(static_cast<int32_t>(f->get_id())));
    EXPECT_TRUE(ids.count(static_cast<int32_t>(h.reg("rq")->get_id())));
    EXPECT_FALSE(ids.count(static_cast<int32_t>(h.reg("h1q")->get_id())));
    const size_t size = ids.size();
    rtm_collect_fanin_cone_ids(f, ids);
    EXPECT_EQ(ids.size(), size);
}

TEST(AtomNetlistDump, CaptureOfHipiRegistersFeedingEachOther)
{
    HOOD h;
    ASSERT_TRUE(h.read.ok()) << h.read.error;
    CDB_ATOM_NODE *h1 = h.reg("h1q"), *h2 = h.reg("h2q"), *r = h.reg("rq");
    ASSERT_TRUE(h1 && h2 && r);
    h1->set_kind(CDB_PRIM_KIND_HIPI_REG);
    h2->set_kind(CDB_PRIM_KIND_HIPI_REG);
    RTM_JSON_CAPTURE_LIST capture;
    rtm_collect_json_capture_atoms(h1, capture);
    // h1, its companion register on the clock (the first ordinary one in the clock's fanout), h2,
    // and the LUT that h1 feeds: each once.
    ASSERT_GE(capture.size(), 3u);
    EXPECT_EQ(capture[0], h1);
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(capture[1]));
    EXPECT_TRUE(capture[1]->is_ff());
    EXPECT_EQ(std::count(capture.begin(), capture.end(), h2), 1);
    std::set<const CDB_ATOM_NODE *> unique(capture.begin(), capture.end());
    EXPECT_EQ(unique.size(), capture.size());
    EXPECT_THROW(rtm_add_json_companion_ff(nullptr, capture), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(AtomNetlistDump, JsonNeighbourhoodFile)
{
    SCRATCH s;
    HOOD h;
    ASSERT_TRUE(h.read.ok()) << h.read.error;
    CDB_ATOM_NODE *h1 = h.reg("h1q"), *h2 = h.reg("h2q");
    h1->set_kind(CDB_PRIM_KIND_HIPI_REG);
    h2->set_kind(CDB_PRIM_KIND_HIPI_REG);
    const int old = RTM_CFG::RTM_DUMP_JSON_BY_ATOM_ID;
    RTM_CFG::RTM_DUMP_JSON_BY_ATOM_ID.set_value(static_cast<int>(h1->get_id()));
    const std::string name = "rtm_depop_json_dump_atom_" + std::to_string(h1->get_id()) + ".json";
    rtm_dump_atoms_json(*h.read.netlist, name);
    const nlohmann::json doc = nlohmann::json::parse(s.file(name));
    std::set<unsigned> focus, all;
    for (const auto &a : doc.at("atoms")) {
        all.insert(a.at("id").get<unsigned>());
        if (a.at("focus").get<bool>())
            focus.insert(a.at("id").get<unsigned>());
    }
    EXPECT_TRUE(focus.count(h1->get_id()));
    EXPECT_TRUE(focus.count(h2->get_id()));
    EXPECT_EQ(all, focus) << "no RAM or DSP source: only the captured atoms";

    // No atom of that id, or no id: nothing is written, and the debug log says why (no internal
    // warning: the id is a user's debug setting).
    const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    RTM_CFG::RTM_DUMP_JSON_BY_ATOM_ID.set_value(100000);
    rtm_dump_atoms_json(*h.read.netlist, "none.json");
    RTM_CFG::RTM_DUMP_JSON_BY_ATOM_ID.set_value(-1);
    rtm_dump_atoms_json(*h.read.netlist, "negative.json");
    RTM_CFG::RTM_DUMP_JSON_BY_ATOM_ID.set_value(old);
    EXPECT_FALSE(s.exists("none.json"));
    EXPECT_FALSE(s.exists("negative.json"));
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings);
    const std::string log = s.log();
    EXPECT_NE(log.find("JSON atom dump skipped: no atom with id 100000"), std::string::npos);
    EXPECT_NE(log.find("JSON atom dump skipped: RTM_DUMP_JSON_BY_ATOM_ID is -1"), std::string::npos);
}

// A HIPI register whose clock feeds no ordinary register is captured without a companion.
TEST(AtomNetlistDump, HipiRegisterWithoutCompanionIsCapturedAlone)
{
    SCRATCH s;
    HOOD h;
    ASSERT_TRUE(h.read.ok()) << h.read.error;
    for (CDB_ATOM_NODE *a : h.read.netlist->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff())
            a->set_kind(CDB_PRIM_KIND_HIPI_REG);
    const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    RTM_JSON_CAPTURE_LIST capture;
    rtm_collect_json_capture_atoms(h.reg("h1q"), capture);
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings);
    EXPECT_EQ(capture.front(), h.reg("h1q"));
    EXPECT_NE(std::find(capture.begin(), capture.end(), h.reg("h2q")), capture.end());
    EXPECT_NE(s.log().find("JSON atom dump: no companion register on the clock of HIPI register"), std::string::npos);
}

TEST(AtomNetlistDump, CurrentNetlistThroughTheFacade)
{
    SCRATCH s;
    HOOD h;
    ASSERT_TRUE(h.read.ok()) << h.read.error;
    CMP_FACADE facade;
    EXPECT_THROW(rtm_get_action_point_atom_netlist(&facade), MSG_INTERNAL_ERROR_EXCEPTION);
    facade.set_atom_netlist(h.read.netlist.get(), "hood");
    facade.set_output_base_name((s.dir / "hood").string());
    EXPECT_EQ(rtm_get_action_point_atom_netlist(&facade), h.read.netlist.get());
    EXPECT_TRUE(rtm_dump_current_atom_netlist(&facade, ".pre_depopulation_atom_netlist"));
    const std::string text = s.file("hood.pre_depopulation_atom_netlist");
    EXPECT_NE(text.find(h.reg("h1q")->get_string_hpath()), std::string::npos);
}
