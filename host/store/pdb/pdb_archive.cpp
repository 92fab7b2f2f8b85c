// The host's persistence archive (see pdb_archive.h for the file format).
#include "host/store/pdb/pdb_archive.h"

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "host/support/gen/gen_file_io.h"
#include "host/support/msg/msg_internal_error.h"

namespace fs = std::filesystem;

namespace {

// Turns objects into checked bytes and keeps those bytes in segment files. The constructor used
// sets a PDB_SEGMENT's direction: writing appends to m_data, reading consumes it from m_pos, and
// the same io calls serve both. pdb_write_segment_data puts a header with size and checksum before
// the data, and pdb_read_segment_data verifies these before handing the data out. Once the object
// is read, pdb_finish_read refuses leftover bytes. Bad stored data ends in a VELMORA_EXCEPTION,
// while sizes out of range on writing are reported as internal errors.
constexpr char k_magic[8] = {'V', 'X', 'L', 'P', 'D', 'B', '\r', '\n'};
constexpr char k_object_begin = 'O';
constexpr char k_object_end = 'o';
constexpr char k_collection_begin = '[';
constexpr char k_collection_end = ']';
constexpr char k_ptr_object = 'P';
constexpr char k_ptr_null = 'N';

// Shifting puts the lowest byte first on every machine: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The byte order matches PDB_SEGMENT::io for 64-bit values, which writes the low half first.
void put_u64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

[[noreturn]] void file_error(VELMORA_ERRC code, const std::string &file, const std::string &what)
{
    throw VELMORA_EXCEPTION(code, "Persistence error in " + file + ": " + what);
}

// Reads fixed-size header fields of a segment file, failing as truncated past its end.
struct HEADER_READER
{
    // Both members are references, so the strings must outlive the reader.
    const std::string &bytes;
    const std::string &file;
    size_t pos = 0;

    void need(size_t n, const char *what)
    {
        // Each read calls need before it advances pos, so pos stays within bytes and the
        // subtraction cannot wrap. Comparing pos + n with the size instead could overflow for a
        // huge n.
        if (bytes.size() - pos < n)
            file_error(VELMORA_ERRC::PDB_TRUNCATED_ERRC, file,
                       std::string("the file is truncated (it ends inside the ") + what + ")");
    }
    uint32_t u32(const char *what)
    {
        need(4, what);
        uint32_t v = 0;
        // The cast to unsigned char must come first. Where char is signed, a byte 0xFF would
        // otherwise widen to 0xFFFFFFFF and set all the higher bits too.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += 4;
        return v;
    }
    uint64_t u64(const char *what)
    {
        need(8, what);
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += 8;
        return v;
    }
    std::string text(const char *what)
    {
        // The stored length is checked against the bytes left before the copy, because substr
        // would quietly return a shorter text.
        const uint32_t n = u32(what);
        need(n, what);
        std::string t = bytes.substr(pos, n);
        pos += n;
        return t;
    }
};

} // namespace

// The common reflected CRC-32, taken a byte at a time through a table. Empty data gives 0, since
// the start value and the final xor cancel out. Any change here makes existing files fail their
// checksum.
uint32_t pdb_crc32(const char *data, size_t n)
{
    // The table is built on the first call and kept; the language guarantees that this happens
    // once even with several threads.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight rounds, one for each bit of the index, shifting the low bit out first.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// For objects on the heap only: it runs the destructor and then returns the raw memory with
// ::operator delete, so memory from a chunk allocator must not come here. Null is ignored.
void pdb_free_object(const PDB_THUNK_INFO &thunk, void *object)
{
    if (object == nullptr)
        return;
    thunk.destruct_in_place(object);
    ::operator delete(object);
}

// ---- PDB_SEGMENT ----
PDB_SEGMENT::PDB_SEGMENT(std::string kind, std::string name, std::string file, const char *subsystem)
    : m_reading(false), m_kind(std::move(kind)), m_name(std::move(name)), m_file(std::move(file)),
      m_subsystem(subsystem)
{
}

// Passing data is what makes a segment a reading one. The data is the part after the file header,
// as pdb_read_segment_data returns it.
PDB_SEGMENT::PDB_SEGMENT(std::string kind, std::string name, std::string file, const char *subsystem, std::string data)
    : m_reading(true), m_kind(std::move(kind)), m_name(std::move(name)), m_file(std::move(file)),
      m_subsystem(subsystem), m_data(std::move(data))
{
}

// Callers rely on this not returning: the checks in this file have no other way out. A null or
// empty label leaves out the "at" part of the message.
void PDB_SEGMENT::fail(VELMORA_ERRC code, const std::string &what, const char *label) const
{
    std::string text = "Persistence error in " + m_file + " (segment '" + m_kind + "'";
    if (!m_name.empty())
        text += " '" + m_name + "'";
    text += ")";
    if (label != nullptr && *label != '\0')
        text += std::string(" at '") + label + "'";
    text += ": " + what;
    throw VELMORA_EXCEPTION(code, text);
}

void PDB_SEGMENT::get(void *p, size_t n, const char *label)
{
    // Checked before the copy, so a failed read neither touches p nor moves m_pos.
    if (remaining() < n)
        fail(VELMORA_ERRC::PDB_TRUNCATED_ERRC, "the data ends early", label);
    std::memcpy(p, m_data.data() + m_pos, n);
    m_pos += n;
}

void PDB_SEGMENT::io(uint32_t &value, const char *label)
{
    unsigned char b[4];
    if (m_reading) {
        get(b, 4, label);
        // The reverse of put_u32: the bytes 2C 01 00 00 give 44 + 1 * 256 = 300.
        value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                static_cast<uint32_t>(b[3]) << 24;
    } else {
        put_u32(m_data, value);
    }
}

void PDB_SEGMENT::io(int32_t &value, const char *label)
{
    // The number travels as its unsigned bit pattern, so -1 is stored as FF FF FF FF. On writing,
    // u comes back unchanged and value keeps its content.
    uint32_t u = static_cast<uint32_t>(value);
    io(u, label);
    value = static_cast<int32_t>(u);
}

void PDB_SEGMENT::io(uint64_t &value, const char *label)
{
    // The low half goes first, which gives the same eight bytes as put_u64.
    uint32_t lo = static_cast<uint32_t>(value), hi = static_cast<uint32_t>(value >> 32);
    io(lo, label);
    io(hi, label);
    value = static_cast<uint64_t>(hi) << 32 | lo;
}

void PDB_SEGMENT::io_bytes(char *data, size_t n, const char *label)
{
    // When reading, data must have room for n bytes.
    if (m_reading)
        get(data, n, label);
    else
        put(data, n);
}

void PDB_SEGMENT::read_bytes(std::string &text, uint32_t n, const char *label)
{
    if (!m_reading)
        MSG_INTERNAL_ERROR::report("is_reading()", "PDB", __FILE__, __LINE__);
    // Without this check assign would silently stop at the end of m_data and give a shorter text.
    if (remaining() < n)
        fail(VELMORA_ERRC::PDB_TRUNCATED_ERRC,
             "a text of " + std::to_string(n) + " bytes runs past the end of the data", label);
    text.assign(m_data, m_pos, n);
    m_pos += n;
}

void PDB_SEGMENT::io_string_size(uint32_t &n, size_t size_when_writing, const char *label)
{
    if (!m_reading) {
        // The longest text allowed is INT_MAX - 1 = 2147483646 bytes. Reading applies the same
        // limit below, so a length that passes here is also accepted when read.
        if (!(size_when_writing < static_cast<size_t>(INT_MAX)))
            MSG_INTERNAL_ERROR::report("len < INT_MAX", m_subsystem, __FILE__, __LINE__);
        n = static_cast<uint32_t>(size_when_writing);
    }
    io(n, label);
    if (m_reading && !(n < static_cast<uint32_t>(INT_MAX)))
        fail(VELMORA_ERRC::PDB_CORRUPT_ERRC, "a text length of " + std::to_string(n) + " is out of range", label);
}

void PDB_SEGMENT::io_collection_size(uint32_t &count, size_t size_when_writing, size_t min_element_bytes,
                                     const char *label)
{
    if (!m_reading) {
        // The size is tested before it is narrowed to 32 bits; otherwise a size of 2^32 + 1 would
        // turn into 1 and pass the next check.
        if (!(size_when_writing <= UINT_MAX))
            MSG_INTERNAL_ERROR::report("stsize <= UINT_MAX", m_subsystem, __FILE__, __LINE__);
        count = static_cast<uint32_t>(size_when_writing);
        if (!(count < PDB_MAX_COLLECTION_SIZE))
            MSG_INTERNAL_ERROR::report("size < PDB_MAX_COLLECTION_SIZE", m_subsystem, __FILE__, __LINE__);
        io(count, label);
        return;
    }
    io(count, label);
    if (!(count < PDB_MAX_COLLECTION_SIZE))
        fail(VELMORA_ERRC::PDB_CORRUPT_ERRC, "a collection of " + std::to_string(count) + " elements is out of range",
             label);
    // Refuses a count that the data left cannot hold, before callers reserve memory or loop on it.
    // With 1000 elements of at least 20 bytes, 20000 bytes must remain. The product is taken in 64
    // bits so that it does not wrap at 32, and a minimum of 0 turns the check off.
    if (min_element_bytes != 0 && static_cast<uint64_t>(count) * min_element_bytes > remaining())
        fail(VELMORA_ERRC::PDB_TRUNCATED_ERRC,
             "a collection of " + std::to_string(count) + " elements does not fit in the data left", label);
}

void PDB_SEGMENT::marker(char m, const char *what, const char *label)
{
    // Writing only appends the byte. Reading compares it, so a reader out of step with the layout
    // is likely to stop here instead of taking later bytes for something else.
    if (!m_reading) {
        m_data.push_back(m);
        return;
    }
    char got = 0;
    get(&got, 1, label);
    if (got != m)
        fail(VELMORA_ERRC::PDB_CORRUPT_ERRC, std::string("expected the ") + what, label);
}

void PDB_SEGMENT::begin_object(const PDB_THUNK_INFO &thunk, const char *label)
{
    marker(k_object_begin, "begin of an object", label);
    // A local copy, because io overwrites its argument when reading and the thunk's own hash is
    // needed for the comparison.
    uint32_t hash = thunk.type_hash;
    io(hash, label);
    if (m_reading && hash != thunk.type_hash) {
        // The longest message has 78 characters, so it fits with its terminator.
        char text[96];
        std::snprintf(text, sizeof text, "the object's class (type hash 0x%08x) is not the expected one (0x%08x)", hash,
                      thunk.type_hash);
        fail(VELMORA_ERRC::PDB_TYPE_ERRC, text, label);
    }
}

void PDB_SEGMENT::end_object(const PDB_THUNK_INFO &, const char *label) { marker(k_object_end, "end of an object", label); }
void PDB_SEGMENT::begin_collection(const char *label) { marker(k_collection_begin, "begin of a collection", label); }
void PDB_SEGMENT::end_collection(const char *label) { marker(k_collection_end, "end of a collection", label); }

// A null pointer is stored as one tag byte; an object as a tag, its type hash and its record.
// Reading hands back a new object, which belongs to the heap or to the allocator.
void PDB_SEGMENT::io_ptr(void *&object, const PDB_THUNK_INFO &thunk, PDB_CHUNK_ALLOCATOR *allocator, const char *label)
{
    if (!m_reading) {
        if (object == nullptr) {
            m_data.push_back(k_ptr_null);
            return;
        }
        // Where the thunk has a virtual_thunk function, the object names its own class, and that
        // class's hash and serialize function are used.
        const PDB_THUNK_INFO *actual = thunk.virtual_thunk ? thunk.virtual_thunk(object) : &thunk;
        m_data.push_back(k_ptr_object);
        uint32_t hash = actual->type_hash;
        io(hash, label);
        actual->serialize(actual->this_ptr ? actual->this_ptr(object) : object, *this);
        return;
    }
    char tag = 0;
    get(&tag, 1, label);
    if (tag == k_ptr_null) {
        object = nullptr;
        return;
    }
    if (tag != k_ptr_object)
        fail(VELMORA_ERRC::PDB_CORRUPT_ERRC, "expected a pointer", label);
    uint32_t hash = 0;
    io(hash, label);
    // Compared before anything is allocated, so a record of another class leaves nothing to clean
    // up.
    if (hash != thunk.type_hash) {
        char text[96];
        std::snprintf(text, sizeof text, "the stored class (type hash 0x%08x) is not the expected one (0x%08x)", hash,
                      thunk.type_hash);
        fail(VELMORA_ERRC::PDB_TYPE_ERRC, text, label);
    }
    // Settled before the allocation, as it decides how the object is given up on failure and
    // whether pdb_finish_read may free it later.
    const bool from_heap = allocator == nullptr || !allocator->is_enabled();
    void *made = thunk.alloc_object(allocator);
    try {
        thunk.serialize(made, *this);
    } catch (...) {
        // A heap object is destroyed and freed. One from the allocator is only destroyed, as its
        // memory is not this function's to return.
        if (from_heap)
            pdb_free_object(thunk, made);
        else
            thunk.destruct_in_place(made);
        throw;
    }
    // Assigned only after serialize has returned, so the caller's pointer is unchanged if reading
    // throws.
    object = made;
    // Nested pointers read inside serialize set these fields first; the outer object overwrites
    // them last, so they end up describing the outermost one. Null marks memory from an allocator,
    // which pdb_finish_read must not free.
    m_last_object = from_heap ? made : nullptr;
    m_last_thunk = &thunk;
}

// ---- archive files ----
std::string PDB_BASE_SEGMENT::filename(const PDB_ARCHIVE &archive, const std::string &segment_name, const char *kind)
{
    // Base "top", segment "rtm" and kind "K" give "top_rtm.K.pdb"; an empty segment name gives
    // "top.K.pdb".
    std::string name = archive.get_base_name();
    if (!segment_name.empty())
        name += "_" + segment_name;
    return name + "." + kind + ".pdb";
}

std::string gen_generate_pdb_filename(const std::string &base_name, const std::string &extension)
{
    return extension.empty() ? base_name : base_name + "." + extension;
}

std::string pdb_read_segment_data(const PDB_ARCHIVE &archive, const std::string &segment_name, const char *kind)
{
    const std::string file = PDB_BASE_SEGMENT::filename(archive, segment_name, kind);
    std::error_code ec;
    // The overload with an error code does not throw, so a path that cannot be examined is
    // reported like a missing file.
    if (!fs::is_regular_file(file, ec))
        file_error(VELMORA_ERRC::PDB_INVALID_PATH_ERRC, file, "the archive file does not exist");
    // Binary mode matters: text mode on Windows would turn the "\r\n" in the magic bytes, and such
    // pairs in the data, into "\n".
    std::ifstream in(file, std::ios::binary);
    if (!in)
        file_error(VELMORA_ERRC::PDB_IO_ERRC, file, "the archive file cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        file_error(VELMORA_ERRC::PDB_IO_ERRC, file, "the archive file cannot be read");

    HEADER_READER r{bytes, file};
    // memcmp below reads eight bytes, so a shorter file has to be refused first.
    r.need(sizeof k_magic, "file header");
    if (std::memcmp(bytes.data(), k_magic, sizeof k_magic) != 0)
        file_error(VELMORA_ERRC::PDB_CORRUPT_ERRC, file, "not a persistence archive (bad file header)");
    r.pos = sizeof k_magic;
    const uint32_t version = r.u32("file header");
    // Tested before any later field is read, since another version may lay those fields out
    // differently.
    if (version != PDB_FORMAT_VERSION)
        file_error(VELMORA_ERRC::PDB_VERSION_ERRC, file,
                   "archive format version " + std::to_string(version) + " cannot be read (this build reads version " +
                       std::to_string(PDB_FORMAT_VERSION) + ")");
    const std::string stored_kind = r.text("file header");
    const std::string stored_name = r.text("file header");
    // The names are stored inside the file as well, so a file copied or renamed to another
    // segment's name is noticed.
    if (stored_kind != kind || stored_name != segment_name)
        file_error(VELMORA_ERRC::PDB_CORRUPT_ERRC, file,
                   "the file holds segment '" + stored_kind + "' '" + stored_name + "', not '" + kind + "' '" +
                       segment_name + "'");
    const uint64_t size = r.u64("file header");
    const uint32_t crc = r.u32("file header");
    // The data must fill the rest of the file exactly. With a stored size of 100, 90 bytes left
    // count as truncated, and 104 as 4 bytes too many.
    const uint64_t left = bytes.size() - r.pos;
    if (left < size)
        file_error(VELMORA_ERRC::PDB_TRUNCATED_ERRC, file,
                   "the file is truncated (" + std::to_string(left) + " of " + std::to_string(size) +
                       " data bytes present)");
    if (left > size)
        file_error(VELMORA_ERRC::PDB_CORRUPT_ERRC, file,
                   std::to_string(left - size) + " bytes follow the end of the data");
    std::string data = bytes.substr(r.pos);
    // The checksum covers the data only; the header fields are checked one by one above.
    if (pdb_crc32(data.data(), data.size()) != crc)
        file_error(VELMORA_ERRC::PDB_CORRUPT_ERRC, file, "the data does not match its checksum");
    return data;
}

void pdb_write_segment_data(const PDB_ARCHIVE &archive, const std::string &segment_name, const char *kind,
                            const std::string &data)
{
    const std::string file = PDB_BASE_SEGMENT::filename(archive, segment_name, kind);
    // k_magic has no terminating null, so its length must be given. The fields that follow must
    // keep the order in which pdb_read_segment_data takes them.
    std::string bytes(k_magic, sizeof k_magic);
    put_u32(bytes, PDB_FORMAT_VERSION);
    put_u32(bytes, static_cast<uint32_t>(std::strlen(kind)));
    bytes += kind;
    put_u32(bytes, static_cast<uint32_t>(segment_name.size()));
    bytes += segment_name;
    put_u64(bytes, data.size());
    put_u32(bytes, pdb_crc32(data.data(), data.size()));
    bytes += data;

    // Through a temporary file beside it: a failed write leaves the old archive file whole.
    std::string error = gen_write_file(file, bytes);
    // An empty string from gen_write_file counts as success.
    if (!error.empty())
        file_error(VELMORA_ERRC::PDB_IO_ERRC, file,
                   "the archive file cannot be written (" + error.substr(error.rfind(": ") + 2) + ")");
}

// Call this after the object has been read. Unread bytes mean that the stored data and the reading
// code disagree about the layout, so the object is not handed out.
void pdb_finish_read(PDB_SEGMENT &segment, void *&object)
{
    if (segment.remaining() == 0)
        return;
    // Frees the object only if it is the one io_ptr last made on the heap. The thunk kept with it
    // supplies the matching destructor.
    if (object != nullptr && object == segment.last_object() && segment.last_thunk() != nullptr)
        pdb_free_object(*segment.last_thunk(), object);
    // Cleared before fail throws, so the caller is not left with a pointer to a freed object.
    object = nullptr;
    segment.fail(VELMORA_ERRC::PDB_CORRUPT_ERRC,
                 std::to_string(segment.remaining()) + " bytes of unread data follow the stored object", "");
}
