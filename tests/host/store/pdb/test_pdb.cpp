// The host's persistence archive and design-database model layer: the segment file format, the
// errors of missing, truncated, damaged and foreign files, the model service's open modes and
// files, and the netlist-viewer database's rules and round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/store/nvd/nvd_rtm_database.h"
#include "host/store/pdb/pdb_archive.h"
#include "host/store/zdb/zdb_model.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A tiny persisted class: two numbers and a text.
struct SAMPLE
{
    // The order of these fields in `io` is their order in the file, which the expected bytes in
    // SegmentFileLayout spell out.
    uint32_t a = 0;
    int32_t b = 0;
    std::string text;
    static PDB_THUNK_INFO s_thunk;
    // Number of SAMPLE objects alive. Tests compare it before and after a failed read to show that
    // no object was left behind.
    static int s_live;
    SAMPLE() { ++s_live; }
    // Written out because the implicit copy constructor would not count the copy, while its
    // destructor would still subtract it.
    SAMPLE(const SAMPLE &o) : a(o.a), b(o.b), text(o.text) { ++s_live; }
    ~SAMPLE() { --s_live; }

    // One function serves both directions, so the written and the read layout cannot drift apart.
    // The segment knows whether it is reading.
    void io(PDB_SEGMENT &seg)
    {
        seg.begin_object(s_thunk, "SAMPLE");
        seg.io(a, "a");
        seg.io(b, "b");
        uint32_t n = 0;
        // When writing, the length comes from `text.size()`; when reading, `n` receives the stored
        // length. Either way `n` then says how many bytes follow.
        seg.io_string_size(n, text.size(), "text");
        // Reading has to fill a string that is still empty, so it hands over the string itself;
        // writing can pass the existing bytes.
        if (seg.is_reading())
            seg.read_bytes(text, n, "text");
        else
            seg.io_bytes(text.data(), n, "text");
        seg.end_object(s_thunk, "SAMPLE");
    }
};
int SAMPLE::s_live = 0;

// SAMPLE has no derived classes, so the object is not looked at and the answer is the same thunk
// each time.
const PDB_THUNK_INFO *sample_vthunk(const void *) { return &SAMPLE::s_thunk; }
void *sample_this(void *p) { return p; }
void sample_serialize(void *p, PDB_SEGMENT &seg) { static_cast<SAMPLE *>(p)->io(seg); }

// The entries are positional and must follow the member order of PDB_THUNK_INFO. The first one
// points back to this thunk, as SAMPLE has no base class. 0x12345678 is the class id that is
// stored in the file and checked on reading.
PDB_THUNK_INFO SAMPLE::s_thunk = {&SAMPLE::s_thunk, 0x12345678u, &PDB_THUNK_FUNCTIONS<SAMPLE>::alloc_raw,
                                  &PDB_THUNK_FUNCTIONS<SAMPLE>::alloc_object, &PDB_THUNK_FUNCTIONS<SAMPLE>::alloc_array,
                                  &PDB_THUNK_FUNCTIONS<SAMPLE>::construct_in_place,
                                  &PDB_THUNK_FUNCTIONS<SAMPLE>::destruct_in_place, &sample_serialize, &sample_vthunk,
                                  &sample_this, false, false, &typeid(SAMPLE), sizeof(SAMPLE), "TEST", __FILE__,
                                  __LINE__};

// Callback for the archive's read and write functions. `object` is a reference so that reading can
// hand back the object it creates.
void sample_ptr_io(PDB_SEGMENT &seg, void *&object, PDB_CHUNK_ALLOCATOR *allocator)
{
    seg.io_ptr(object, SAMPLE::s_thunk, allocator, "ptr");
}

std::string read_bytes(const fs::path &p) { return vexel_test::read_file(p); }

// Binary mode matters because the file's magic contains CR and LF, which text mode could change on
// some platforms. An existing file is replaced, not extended.
void write_bytes(const fs::path &p, const std::string &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds the four bytes lowest first, whatever the byte order of the host: 0x12345678 becomes 78
// 56 34 12.
std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// The error code of a call that must throw a VELMORA_EXCEPTION (OK when it did not throw).
VELMORA_ERRC error_of(const std::function<void()> &f, std::string *message = nullptr)
{
    // Only VELMORA_EXCEPTION is turned into a code; an exception of another type passes through
    // and fails the test. `message` stays unchanged when nothing is thrown.
    try {
        f();
    } catch (const VELMORA_EXCEPTION &e) {
        if (message)
            *message = e.what();
        return static_cast<VELMORA_ERRC>(e.code().value());
    }
    return VELMORA_ERRC::OK;
}

// The order of the members matters: `archive` is built from `dir`, and `file` from `archive`.
struct ARCHIVE_FIXTURE : ::testing::Test
{
    fs::path dir = vexel_test::scratch_dir();
    PDB_ARCHIVE archive{(dir / "arch").string()};
    fs::path file = PDB_BASE_SEGMENT::filename(archive, "", PDB_RTM_SEG_BASE::extension());

    void write(SAMPLE *s) { pdb_write_ptr<PDB_RTM_SEG_BASE>(archive, "", &sample_ptr_io, s, 0, -1, 0); }
    // The caller owns the object returned and has to free it, as SegmentFileLayout does with
    // `pdb_free_object`.
    SAMPLE *read() { return static_cast<SAMPLE *>(pdb_read_ptr<PDB_RTM_SEG_BASE>(archive, "", &sample_ptr_io, nullptr, "TEST")); }
};

TEST_F(ARCHIVE_FIXTURE, SegmentFileLayout)
{
    EXPECT_EQ(file, dir / "arch.rtm.pdb");
    // A segment name is joined to the archive name with an underscore; with an empty name the
    // underscore is left out too.
    EXPECT_EQ(PDB_BASE_SEGMENT::filename(archive, "x", "nvd"), (dir / "arch_x.nvd.pdb").string());
    EXPECT_EQ(gen_generate_pdb_filename("foo", ""), "foo");
    EXPECT_EQ(gen_generate_pdb_filename("foo", "db"), "foo.db");

    SAMPLE s;
    // The four bytes all differ, so a wrong byte order shows up. The -2 below has to appear as
    // FFFFFFFE.
    s.a = 0xA1B2C3D4u;
    s.b = -2;
    s.text = "hi";
    write(&s);
    // `P` opens a pointer record and `O` an object, each followed by the class id; then come a, b,
    // the text length, the text and the closing `o`. That makes 25 bytes for this object.
    std::string data = std::string("P") + le32(0x12345678u) + "O" + le32(0x12345678u) + le32(0xA1B2C3D4u) +
                       le32(0xFFFFFFFEu) + le32(2) + "hi" + "o";
    // The header holds the magic, version 1, the kind and the name each with its length, the data
    // size as 64 bits in two halves, and the checksum, which covers the data only.
    std::string want = std::string("VXLPDB\r\n") + le32(1) + le32(3) + "rtm" + le32(0) + le32(static_cast<uint32_t>(data.size())) +
                       le32(0) + le32(pdb_crc32(data.data(), data.size())) + data;
    EXPECT_TRUE(read_bytes(file) == want);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file stays";

    // Round trip, and a second write of what was read gives the same bytes.
    SAMPLE *back = read();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->a, s.a);
    EXPECT_EQ(back->b, s.b);
    EXPECT_EQ(back->text, "hi");
    // Overwrites the file with the object just read, so a field lost in either direction would
    // change the bytes.
    write(back);
    EXPECT_TRUE(read_bytes(file) == want);
    pdb_free_object(SAMPLE::s_thunk, back);

    // A null pointer is stored and read back as null.
    write(nullptr);
    EXPECT_EQ(read(), nullptr);
}

TEST_F(ARCHIVE_FIXTURE, BadFilesFailCleanly)
{
    SAMPLE s;
    s.a = 7;
    s.text = "some text";
    write(&s);
    const std::string good = read_bytes(file);
    // Taken while the local `s` is alive, so the baseline is not zero; what counts is that it does
    // not change.
    const int live_before = SAMPLE::s_live;

    // Missing archive.
    fs::remove(file);
    EXPECT_EQ(error_of([&] { read(); }), VELMORA_ERRC::PDB_INVALID_PATH_ERRC);

    // Every truncation fails as truncated (or, for a cut header, as not an archive), never with a
    // crash or a half-built object.
    for (size_t n = 0; n < good.size(); ++n) {
        write_bytes(file, good.substr(0, n));
        std::string message;
        VELMORA_ERRC e = error_of([&] { read(); }, &message);
        EXPECT_TRUE(e == VELMORA_ERRC::PDB_TRUNCATED_ERRC || (n < 8 && e == VELMORA_ERRC::PDB_CORRUPT_ERRC))
            << n << ": " << message;
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    }
    EXPECT_EQ(SAMPLE::s_live, live_before);

    struct CASE {
        const char *what;
        std::function<void(std::string &)> damage;
        VELMORA_ERRC want;
    };
    // 8 + 4 + 7 + 4 + 8 + 4 = 35, the offset of the first data byte.
    const size_t data_at = 8 + 4 + (4 + 3) + 4 + 8 + 4; // magic, version, kind "rtm", name "", size, CRC
    // Byte 8 is the low byte of the version, and byte 16 the first letter of the kind after magic,
    // version and length. Data byte 12 lies inside field `a`, where any value would be valid, so
    // only the checksum can notice the change.
    const std::vector<CASE> cases = {
        {"bad magic", [](std::string &b) { b[0] = 'X'; }, VELMORA_ERRC::PDB_CORRUPT_ERRC},
        {"other version", [](std::string &b) { b[8] = 2; }, VELMORA_ERRC::PDB_VERSION_ERRC},
        {"other kind", [](std::string &b) { b[16] = 'n'; }, VELMORA_ERRC::PDB_CORRUPT_ERRC},
        {"flipped data byte", [&](std::string &b) { b[data_at + 12] ^= 0x40; }, VELMORA_ERRC::PDB_CORRUPT_ERRC},
        {"trailing bytes", [](std::string &b) { b += "zz"; }, VELMORA_ERRC::PDB_CORRUPT_ERRC},
    };
    for (const CASE &c : cases) {
        // Each case damages a fresh copy, so the changes do not add up.
        std::string bytes = good;
        c.damage(bytes);
        write_bytes(file, bytes);
        EXPECT_EQ(error_of([&] { read(); }), c.want) << c.what;
    }
    EXPECT_EQ(SAMPLE::s_live, live_before);
}

// Damage inside the data that still passes the checksum (a file rewritten by another program):
// the object is destroyed again and the read fails with the field's label.
TEST_F(ARCHIVE_FIXTURE, DamagedRecordsWithValidChecksum)
{
    // Wraps any data in a valid header with matching size and checksum, so that the read gets past
    // those checks and fails in the record itself.
    auto file_with = [&](const std::string &data) {
        return std::string("VXLPDB\r\n") + le32(1) + le32(3) + "rtm" + le32(0) + le32(static_cast<uint32_t>(data.size())) +
               le32(0) + le32(pdb_crc32(data.data(), data.size())) + data;
    };
    // The start of a valid record up to and including `b`; the cases continue at the text length.
    const std::string head = std::string("P") + le32(0x12345678u) + "O" + le32(0x12345678u) + le32(1) + le32(2);
    struct CASE {
        const char *what;
        std::string data;
        VELMORA_ERRC want;
        const char *label;
    };
    // A length of 1000 is plausible but only three bytes follow, so the data is truncated;
    // 0x7FFFFFFF is refused as a length in itself and is corrupt. The last two cases fail at the
    // pointer, before an object exists.
    const std::vector<CASE> cases = {
        {"text longer than the data", head + le32(1000) + "ab" + "o", VELMORA_ERRC::PDB_TRUNCATED_ERRC, "text"},
        {"text length out of range", head + le32(0x7FFFFFFFu) + "o", VELMORA_ERRC::PDB_CORRUPT_ERRC, "text"},
        {"missing end marker", head + le32(0) + "x", VELMORA_ERRC::PDB_CORRUPT_ERRC, "SAMPLE"},
        {"data after the object", head + le32(0) + "o" + "!", VELMORA_ERRC::PDB_CORRUPT_ERRC, ""},
        {"other class", std::string("P") + le32(0x0BADC0DEu), VELMORA_ERRC::PDB_TYPE_ERRC, "ptr"},
        {"not a pointer", std::string("Q"), VELMORA_ERRC::PDB_CORRUPT_ERRC, "ptr"},
    };
    const int live_before = SAMPLE::s_live;
    for (const CASE &c : cases) {
        write_bytes(file, file_with(c.data));
        std::string message;
        EXPECT_EQ(error_of([&] { read(); }, &message), c.want) << c.what;
        // An empty label means that the error belongs to no field, so only its code is checked.
        if (*c.label) {
            EXPECT_NE(message.find(std::string("'") + c.label + "'"), std::string::npos) << message;
        }
        EXPECT_EQ(SAMPLE::s_live, live_before) << c.what;
    }
}

TEST_F(ARCHIVE_FIXTURE, CollectionCountsAreChecked)
{
    // A count read that the data cannot hold fails before anything is allocated.
    PDB_SEGMENT seg("rtm", "", "f", "TEST", le32(1000000) + std::string(16, '\0'));
    uint32_t count = 0;
    EXPECT_EQ(error_of([&] { seg.io_collection_size(count, 0, 8, "c"); }), VELMORA_ERRC::PDB_TRUNCATED_ERRC);
    // With a minimum element size of 0 the remaining data sets no bound, so the fixed limit has to
    // catch this. The limit itself is already refused.
    PDB_SEGMENT big("rtm", "", "f", "TEST", le32(PDB_MAX_COLLECTION_SIZE));
    EXPECT_EQ(error_of([&] { big.io_collection_size(count, 0, 0, "c"); }), VELMORA_ERRC::PDB_CORRUPT_ERRC);
    // Two elements of 8 bytes need exactly the 16 bytes that follow, so a count that just fits is
    // accepted.
    PDB_SEGMENT ok("rtm", "", "f", "TEST", le32(2) + std::string(16, '\0'));
    EXPECT_EQ(error_of([&] { ok.io_collection_size(count, 0, 8, "c"); }), VELMORA_ERRC::OK);
    EXPECT_EQ(count, 2u);
}

TEST_F(ARCHIVE_FIXTURE, WriteIntoMissingDirectoryFailsWithoutFiles)
{
    PDB_ARCHIVE nowhere((dir / "no" / "such" / "arch").string());
    SAMPLE s;
    std::string message;
    EXPECT_EQ(error_of([&] { pdb_write_ptr<PDB_RTM_SEG_BASE>(nowhere, "", &sample_ptr_io, &s, 0, -1, 0); }, &message),
              VELMORA_ERRC::PDB_IO_ERRC);
    EXPECT_NE(message.find("arch.rtm.pdb"), std::string::npos);
    // An error code counts as a PDB error by its value and its category: OK is not one, and
    // neither is the standard library's own `io_error`.
    EXPECT_TRUE(pdb_is_pdb_error(make_error_code(VELMORA_ERRC::PDB_IO_ERRC)));
    EXPECT_FALSE(pdb_is_pdb_error(make_error_code(VELMORA_ERRC::OK)));
    EXPECT_FALSE(pdb_is_pdb_error(std::make_error_code(std::errc::io_error)));
}

TEST(PdbThunk, ArrayAllocationCarriesItsCount)
{
    const int live = SAMPLE::s_live;
    // The count is a 64-bit number directly in front of the first element. The block therefore
    // starts 8 bytes before `first`, and that address has to be freed after the elements are
    // destroyed one by one.
    auto *first = static_cast<SAMPLE *>(SAMPLE::s_thunk.alloc_array(3, nullptr));
    EXPECT_EQ(reinterpret_cast<uint64_t *>(first)[-1], 3u);
    EXPECT_EQ(SAMPLE::s_live, live + 3);
    for (int i = 0; i < 3; ++i)
        SAMPLE::s_thunk.destruct_in_place(first + i);
    ::operator delete(reinterpret_cast<uint64_t *>(first) - 1);
    EXPECT_EQ(SAMPLE::s_live, live);
    EXPECT_EQ(SAMPLE::s_thunk.base_thunk, &SAMPLE::s_thunk);
}

// ---- model service ----
class TEST_MODEL : public ZDB_MODEL
{
public:
    int value = 0;
};

// Stores the model's value as text in its model file.
class TEST_HANDLER : public ZDB_MODEL_HANDLER
{
public:
    explicit TEST_HANDLER(std::string name) : m_name(std::move(name)) {}
    const std::string &get_model_name() const override { return m_name; }
    const std::string &get_file_extension() const override { return m_ext; }
    ZDB_MODEL *create_model(const ZDB_PATH &) override
    {
        auto *m = new TEST_MODEL();
        // The type in the header is the handler's name, which the test reads back through
        // `get_type`.
        m->get_header().set_type(m_name);
        return m;
    }
    ZDB_MODEL *read_model_from_file(const ZDB_PATH &path, const ZDB_FILE &file) override
    {
        // Null for a missing file is how `load_model` comes to report that nothing is stored yet.
        if (!file.exists())
            return nullptr;
        auto *m = static_cast<TEST_MODEL *>(create_model(path));
        m->value = std::stoi(vexel_test::read_file(file.get_path()));
        // Counts only reads that got as far as the file, which lets the test tell a model loaded
        // from disk from one that was already open.
        ++reads;
        return m;
    }
    bool write_model_to_file(ZDB_MODEL *model, const ZDB_FILE &file) override
    {
        std::ofstream(file.get_path()) << static_cast<TEST_MODEL *>(model)->value;
        // A second file beside the model file, there so that the test can see `delete_model`
        // remove it as well.
        std::ofstream(file.get_full_path_without_extension() + ".side") << "x";
        return true;
    }
    int reads = 0;

private:
    std::string m_name, m_ext = "tst";
};

TEST(ZdbModelService, HandlersOpenModesFilesAndSaving)
{
    const fs::path dir = vexel_test::scratch_dir();
    ZDB_MODEL_SERVICE service;
    // The pointer is kept so that the test can look at `reads` after the service has used the
    // handler.
    auto *handler = new TEST_HANDLER("m");
    EXPECT_TRUE(service.register_handler(handler));
    // A name can be registered once; a second handler for `m` is refused.
    EXPECT_FALSE(service.register_handler(new TEST_HANDLER("m")));
    EXPECT_TRUE(service.has_handler("m"));

    ZDB_PATH path;
    path.set_design("top");
    path.set_db_dir((dir / "db").string());
    path.set_model("m");
    EXPECT_EQ(service.get_model_file_path(path), (dir / "db" / "top.m.tst").string());

    // No handler is registered for this name, so both opening and loading give null, even in
    // create mode.
    ZDB_PATH unknown = path;
    unknown.set_model("other");
    EXPECT_EQ(service.open_model(unknown, ZDB_OPEN_CREATE), nullptr);
    EXPECT_EQ(service.load_model(unknown), nullptr);

    // Nothing stored yet.
    EXPECT_EQ(service.load_model(path), nullptr);

    auto *m = static_cast<TEST_MODEL *>(service.open_model(path, ZDB_OPEN_CREATE));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->get_type(), "m");
    EXPECT_EQ(m->get_name(), "m");
    EXPECT_EQ(service.open_model(path, ZDB_OPEN_WRITE), m); // the open model
    // Changes the open model in memory only; the file is first written by `state.save` below.
    m->value = 41;

    // The design's database state writes its models when saved; the directory is created.
    ZDB_PATH design_path = path;
    ZDB_DB_STATE state(design_path);
    state.add_model(m);
    // Adding the same model again has no effect, so it is listed and saved once.
    state.add_model(m);
    EXPECT_EQ(state.get_model_paths().size(), 1u);
    // The handler does not create directories and returns true even if its streams could not open,
    // so `db` has to exist before it is called.
    EXPECT_TRUE(state.save(service));
    EXPECT_EQ(vexel_test::read_file(dir / "db" / "top.m.tst"), "41");

    // Loading gives the open model without reading; after closing it, the stored one.
    EXPECT_EQ(service.load_model(path), m);
    EXPECT_EQ(handler->reads, 0);
    // From here on `m` must not be used; the next load has to go to the file, which raises `reads`
    // to 1.
    service.close_model(path);
    auto *loaded = static_cast<TEST_MODEL *>(service.load_model(path));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->value, 41);
    EXPECT_EQ(handler->reads, 1);

    // Create mode replaces the open model by a new, empty one.
    auto *fresh = static_cast<TEST_MODEL *>(service.open_model(path, ZDB_OPEN_CREATE));
    EXPECT_EQ(fresh->value, 0);

    // Deleting removes the model file and the files beside it, nothing else.
    std::ofstream(dir / "db" / "top.mx.tst") << "keep";
    // `top.mx.tst` also begins with `top.m`, so matching by that prefix alone would delete a file
    // of another model. The open model is dropped too, as the last check shows.
    service.delete_model(path);
    EXPECT_FALSE(fs::exists(dir / "db" / "top.m.tst"));
    EXPECT_FALSE(fs::exists(dir / "db" / "top.m.side"));
    EXPECT_TRUE(fs::exists(dir / "db" / "top.mx.tst"));
    EXPECT_EQ(service.find_open_model(path), nullptr);
}

// ---- netlist-viewer database ----
TEST(NvdRtmDatabase, GreaterInfoWinsWhateverTheOrder)
{
    // The second argument outranks the third: `hard` beats `port`, and `port` beats `soft`. The
    // comparison is strict, so an entry is not greater than itself.
    const NVD_RTM_DONT_TOUCH_INFO soft("soft reason", false, false);
    const NVD_RTM_DONT_TOUCH_INFO port("On empty slot on port d: x", false, true);
    const NVD_RTM_DONT_TOUCH_INFO hard("hard reason", true, false);
    EXPECT_TRUE(hard > port);
    EXPECT_TRUE(port > soft);
    EXPECT_FALSE(soft > soft);

    NVD_RTM_DATABASE a, b;
    HDB_NAME_GUID g{5};
    // In `a` the strongest entry arrives second and must survive the weaker one after it; in `b`
    // the order is reversed, and both must end up equal.
    a.add_dont_touch_info(g, soft);
    a.add_dont_touch_info(g, hard);
    a.add_dont_touch_info(g, port);
    b.add_dont_touch_info(g, port);
    b.add_dont_touch_info(g, hard);
    b.add_dont_touch_info(g, soft);
    EXPECT_EQ(a.get_dont_touch_infos().at(g), hard);
    EXPECT_TRUE(a.same_contents(b));

    a.add_dont_touch_info_by_id(9, hard);
    a.add_dont_touch_info_by_id(9, soft);
    EXPECT_EQ(a.get_dont_touch_infos_by_id().at(9), hard);
    // Unlike the ranked entries, a plain value is simply overwritten: -4 replaces 3 although it is
    // smaller.
    EXPECT_EQ(a.set_guid_value(g, 3), 3);
    EXPECT_EQ(a.set_guid_value(g, -4), -4);
    ASSERT_NE(a.find_guid_entry(g), a.end_guid_entry());
    EXPECT_EQ(a.find_guid_entry(g)->second, -4);
    EXPECT_EQ(a.find_guid_entry(HDB_NAME_GUID{6}), a.end_guid_entry());
    EXPECT_EQ(NVD_ATOM_ID_HASH()(1), 16807u);
    // The product needs 64 bits, as it would wrap in 32. Since 0xFFFFFFFF is 2 * 2147483647 + 1,
    // the result is 16807, the same as for id 1.
    EXPECT_EQ(NVD_ATOM_ID_HASH()(0xFFFFFFFFu), (0xFFFFFFFFull * 16807u) % 2147483647u);
}

TEST(NvdRtmDatabase, RoundTripAndDamagedRecordLeavesObjectAlone)
{
    const fs::path dir = vexel_test::scratch_dir();
    NVD_RTM_DATABASE db;
    // Fills all four tables. The flags and small numbers cycle with i, and the values in the last
    // table are negative, so that a lost flag or sign would show.
    for (uint32_t i = 1; i <= 200; ++i) {
        db.add_dont_touch_info(HDB_NAME_GUID{i}, NVD_RTM_DONT_TOUCH_INFO("reason " + std::to_string(i), i % 2, i % 3 == 0));
        db.add_dont_touch_info_by_id(i * 7919u, NVD_RTM_DONT_TOUCH_INFO("id " + std::to_string(i), false, false));
        db.set_iterm_info(HDB_NAME_GUID{i + 1000}, NVD_RTM_ITERM_INFO{HDB_NAME_GUID{i}, 20, static_cast<int32_t>(i % 4)});
        db.set_guid_value(HDB_NAME_GUID{i + 2000}, -static_cast<int32_t>(i));
    }
    PDB_ARCHIVE archive((dir / "nvd").string());
    auto io = [](PDB_SEGMENT &seg, void *&object, PDB_CHUNK_ALLOCATOR *allocator) {
        seg.io_ptr(object, NVD_RTM_DATABASE::s_thunk, allocator, "ptr");
    };
    pdb_write_ptr<PDB_NVD_SEG_BASE>(archive, "", io, &db, 0, -1, 0);
    const fs::path file = PDB_BASE_SEGMENT::filename(archive, "", "nvd");
    const std::string first = vexel_test::read_file(file);

    auto *back = static_cast<NVD_RTM_DATABASE *>(pdb_read_ptr<PDB_NVD_SEG_BASE>(archive, "", io, nullptr, "NVD"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->same_contents(db));
    // Writing the object read back must give the same bytes, so the stored order may not depend on
    // how the tables were filled.
    pdb_write_ptr<PDB_NVD_SEG_BASE>(archive, "", io, back, 0, -1, 0);
    EXPECT_TRUE(vexel_test::read_file(file) == first); // bit-exact
    delete back;

    // The wrong segment kind is refused.
    EXPECT_EQ(error_of([&] { pdb_write_ptr<PDB_RTM_SEG_BASE>(archive, "", io, &db, 0, -1, 0); }),
              VELMORA_ERRC::PDB_TYPE_ERRC);

    // A record cut short, read straight into a filled object, leaves it as it was.
    PDB_SEGMENT_TEMPLATE<PDB_NVD_SEG_BASE> writer("nvd", "", "f", "NVD");
    // The same operator saves or loads depending on the segment: `writer` was made without data
    // and collects it, while the readers below are given data to load from.
    db << writer;
    const std::string data = writer.data();
    NVD_RTM_DATABASE target;
    // The target starts with an entry, so that a failed read that cleared or partly filled it
    // would be noticed.
    target.set_guid_value(HDB_NAME_GUID{1}, 1);
    NVD_RTM_DATABASE before = target;
    // The cuts cover no data at all, a break near the start, one in the middle and a record that
    // lacks just its last byte.
    for (size_t cut : {size_t(0), size_t(5), data.size() / 2, data.size() - 1}) {
        PDB_SEGMENT_TEMPLATE<PDB_NVD_SEG_BASE> reader("nvd", "", "f", "NVD", data.substr(0, cut));
        EXPECT_NE(error_of([&] { target << reader; }), VELMORA_ERRC::OK) << cut;
        EXPECT_TRUE(target.same_contents(before)) << cut;
    }
    PDB_SEGMENT_TEMPLATE<PDB_NVD_SEG_BASE> whole("nvd", "", "f", "NVD", data);
    // Loading replaces the contents and does not merge: the entry for id 1 set above is gone,
    // since the values in `db` start at id 2001.
    target << whole;
    EXPECT_TRUE(target.same_contents(db));
}

} // namespace
