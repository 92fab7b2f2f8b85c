// Port maps of the device bundle and the LAB-slot port look-up.
#include "host/device/u2b2/u2b2_port_map.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/gen_file_io.h"

// Stores which mapped values belong to each logical port of an atom, saves and loads them as text,
// and finds the place gid of a LAB slot from its port name. The database is a flat vector with one
// record per (port, entry): add appends, and the first read that needs order sorts it, after which
// all records of a port are adjacent. Look-ups, counting and writing rest on that adjacency. The
// factory builds the keys from netlist terminals.
const char *U2B2_MAPPING_MODEL::s_model_type_string = "u2b2_mapping";

U2B2_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(uint32_t atom_id, int port_type, int literal_index, bool is_output)
{
    return U2B2_LOGICAL_PORT{atom_id, port_type, literal_index, is_output};
}

U2B2_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(const CDB_ATOM_ITERM *term)
{
    // The direction is part of the key, so an input and an output with equal type and index on one
    // atom stay apart.
    return create(term->get_atom()->get_id(), term->get_port_type(), term->get_literal_index(), false);
}

U2B2_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(const CDB_ATOM_OTERM *term)
{
    return create(term->get_atom()->get_id(), term->get_port_type(), term->get_literal_index(), true);
}

bool U2B2_PORT_MAP_CONTAINER::has_type(int map_type) const
{
    for (const auto &e : m_entries)
        if (e.map_type == map_type)
            return true;
    return false;
}

// True for exactly one entry of the type; none and several both give false.
bool U2B2_PORT_MAP_CONTAINER::is_single_elem(int map_type) const
{
    int n = 0;
    for (const auto &e : m_entries)
        n += e.map_type == map_type;
    return n == 1;
}

void U2B2_PORT_MAP_DB::ensure_sorted() const
{
    // Double-checked locking lets several readers trigger the sort: the acquire load pairs with
    // the release store below, so a reader that sees true also sees the sorted records. add, clear
    // and reload_maps take no lock on this object and must not overlap with readers.
    if (m_sorted.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(m_sort_mutex);
    if (m_sorted.load(std::memory_order_relaxed))
        return;
    // The stable sort keeps the entries of one port in the order they were added, which is the
    // order get returns.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const RECORD &a, const RECORD &b) { return a.port < b.port; });
    m_sorted.store(true, std::memory_order_release);
}

std::pair<const U2B2_PORT_MAP_DB::RECORD *, const U2B2_PORT_MAP_DB::RECORD *>
U2B2_PORT_MAP_DB::records_of(const U2B2_LOGICAL_PORT &port) const
{
    ensure_sorted();
    // The probe's entry is left empty because only the port is compared. The returned pointers
    // hold until the records next change, as add may reallocate the vector.
    auto [b, e] = std::equal_range(m_records.begin(), m_records.end(), RECORD{port, {}},
                                   [](const RECORD &a, const RECORD &b) { return a.port < b.port; });
    return {m_records.data() + (b - m_records.begin()), m_records.data() + (e - m_records.begin())};
}

std::vector<uint32_t> U2B2_PORT_MAP_DB::get(const U2B2_LOGICAL_PORT &port, int map_type) const
{
    std::vector<uint32_t> out;
    auto [b, e] = records_of(port);
    for (const RECORD *r = b; r != e; ++r)
        if (r->entry.map_type == map_type)
            out.push_back(U2B2_PORT_MAP_CONTAINER::storage_to_value(r->entry));
    return out;
}

std::optional<U2B2_PORT_MAP_CONTAINER> U2B2_PORT_MAP_DB::get_container(const U2B2_LOGICAL_PORT &port) const
{
    auto [b, e] = records_of(port);
    // No records gives nullopt, so a returned container holds at least one entry.
    if (b == e)
        return std::nullopt;
    U2B2_PORT_MAP_CONTAINER c;
    for (const RECORD *r = b; r != e; ++r)
        c.add(r->entry.map_type, r->entry.storage);
    return c;
}

void U2B2_PORT_MAP_DB::add(const U2B2_LOGICAL_PORT &port, int map_type, uint32_t value)
{
    // Appending in port order, equal ports included, keeps the vector sorted and saves a later
    // sort; only a smaller port clears the flag.
    if (!m_records.empty() && port < m_records.back().port)
        m_sorted.store(false, std::memory_order_relaxed);
    m_records.push_back({port, {map_type, value}});
    m_unloaded = false;
}

void U2B2_PORT_MAP_DB::clear()
{
    // Swapping with an empty vector also releases the memory, which a plain clear would keep.
    std::vector<RECORD>().swap(m_records);
    m_sorted.store(true, std::memory_order_relaxed);
}

size_t U2B2_PORT_MAP_DB::size() const
{
    ensure_sorted();
    size_t n = 0;
    // Counts distinct ports, not records: a record counts when its port differs from the one
    // before it.
    for (size_t i = 0; i < m_records.size(); ++i)
        n += i == 0 || m_records[i - 1].port != m_records[i].port;
    return n;
}

void U2B2_PORT_MAP_DB::unload_maps()
{
    clear();
    m_unloaded = true;
}

void U2B2_PORT_MAP_DB::reload_maps(const U2B2_PORT_MAP_DB *from)
{
    if (from) {
        // The source is sorted first, so the copy can be marked sorted at once. With a null source
        // the records stay as they are and only the unloaded flag is reset.
        from->ensure_sorted();
        m_records = from->m_records;
        m_sorted.store(true, std::memory_order_relaxed);
    }
    m_unloaded = false;
}

bool U2B2_PORT_MAP_DB::write_to_pdb(const std::string &path) const
{
    ensure_sorted();
    std::ostringstream out;
    // The header holds the number of ports, which read_from_pdb uses as its number of lines to
    // read.
    out << "u2b2 1 " << size() << "\n";
    for (size_t i = 0; i < m_records.size();) {
        size_t j = i;
        while (j < m_records.size() && m_records[j].port == m_records[i].port)
            ++j;
        const U2B2_LOGICAL_PORT &port = m_records[i].port;
        // Each line holds the four key fields, the entry count and then that many type and storage
        // pairs. Output port 0 of type 2 on atom 7, with entries (5, 40) and (6, 41), becomes "7 2
        // 0 1 2 5 40 6 41".
        out << port.atom_id << ' ' << port.port_type << ' ' << port.literal_index << ' ' << (port.is_output ? 1 : 0)
            << ' ' << (j - i);
        for (size_t k = i; k < j; ++k)
            out << ' ' << m_records[k].entry.map_type << ' ' << m_records[k].entry.storage;
        out << "\n";
        i = j;
    }
    return gen_write_file(path + ".u2b2", out.str()).empty();
}

std::unique_ptr<U2B2_PORT_MAP_DB> U2B2_PORT_MAP_DB::read_from_pdb(const std::string &path)
{
    std::ifstream in(path + ".u2b2");
    if (!in)
        return nullptr;
    std::string magic;
    int version = 0;
    size_t count = 0;
    if (!(in >> magic >> version >> count) || magic != "u2b2" || version != 1)
        return nullptr;
    auto db = std::make_unique<U2B2_PORT_MAP_DB>();
    for (size_t i = 0; i < count; ++i) {
        U2B2_LOGICAL_PORT port;
        int is_out = 0;
        size_t n = 0;
        // The limit on n rejects an absurd entry count before any entry is read. Any malformed
        // line discards the whole database, so callers never get a partial one.
        if (!(in >> port.atom_id >> port.port_type >> port.literal_index >> is_out >> n) || n > 1000000)
            return nullptr;
        port.is_output = is_out != 0;
        for (size_t k = 0; k < n; ++k) {
            int type = 0;
            uint32_t value = 0;
            if (!(in >> type >> value))
                return nullptr;
            db->add(port, type, value);
        }
    }
    return db;
}

std::unique_ptr<U2B2_TIMING_UTIL> U2B2_TIMING_UTIL::create_util(int family)
{
    return std::unique_ptr<U2B2_TIMING_UTIL>(new U2B2_TIMING_UTIL(family));
}

DEV_GLOBAL_ID U2B2_TIMING_UTIL::get_lab_hipi_gid(const std::string &port_name, int x, int y) const
{
    DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    if (!device)
        return DEV_ILLEGAL_GLOBAL_ID;
    // -1 marks a name that matched nothing. The length checks admit exactly one digit, so "SCLR"
    // and "ENA10" are rejected. "ENA3" gives the clock enable base 64 plus 3, z 67.
    int z = -1;
    if (port_name == "COUT")
        z = DEV_LAB_CARRY_Z;
    else if (port_name.size() == 5 && port_name.compare(0, 4, "SCLR") == 0 && port_name[4] >= '0' &&
             port_name[4] < '0' + DEV_LAB_NUM_SCLR)
        z = DEV_LAB_SCLR_Z0 + (port_name[4] - '0');
    else if (port_name.size() == 4 && port_name.compare(0, 3, "ENA") == 0 && port_name[3] >= '0' &&
             port_name[3] < '0' + DEV_LAB_NUM_CEN)
        z = DEV_LAB_CEN_Z0 + (port_name[3] - '0');
    if (z < 0)
        return DEV_ILLEGAL_GLOBAL_ID;
    return device->get_die_info()->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, x, y, z);
}
