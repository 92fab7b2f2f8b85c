// The persisted databases: RTM_GENERIC_DATABASE (model "generic_rtm") and the engine database
// (model "rtm"): value semantics, the exact archive record, file names, round trips through the
// design database, and what missing, truncated, damaged and foreign files do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "flow/rtm_generic_database.h"
#include "flow/rtm_nvd_database.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string record(const std::vector<std::pair<std::string, int>> &entries)
{
    std::string r = "O" + le32(0xde7ea868u) + le32(static_cast<uint32_t>(entries.size())) + "[";
    for (const auto &[text, value] : entries)
        r += le32(static_cast<uint32_t>(text.size())) + text + le32(static_cast<uint32_t>(value));
    return r + "]" + "o";
}

std::string write_record(RTM_GENERIC_DATABASE &db)
{
    PDB_SEGMENT_TEMPLATE<PDB_RTM_SEG_BASE> seg("rtm", "", "f", "RTM");
    db << seg;
    return seg.data();
}

// Reads data into db; the error code (OK when the read succeeded).
VELMORA_ERRC read_record(RTM_GENERIC_DATABASE &db, const std::string &data, std::string *message = nullptr)
{
    PDB_SEGMENT_TEMPLATE<PDB_RTM_SEG_BASE> seg("rtm", "", "f", "RTM", data);
    try {
        db << seg;
    } catch (const VELMORA_EXCEPTION &e) {
        if (message)
            *message = e.what();
        return static_cast<VELMORA_ERRC>(e.code().value());
    }
    return VELMORA_ERRC::OK;
}

std::vector<std::pair<std::string, int>> entries_of(RTM_GENERIC_DATABASE &db)
{
    std::vector<std::pair<std::string, int>> out;
    for (const auto &e : db.get_c_cycle_map())
        out.emplace_back(e.first, e.second);
    return out;
}

TEST(GenericDatabase, ValueSemantics)
{
    RTM_GENERIC_DATABASE a;
    EXPECT_EQ(a.get_c_cycle_map().size(), 0u);
    EXPECT_EQ(a.get_c_cycle_map().bucket_count(), 61u);
    EXPECT_EQ(a.get_c_cycle_map().node_arena(), nullptr); // no buckets or nodes yet
    EXPECT_STREQ(RTM_GENERIC_DATABASE::get_model_name(), "generic_rtm");

    a.get_c_cycle_map()["clk_a"] = 2;
    a.get_c_cycle_map()["clk_b"] = -7;
    RTM_GENERIC_DATABASE copy(a);
    copy.get_c_cycle_map()["clk_a"] = 5;
    EXPECT_EQ(a.get_c_cycle_map().at("clk_a"), 2);
    EXPECT_EQ(copy.get_c_cycle_map().at("clk_b"), -7);

    RTM_GENERIC_DATABASE assigned;
    assigned.get_c_cycle_map()["old"] = 1;
    assigned = a;
    EXPECT_TRUE(entries_of(assigned) == entries_of(a));

    RTM_GENERIC_DATABASE moved(std::move(copy));
    EXPECT_EQ(moved.get_c_cycle_map().at("clk_a"), 5);
    EXPECT_EQ(copy.get_c_cycle_map().size(), 0u);
    EXPECT_EQ(copy.get_c_cycle_map().node_arena(), nullptr);

    RTM_GENERIC_DATABASE target;
    target.get_c_cycle_map()["gone"] = 9;
    target = std::move(moved);
    EXPECT_FALSE(target.get_c_cycle_map().contains("gone"));
    EXPECT_EQ(target.get_c_cycle_map().at("clk_a"), 5);
    EXPECT_EQ(moved.get_c_cycle_map().size(), 0u);
    moved = a; // a moved-from object may be assigned to
    EXPECT_EQ(moved.get_c_cycle_map().size(), 2u);

    const PDB_THUNK_INFO &t = RTM_GENERIC_DATABASE::s_thunk;
    EXPECT_EQ(t.base_thunk, &t);
    EXPECT_EQ(t.type_hash, 0xde7ea868u);
    EXPECT_EQ(t.size, sizeof(RTM_GENERIC_DATABASE));
    EXPECT_STREQ(t.subsystem, "RTM");
    EXPECT_STREQ(t.file, "rtm__pdb");
    EXPECT_EQ(t.line, 27);
    EXPECT_FALSE(t.flag_0);
    EXPECT_FALSE(t.flag_1);
    EXPECT_EQ(RTM_GENERIC_DATABASE::pdb_thunk(), &t);
    EXPECT_EQ(a.pdb_thunk_info(), &t);
    EXPECT_EQ(a.pdb_this_ptr(), &a);
    auto *made = static_cast<RTM_GENERIC_DATABASE *>(t.alloc_object(nullptr));
    EXPECT_EQ(made->get_c_cycle_map().size(), 0u);
    pdb_free_object(t, made);
}

TEST(GenericDatabase, RecordLayout)
{
    RTM_GENERIC_DATABASE empty;
    EXPECT_TRUE(write_record(empty) == record({}));

    RTM_GENERIC_DATABASE one;
    one.get_c_cycle_map()["clk"] = 3;
    EXPECT_TRUE(write_record(one) == record({{"clk", 3}}));

    // Entries go out in the map's own order; a round trip keeps contents and order.
    RTM_GENERIC_DATABASE many;
    for (int i = 0; i < 40; ++i)
        many.get_c_cycle_map()["clock_" + std::to_string(i)] = i - 20;
    const std::string data = write_record(many);
    EXPECT_TRUE(data == record(entries_of(many)));
    RTM_GENERIC_DATABASE back;
    ASSERT_EQ(read_record(back, data), VELMORA_ERRC::OK);
    EXPECT_TRUE(entries_of(back) == entries_of(many));
    EXPECT_TRUE(write_record(back) == data); // bit-exact

    // A large map is read into a map sized for it (next prime of (5n+3)/4): after one read the
    // bytes are stable.
    RTM_GENERIC_DATABASE big;
    for (int i = 0; i < 500; ++i)
        big.get_c_cycle_map()["c" + std::to_string(i)] = i;
    RTM_GENERIC_DATABASE big_back;
    ASSERT_EQ(read_record(big_back, write_record(big)), VELMORA_ERRC::OK);
    EXPECT_EQ(big_back.get_c_cycle_map().bucket_count(), 631u);
    EXPECT_EQ(big_back.get_c_cycle_map().size(), 500u);
    const std::string stable = write_record(big_back);
    RTM_GENERIC_DATABASE again;
    ASSERT_EQ(read_record(again, stable), VELMORA_ERRC::OK);
    EXPECT_TRUE(write_record(again) == stable);
}

TEST(GenericDatabase, ReadingReplacesEntriesOrLeavesThemAlone)
{
    RTM_GENERIC_DATABASE db;
    db.get_c_cycle_map()["stale"] = 1;
    ASSERT_EQ(read_record(db, record({{"abc", 3}})), VELMORA_ERRC::OK);
    EXPECT_TRUE(entries_of(db) == (std::vector<std::pair<std::string, int>>{{"abc", 3}}));

    // Bad records fail with a clear error and the map keeps what it had.
    const std::string good = record({{"abc", 3}, {"de", -1}});
    struct CASE {
        const char *what;
        std::string data;
        VELMORA_ERRC want;
        const char *text;
    };
    std::vector<CASE> cases = {
        {"one text twice", record({{"abc", 3}, {"abc", 4}}), VELMORA_ERRC::PDB_CORRUPT_ERRC, "twice"},
        {"count too large", "O" + le32(0xde7ea868u) + le32(1073741823u) + "[", VELMORA_ERRC::PDB_CORRUPT_ERRC,
         "m_c_cycle_map"},
        {"count beyond the data", "O" + le32(0xde7ea868u) + le32(1000) + "[" + le32(1) + "a" + le32(0) + "]o",
         VELMORA_ERRC::PDB_TRUNCATED_ERRC, "m_c_cycle_map"},
        {"text length out of range", "O" + le32(0xde7ea868u) + le32(1) + "[" + le32(0x80000000u) + "xxxx" + "]o",
         VELMORA_ERRC::PDB_CORRUPT_ERRC, "pair.first"},
        {"other class", "O" + le32(0x12345678u) + le32(0) + "[]o", VELMORA_ERRC::PDB_TYPE_ERRC, "0x12345678"},
    };
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut short", good.substr(0, cut), VELMORA_ERRC::PDB_TRUNCATED_ERRC, "'"});
    for (const CASE &c : cases) {
        std::string message;
        EXPECT_EQ(read_record(db, c.data, &message), c.want) << c.what;
        EXPECT_NE(message.find(c.text), std::string::npos) << c.what << ": " << message;
        EXPECT_TRUE(entries_of(db) == (std::vector<std::pair<std::string, int>>{{"abc", 3}})) << c.what;
    }
}

// A design compiled by a facade whose output directory is a scratch folder; debug lines captured.
class PersistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = vexel_test::scratch_dir();
        ZHD_ROOT::get()->clear();
        m_facade.set_output_dir(m_dir.string());
        m_facade.set_atom_netlist(&m_netlist, "top");
        msg_clear_posted_messages();
        msg_set_debug_capture(true);
    }
    void TearDown() override
    {
        msg_set_debug_capture(false);
        ZHD_ROOT::get()->clear();
    }
    // Forgets every open model: what a new process would see.
    void restart() { ZHD_ROOT::get()->get_zdb_service()->clear(); }
    int count_debug(const std::string &text)
    {
        int n = 0;
        for (const MSG_DEBUG_LINE &l : msg_get_debug_lines())
            n += l.subsystem == "RTM" && l.text == text;
        return n;
    }
    std::vector<std::string> errors()
    {
        std::vector<std::string> out;
        for (const MSG_RECORD &m : msg_get_posted_messages())
            if (m.type == MSG_POST_TYPE_ERROR)
                out.push_back(m.text);
        return out;
    }

    fs::path m_dir;
    CDB_ATOM_NETLIST m_netlist{"top"};
    CMP_FACADE m_facade;
};

TEST_F(PersistTest, FileNamesAndExtensions)
{
    EXPECT_EQ(rtm_nvd_pdb_file_extension(), "pdb");
    EXPECT_EQ(rtm_generic_pdb_file_extension(), "pdb");
    EXPECT_EQ(rtm_nvd_pdb_segment_filename("x", ""), "x.nvd.pdb");
    EXPECT_EQ(rtm_generic_pdb_segment_filename("x", "y"), "x.y.rtm.pdb");

    RTM_GENERIC_DATABASE db;
    db.get_c_cycle_map()["clk"] = 1;
    rtm_write_to_generic_rtm_db(db);
    EXPECT_TRUE(fs::is_regular_file(m_dir / "db" / "top.generic_rtm.pdb"));
    EXPECT_EQ(fs::file_size(m_dir / "db" / "top.generic_rtm.pdb"), 0u); // the empty model file
    const std::string archive = vexel_test::read_file(m_dir / "db" / "top.generic_rtm.rtm.pdb");
    // The archive's data is the pointer "ptr": marker, class, and the record.
    const std::string data = "P" + le32(0xde7ea868u) + record({{"clk", 1}});
    ASSERT_GE(archive.size(), data.size());
    EXPECT_TRUE(archive.substr(archive.size() - data.size()) == data);
}

TEST_F(PersistTest, GenericDatabaseThroughTheDesign)
{
    ZDB_MODEL_SERVICE *service = ZHD_ROOT::get()->get_zdb_service();
    // Nothing stored: null, no message; the handler is registered on first use.
    EXPECT_EQ(rtm_get_generic_rtm_db(), nullptr);
    EXPECT_TRUE(service->has_handler("generic_rtm"));
    EXPECT_TRUE(errors().empty());

    // The typical use: own object, set, write, free it; the model never refers to it again.
    {
        auto *own = new RTM_GENERIC_DATABASE();
        own->get_c_cycle_map()["clk"] = 2;
        rtm_write_to_generic_rtm_db(*own);
        RTM_GENERIC_DATABASE *kept = rtm_get_generic_rtm_db();
        ASSERT_NE(kept, nullptr);
        EXPECT_NE(kept, own);
        delete own;
        EXPECT_EQ(kept->get_c_cycle_map().at("clk"), 2);
    }
    const std::string archive_file = (m_dir / "db" / "top.generic_rtm.rtm.pdb").string();
    const std::string first = vexel_test::read_file(archive_file);

    // A later stage reads it from disk, changes it in place and writes it back.
    restart();
    RTM_GENERIC_DATABASE *db = rtm_get_generic_rtm_db();
    ASSERT_NE(db, nullptr);
    const std::string base = fio_get_unc_full_path((m_dir / "db" / "top.generic_rtm").string());
    EXPECT_EQ(count_debug("ZDB_PDB_MODEL_HANDLER: reading from " + base), 1);
    EXPECT_EQ(count_debug("ZDB_PDB_MODEL_HANDLER: writing to " + base), 1);
    EXPECT_TRUE(entries_of(*db) == (std::vector<std::pair<std::string, int>>{{"clk", 2}}));
    EXPECT_EQ(rtm_get_generic_rtm_db(), db); // the loaded model's object
    rtm_write_to_generic_rtm_db(*db);
    EXPECT_TRUE(vexel_test::read_file(archive_file) == first); // bit-exact
    db->get_c_cycle_map()["clk2"] = 5;
    rtm_write_to_generic_rtm_db(*db);
    EXPECT_EQ(rtm_get_generic_rtm_db(), db);

    // Writing another object updates the loaded one, which stays valid for its holders.
    RTM_GENERIC_DATABASE other;
    other.get_c_cycle_map()["x"] = 7;
    rtm_write_to_generic_rtm_db(other);
    EXPECT_EQ(rtm_get_generic_rtm_db(), db);
    EXPECT_TRUE(entries_of(*db) == (std::vector<std::pair<std::string, int>>{{"x", 7}}));

    restart();
    ASSERT_NE(rtm_get_generic_rtm_db(), nullptr);
    EXPECT_TRUE(entries_of(*rtm_get_generic_rtm_db()) == (std::vector<std::pair<std::string, int>>{{"x", 7}}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(PersistTest, BadStoredFilesGiveAnErrorAndNoModel)
{
    RTM_GENERIC_DATABASE db;
    db.get_c_cycle_map()["clk"] = 4;
    db.get_c_cycle_map()["clk_fast"] = 1;
    rtm_write_to_generic_rtm_db(db);
    const fs::path model_file = m_dir / "db" / "top.generic_rtm.pdb";
    const fs::path archive_file = m_dir / "db" / "top.generic_rtm.rtm.pdb";
    const std::string good = vexel_test::read_file(archive_file);
    auto store = [&](const std::string &bytes) {
        std::ofstream out(archive_file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };

    struct CASE {
        const char *what;
        std::function<std::string(std::string)> damage;
        const char *text; // in the posted message
    };
    const std::vector<CASE> cases = {
        {"truncated", [](std::string b) { return b.substr(0, b.size() - 3); }, "truncated"},
        {"header only", [](std::string b) { return b.substr(0, 10); }, "truncated"},
        {"empty", [](std::string) { return std::string(); }, "truncated"},
        {"flipped byte", [](std::string b) { b[b.size() - 6] ^= 1; return b; }, "checksum"},
        {"newer format", [](std::string b) { b[8] = 9; return b; }, "version 9"},
        {"not an archive", [](std::string) { return std::string("hello, world, this is text"); }, "not a persistence archive"},
    };
    for (const CASE &c : cases) {
        restart();
        msg_clear_posted_messages();
        store(c.damage(good));
        EXPECT_EQ(rtm_get_generic_rtm_db(), nullptr) << c.what;
        const auto errs = errors();
        ASSERT_EQ(errs.size(), 1u) << c.what;
        EXPECT_NE(errs[0].find(c.text), std::string::npos) << c.what << ": " << errs[0];
        EXPECT_NE(errs[0].find(archive_file.filename().string()), std::string::npos) << errs[0];
    }

    // The model file without its archive: no model, nothing posted.
    restart();
    msg_clear_posted_messages();
    fs::remove(archive_file);
    EXPECT_EQ(rtm_get_generic_rtm_db(), nullptr);
    EXPECT_TRUE(errors().empty());
    // Neither file: the same.
    fs::remove(model_file);
    EXPECT_EQ(rtm_get_generic_rtm_db(), nullptr);
    EXPECT_TRUE(errors().empty());

    // An open model is not disturbed by a damaged file on disk.
    rtm_write_to_generic_rtm_db(db);
    RTM_GENERIC_DATABASE *open = rtm_get_generic_rtm_db();
    store("garbage");
    EXPECT_EQ(rtm_get_generic_rtm_db(), open);
    EXPECT_EQ(open->get_c_cycle_map().at("clk"), 4);
}

TEST_F(PersistTest, WriteFailureIsTheFilesError)
{
    // The database directory cannot be made: a file stands in its place. The file that could not
    // be written is an error of its own (counted for the process, which fails the run that wrote
    // it), not an internal error.
    std::ofstream(m_dir / "db") << "x";
    RTM_GENERIC_DATABASE db;
    db.get_c_cycle_map()["clk"] = 1;
    const unsigned long failures = gen_write_failure_count();
    EXPECT_NO_THROW(rtm_write_to_generic_rtm_db(db));
    EXPECT_EQ(gen_write_failure_count(), failures + 1);
    EXPECT_NE(gen_write_failure_since(failures).find("Not a directory"), std::string::npos);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(count_debug("An error occurred while writing the database."), 1);
    // The caller's object is untouched and the model holds nothing of it.
    EXPECT_EQ(db.get_c_cycle_map().at("clk"), 1);
}

TEST_F(PersistTest, HandlerWritesOnlyModelsWithAnObject)
{
    RTM_GENERIC_MODEL_HANDLER handler("generic_rtm", rtm_generic_pdb_file_extension());
    ZDB_PATH path = ZHD_ROOT::get()->get_design("")->get_path();
    path.set_model("generic_rtm");
    std::unique_ptr<ZDB_MODEL> model(handler.create_model(path));
    EXPECT_EQ(model->get_type(), "generic_rtm");
    EXPECT_EQ(model->get_path().get_model(), "generic_rtm");
    const ZDB_FILE file((m_dir / "m.pdb").string());
    EXPECT_FALSE(handler.write_model_to_file(model.get(), file));
    EXPECT_FALSE(handler.write_model_to_file(nullptr, file));
    EXPECT_FALSE(fs::exists(m_dir / "m.pdb"));
    EXPECT_FALSE(fs::exists(m_dir / "m.rtm.pdb"));
    // A model of another class is not taken for one of this class.
    ZDB_MODEL plain;
    EXPECT_FALSE(handler.write_model_to_file(&plain, file));
    EXPECT_FALSE(fs::exists(m_dir / "m.pdb"));
}

TEST_F(PersistTest, HackWarningOncePerProcessAndInstance)
{
    if (!vexel_test::in_fresh_process()) // once per process: the warning and the handler
        return;
    const std::string begin = "****** HACK WARNING ******";
    RTM_GENERIC_DATABASE db;
    rtm_write_to_generic_rtm_db(db);
    rtm_write_to_generic_rtm_db(db);
    EXPECT_EQ(count_debug(begin), 1);
    EXPECT_EQ(count_debug("\tzdb_pdb_model_sys.h(143) contains a hack by rtm and is tracked by case 0"), 1);
    EXPECT_EQ(count_debug("\tDescription: Figure out derived-class type casting for custom handler name."), 1);
    EXPECT_EQ(count_debug("**** END HACK WARNING ****"), 1);

    ZDB_MODEL_SERVICE *service = ZHD_ROOT::get()->get_zdb_service();
    for (int i = 0; i < 3; ++i) {
        rtm_store_nvd_rtm_database(new NVD_RTM_DATABASE());
        ASSERT_TRUE(ZHD_ROOT::get()->get_design("")->get_db_state()->save(*service));
    }
    EXPECT_EQ(count_debug(begin), 2); // once more, for the "rtm" instance
}

TEST_F(PersistTest, EngineDatabaseStoredSavedAndReadBack)
{
    if (!vexel_test::in_fresh_process()) // once per process: the warning and the handler
        return;
    ZDB_MODEL_SERVICE *service = ZHD_ROOT::get()->get_zdb_service();
    EXPECT_FALSE(service->has_handler("rtm"));

    // Storing twice in a process registers the handler once; the second database replaces the
    // first (which the model deletes).
    rtm_store_nvd_rtm_database(new NVD_RTM_DATABASE());
    ZDB_MODEL_HANDLER *handler = service->get_handler("rtm");
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->get_file_extension(), "pdb");
    auto *db = new NVD_RTM_DATABASE();
    db->add_dont_touch_info(HDB_NAME_GUID{11}, NVD_RTM_DONT_TOUCH_INFO("Node has two or more different timing requirements", false, false));
    db->add_dont_touch_info_by_id(0x80000123u, NVD_RTM_DONT_TOUCH_INFO("routing element", true, false));
    db->set_iterm_info(HDB_NAME_GUID{12}, NVD_RTM_ITERM_INFO{HDB_NAME_GUID{11}, 20, 0});
    db->set_guid_value(HDB_NAME_GUID{13}, 0x80000123);
    NVD_RTM_DATABASE expected = *db;
    rtm_store_nvd_rtm_database(db);
    EXPECT_EQ(service->get_handler("rtm"), handler);
    EXPECT_TRUE(rtm_register_nvd_model_handler(service, "rtm"));
    EXPECT_EQ(service->get_handler("rtm"), handler);

    ZDB_DB_STATE *state = ZHD_ROOT::get()->get_design("")->get_db_state();
    EXPECT_EQ(state->get_model_paths().size(), 1u);
    ASSERT_TRUE(state->save(*service));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "db" / "top.rtm.pdb"));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "db" / "top.rtm.nvd.pdb"));
    const std::string first = vexel_test::read_file(m_dir / "db" / "top.rtm.nvd.pdb");

    // Loading is the host's: a later process opens "rtm" through the registered handler.
    restart();
    ZDB_PATH path = ZHD_ROOT::get()->get_design("")->get_path();
    path.set_model("rtm");
    auto *model = dynamic_cast<RTM_NVD_MODEL *>(service->load_model(path));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->get_object(), nullptr);
    EXPECT_TRUE(model->get_object()->same_contents(expected));
    EXPECT_EQ(model->get_type(), "rtm");
    ASSERT_TRUE(service->write_model(model));
    EXPECT_TRUE(vexel_test::read_file(m_dir / "db" / "top.rtm.nvd.pdb") == first); // bit-exact

    // Missing archive, then missing model file: no model and nothing posted.
    restart();
    fs::remove(m_dir / "db" / "top.rtm.nvd.pdb");
    EXPECT_EQ(service->load_model(path), nullptr);
    fs::remove(m_dir / "db" / "top.rtm.pdb");
    EXPECT_EQ(service->load_model(path), nullptr);
    EXPECT_TRUE(errors().empty());
}

// A real `vexel retime` (a child process) saves the engine database with the compile's other
// databases, in the output folder's "db"; a later process reads back through the handler the
// records the run made (written again, the same archive). A database that cannot be written fails
// the compile.
TEST_F(PersistTest, EngineDatabaseOfARealRetimeReadBack)
{
    const fs::path run = m_dir / "run";
    fs::create_directories(run);
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(run, {"retime", "--quiet", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path db_dir = run / "out" / "db";
    EXPECT_TRUE(fs::is_regular_file(db_dir / "sample.rtm.pdb"));
    ASSERT_TRUE(fs::is_regular_file(db_dir / "sample.rtm.nvd.pdb"));

    // This process is the later one: the design of that output folder, nothing open.
    m_facade.set_output_dir((run / "out").string());
    m_facade.set_atom_netlist(&m_netlist, "sample");
    ZDB_MODEL_SERVICE *service = ZHD_ROOT::get()->get_zdb_service();
    ASSERT_TRUE(rtm_register_nvd_model_handler(service, "rtm"));
    ZDB_PATH path = ZHD_ROOT::get()->get_design("")->get_path();
    path.set_model("rtm");
    auto *model = dynamic_cast<RTM_NVD_MODEL *>(service->load_model(path));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->get_object(), nullptr);
    const NVD_RTM_DATABASE &db = *model->get_object();
    EXPECT_GT(db.get_dont_touch_infos().size() + db.get_dont_touch_infos_by_id().size() + db.get_iterm_infos().size() +
                  db.get_guid_values().size() + db.get_instance_names().size(),
              0u);
    for (const auto &entry : db.get_dont_touch_infos())
        EXPECT_FALSE(entry.second.get_text().empty());
    EXPECT_TRUE(errors().empty());
    // What was read is what the retime wrote: written again, the archive is the same, byte for byte.
    const std::string written = vexel_test::read_file(db_dir / "sample.rtm.nvd.pdb");
    ASSERT_TRUE(service->write_model(model));
    EXPECT_TRUE(vexel_test::read_file(db_dir / "sample.rtm.nvd.pdb") == written);

    // The archive's place taken by a folder: the compile says so, fails, and leaves the earlier
    // run's files where they were.
    const std::string report = vexel_test::read_file(run / "out" / "sample.fit.rpt");
    fs::remove(db_dir / "sample.rtm.nvd.pdb");
    fs::create_directories(db_dir / "sample.rtm.nvd.pdb" / "blocker");
    const vexel_test::VEXEL_RUN blocked = vexel_test::run_vexel_in(run, {"retime", "--quiet", "-o", "out"});
    EXPECT_NE(blocked.status, 0);
    EXPECT_NE(blocked.err.find("sample.rtm.nvd.pdb: cannot put the run's file in place"), std::string::npos)
        << blocked.out << blocked.err;
    EXPECT_TRUE(fs::exists(db_dir / "sample.rtm.nvd.pdb" / "blocker"));
    EXPECT_EQ(vexel_test::read_file(run / "out" / "sample.fit.rpt"), report);
}

TEST_F(PersistTest, WithoutADesign)
{
    ZHD_ROOT::get()->clear();
    EXPECT_EQ(rtm_get_generic_rtm_db(), nullptr);
    RTM_GENERIC_DATABASE db;
    try {
        rtm_write_to_generic_rtm_db(db);
        FAIL() << "expected an internal error";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "design");
    }
    try {
        rtm_register_nvd_model_handler(nullptr, "rtm");
        FAIL() << "expected an internal error";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "service");
    }
}

} // namespace
