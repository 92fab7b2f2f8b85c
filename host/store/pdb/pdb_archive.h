// The host's persistence archive.
//
// An archive is a set of segment files that share a base name. Each segment has a kind (its
// segment class names it: PDB_NVD_SEG_BASE::extension(), PDB_RTM_SEG_BASE::extension()) and an
// optional name; PDB_BASE_SEGMENT::filename gives its file, "<base>[_<name>].<kind>.pdb".
//
// A segment file is a header followed by the segment's data:
//   magic "VXLPDB\r\n" (8 bytes), format version (u32), kind (u32 length + bytes),
//   segment name (u32 length + bytes), data size (u64), CRC-32 of the data (u32), data.
// Numbers are little-endian. Inside the data, objects are written by their classes' serializers
// through PDB_SEGMENT: fixed-width numbers, byte runs, and one-byte markers for the begin and end
// of an object (followed by the class's type hash) and of a collection, and for pointers.
//
// A segment is written to a temporary file first and then renamed over the old one, so a failed
// write never leaves a half-written archive. Reading checks the header, the size and the CRC
// before any object is built, and every read is bounds-checked, so a truncated or damaged file
// fails with a clear VELMORA_EXCEPTION (PDB_TRUNCATED_ERRC, PDB_CORRUPT_ERRC, PDB_VERSION_ERRC,
// PDB_TYPE_ERRC) and an object that was being read is destroyed again; a missing file fails with
// PDB_INVALID_PATH_ERRC.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>

#include "host/store/pdb/pdb_errc.h"

// Largest number of elements of a persisted collection (exclusive).
inline constexpr uint32_t PDB_MAX_COLLECTION_SIZE = 1073741823u;
// Version of the segment file format written and read by this build.
inline constexpr uint32_t PDB_FORMAT_VERSION = 1;

class PDB_SEGMENT;

// A host chunk allocator that persisted objects may be allocated from (freed with the allocator).
class PDB_CHUNK_ALLOCATOR
{
public:
    virtual ~PDB_CHUNK_ALLOCATOR() = default;
    virtual bool is_enabled() const = 0;
    virtual void *allocate(size_t size) = 0;
};

// What the persistence layer needs to know of a persisted class.
struct PDB_THUNK_INFO
{
    const PDB_THUNK_INFO *base_thunk;
    uint32_t type_hash; // identifies the class in archives
    void *(*alloc_raw)(size_t size);
    void *(*alloc_object)(PDB_CHUNK_ALLOCATOR *allocator);
    void *(*alloc_array)(uint64_t count, PDB_CHUNK_ALLOCATOR *allocator);
    void (*construct_in_place)(void *object);
    void (*destruct_in_place)(void *object);
    void (*serialize)(void *object, PDB_SEGMENT &segment);
    const PDB_THUNK_INFO *(*virtual_thunk)(const void *object);
    void *(*this_ptr)(void *object);
    bool flag_0;
    bool flag_1;
    const std::type_info *type;
    size_t size;
    const char *subsystem;
    const char *file;
    int line;
};

// Allocation and construction functions of a thunk for class T (T default-constructible).
template <class T>
struct PDB_THUNK_FUNCTIONS
{
    static void *alloc_raw(size_t size)
    {
        void *p = ::operator new(size);
        std::memset(p, 0, size);
        return p;
    }
    static void *alloc_object(PDB_CHUNK_ALLOCATOR *allocator)
    {
        void *p = allocator != nullptr && allocator->is_enabled() ? allocator->allocate(sizeof(T))
                                                                  : ::operator new(sizeof(T));
        std::memset(p, 0, sizeof(T));
        return ::new (p) T();
    }
    // An array of count objects preceded by its 64-bit element count; returns the first object.
    static void *alloc_array(uint64_t count, PDB_CHUNK_ALLOCATOR *allocator)
    {
        constexpr size_t head = alignof(T) > sizeof(uint64_t) ? alignof(T) : sizeof(uint64_t);
        const size_t bytes = head + static_cast<size_t>(count) * sizeof(T);
        char *p = static_cast<char *>(allocator != nullptr && allocator->is_enabled() ? allocator->allocate(bytes)
                                                                                      : ::operator new(bytes));
        std::memset(p, 0, bytes);
        *reinterpret_cast<uint64_t *>(p + head - sizeof(uint64_t)) = count;
        T *first = reinterpret_cast<T *>(p + head);
        for (uint64_t i = 0; i < count; ++i)
            ::new (first + i) T();
        return first;
    }
    static void construct_in_place(void *object) { ::new (object) T(); }
    static void destruct_in_place(void *object) { static_cast<T *>(object)->~T(); }
};

// Frees an object that alloc_object made from the heap.
void pdb_free_object(const PDB_THUNK_INFO &thunk, void *object);

// One segment being written or read. Labels only serve error reports.
class PDB_SEGMENT
{
public:
    // A segment to write.
    PDB_SEGMENT(std::string kind, std::string name, std::string file, const char *subsystem);
    // A segment to read from data (the file's data part).
    PDB_SEGMENT(std::string kind, std::string name, std::string file, const char *subsystem, std::string data);
    virtual ~PDB_SEGMENT() = default;

    bool is_reading() const { return m_reading; }
    bool is_writing() const { return !m_reading; }
    const std::string &kind() const { return m_kind; }
    const std::string &name() const { return m_name; }
    const std::string &file() const { return m_file; }
    const char *subsystem() const { return m_subsystem; }

    void io(uint32_t &value, const char *label);
    void io(int32_t &value, const char *label);
    void io(uint64_t &value, const char *label);
    // A run of n bytes.
    void io_bytes(char *data, size_t n, const char *label);
    // Reading only: a run of n bytes into text, checked against the data left before anything is
    // allocated.
    void read_bytes(std::string &text, uint32_t n, const char *label);
    // A text length: below 2147483647 (internal error when writing, a corrupt archive when read).
    void io_string_size(uint32_t &n, size_t size_when_writing, const char *label);
    // The element count of a collection: it must fit 32 bits and be below PDB_MAX_COLLECTION_SIZE
    // (internal errors when writing); a count read that is too large, or that the data left
    // cannot hold at min_element_bytes per element, fails the read.
    void io_collection_size(uint32_t &count, size_t size_when_writing, size_t min_element_bytes, const char *label);

    void begin_object(const PDB_THUNK_INFO &thunk, const char *label);
    void end_object(const PDB_THUNK_INFO &thunk, const char *label);
    void begin_collection(const char *label);
    void end_collection(const char *label);
    // A polymorphic pointer: null, or an object of the thunk's class. Reading allocates the object
    // (from the allocator when one is given and enabled) and reads it; when the read fails the
    // object is destroyed and the error passes on.
    void io_ptr(void *&object, const PDB_THUNK_INFO &thunk, PDB_CHUNK_ALLOCATOR *allocator, const char *label);

    // Writing: the data written so far. Reading: the bytes not yet read.
    const std::string &data() const { return m_data; }
    // Reading: the last object io_ptr made, with its thunk (null before any).
    void *last_object() const { return m_last_object; }
    const PDB_THUNK_INFO *last_thunk() const { return m_last_thunk; }
    size_t remaining() const { return m_data.size() - m_pos; }

    // Throws a VELMORA_EXCEPTION naming the file, the segment and the label.
    [[noreturn]] void fail(VELMORA_ERRC code, const std::string &what, const char *label) const;

private:
    void put(const void *p, size_t n) { m_data.append(static_cast<const char *>(p), n); }
    void get(void *p, size_t n, const char *label);
    void marker(char m, const char *what, const char *label);

    bool m_reading;
    std::string m_kind, m_name, m_file;
    const char *m_subsystem;
    std::string m_data;
    size_t m_pos = 0;
    void *m_last_object = nullptr;
    const PDB_THUNK_INFO *m_last_thunk = nullptr;
};

// A segment of one kind; SEG_BASE names the kind with extension().
template <class SEG_BASE>
class PDB_SEGMENT_TEMPLATE : public PDB_SEGMENT
{
public:
    using PDB_SEGMENT::PDB_SEGMENT;
    static const char *extension() { return SEG_BASE::extension(); }
};

// Segment kind of the netlist-viewer database.
struct PDB_NVD_SEG_BASE
{
    static const char *extension() { return "nvd"; }
};
// Segment kind of the retiming engine's own records.
struct PDB_RTM_SEG_BASE
{
    static const char *extension() { return "rtm"; }
};

// An archive: the base name its segment files share.
class PDB_ARCHIVE
{
public:
    explicit PDB_ARCHIVE(std::string base_name) : m_base_name(std::move(base_name)) {}
    const std::string &get_base_name() const { return m_base_name; }
    void close() { m_open = false; }
    bool is_open() const { return m_open; }

private:
    std::string m_base_name;
    bool m_open = true;
};

struct PDB_BASE_SEGMENT
{
    // The file of the segment of that kind and name: "<base>[_<name>].<kind>.pdb".
    static std::string filename(const PDB_ARCHIVE &archive, const std::string &segment_name, const char *kind);
};

// The archive file name of a base name and an extension: the base, then "." and the extension
// unless it is empty.
std::string gen_generate_pdb_filename(const std::string &base_name, const std::string &extension);

// Reads or writes the segment's one labelled pointer (the archive calls it in both directions).
using PDB_PTR_CALLBACK = void (*)(PDB_SEGMENT &segment, void *&object, PDB_CHUNK_ALLOCATOR *allocator);

// The checked data part of a segment file (header, size and CRC verified).
std::string pdb_read_segment_data(const PDB_ARCHIVE &archive, const std::string &segment_name, const char *kind);
// Writes a segment file with this data (through a temporary file renamed into place).
void pdb_write_segment_data(const PDB_ARCHIVE &archive, const std::string &segment_name, const char *kind,
                            const std::string &data);
// After the callback of a read: the whole segment must have been read; otherwise the object read
// is destroyed and the read fails.
void pdb_finish_read(PDB_SEGMENT &segment, void *&object);

// Reads the pointer of the segment (kind SEG_BASE, name segment_name) of the archive: null when
// the segment holds a null pointer. Failures throw VELMORA_EXCEPTION (see above).
template <class SEG_BASE>
void *pdb_read_ptr(PDB_ARCHIVE &archive, const std::string &segment_name, PDB_PTR_CALLBACK callback,
                   PDB_CHUNK_ALLOCATOR *allocator, const char *subsystem)
{
    const char *kind = SEG_BASE::extension();
    PDB_SEGMENT_TEMPLATE<SEG_BASE> segment(kind, segment_name, PDB_BASE_SEGMENT::filename(archive, segment_name, kind),
                                           subsystem, pdb_read_segment_data(archive, segment_name, kind));
    void *object = nullptr;
    callback(segment, object, allocator);
    pdb_finish_read(segment, object);
    return object;
}

// Writes object's pointer as the segment (kind SEG_BASE, name segment_name). The three trailing
// values are the segment's flags, its size hint (-1: none) and the compression type (0: none, the
// only one supported).
template <class SEG_BASE>
void pdb_write_ptr(PDB_ARCHIVE &archive, const std::string &segment_name, PDB_PTR_CALLBACK callback, void *object,
                   int flags, int size_hint, int compression_type)
{
    (void)flags;
    (void)size_hint;
    const char *kind = SEG_BASE::extension();
    PDB_SEGMENT_TEMPLATE<SEG_BASE> segment(kind, segment_name, PDB_BASE_SEGMENT::filename(archive, segment_name, kind),
                                           "PDB");
    if (compression_type != 0)
        segment.fail(VELMORA_ERRC::PDB_ERRC, "unsupported compression type " + std::to_string(compression_type), "");
    callback(segment, object, nullptr);
    pdb_write_segment_data(archive, segment_name, kind, segment.data());
}

// CRC-32 (the common reflected polynomial 0xEDB88320) of a byte run.
uint32_t pdb_crc32(const char *data, size_t n);
