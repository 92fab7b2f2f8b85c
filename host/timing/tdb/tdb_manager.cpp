// Timing-netlist manager and the binary form of the saved copy.
#include "host/timing/tdb/tdb_manager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <future>
#include <stdexcept>

#include "host/support/gen/gen_file_io.h"

// The saved form being written.
class TDB_SAVE_WRITER
{
public:
    // bytes: the expected size (room taken at once: a save grows to hundreds of megabytes)
    explicit TDB_SAVE_WRITER(size_t bytes = 0) { m_out.reserve(bytes); }
    // Streams into file in pieces of CHUNK bytes: each piece is written on another thread while
    // the next one fills, and the two buffers are reused (no save-sized buffer to fault in).
    explicit TDB_SAVE_WRITER(GEN_OUTPUT_FILE &file) : m_file(&file)
    {
        // pass_on tests the size after an item was appended, so a piece can exceed CHUNK by the
        // length of its last item; the extra quarter lets small overshoots fit without a
        // reallocation.
        m_out.reserve(CHUNK + CHUNK / 4);
        m_spare.reserve(CHUNK + CHUNK / 4);
    }
    // The background write reads m_spare and uses the file through this object, so it has to end
    // before the writer is destroyed, also when finish was not reached.
    ~TDB_SAVE_WRITER() { wait(); }
    template <typename T> void pod(const T &v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        // The bytes go out in the memory layout and byte order of the host, so READER::pod has to
        // read them with the same type.
        m_out.append(reinterpret_cast<const char *>(&v), sizeof v);
        pass_on();
    }
    void str(const std::string &s)
    {
        // The length goes first, as 64 bits, since the text is written without a terminator and
        // may contain zero bytes.
        pod<uint64_t>(s.size());
        m_out += s;
        pass_on();
    }
    template <typename T> void vec(const std::vector<T> &v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        // The count is in elements, not bytes: three int32_t values take 8 + 12 = 20 bytes.
        pod<uint64_t>(v.size());
        m_out.append(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
        pass_on();
    }
    // Meant for the writer without a file: there pass_on hands nothing over, so m_out still holds
    // the whole saved form.
    std::string take() { return std::move(m_out); }
    // Streaming: writes what is left and waits for the file; false when a piece failed.
    bool finish()
    {
        // What is left here is shorter than CHUNK, so pass_on did not send it.
        if (!m_out.empty())
            hand_over();
        wait();
        return m_ok;
    }

private:
    static constexpr size_t CHUNK = size_t(4) << 20;

    void pass_on()
    {
        if (m_file && m_out.size() >= CHUNK)
            hand_over();
    }
    void wait()
    {
        // get() stands before m_ok so that it runs even after an earlier failure. It also empties
        // the future, which makes a second wait a no-op.
        if (m_pending.valid())
            m_ok = m_pending.get() && m_ok;
    }
    void hand_over()
    {
        wait(); // the spare buffer is free again
        // After the swap m_spare holds the full piece for the writing thread, and m_out the one
        // already written, whose room is used again.
        std::swap(m_out, m_spare);
        m_out.clear();
        // After a failed piece nothing more is written: later pieces are dropped and finish
        // reports the failure.
        if (m_ok)
            m_pending = std::async(std::launch::async, [this] { return m_file->write(m_spare); });
    }

    GEN_OUTPUT_FILE *m_file = nullptr;
    std::string m_out;
    std::string m_spare; // the piece being written
    std::future<bool> m_pending;
    bool m_ok = true;
};

namespace {

// Exactly eight bytes without a terminator, so pod writes the array as it is and the reader
// compares with memcmp.
constexpr char SAVE_MAGIC[8] = {'V', 'X', 'T', 'D', 'B', '0', '0', '1'};

// Cursor over a saved form. It refers to the caller's string instead of copying it, so the string
// must outlive the reader. A read past the end throws runtime_error, which deserialize turns into
// a null result.
class READER
{
public:
    explicit READER(const std::string &in) : m_in(in) {}
    template <typename T> T pod()
    {
        T v;
        if (m_pos + sizeof v > m_in.size())
            throw std::runtime_error("truncated");
        std::memcpy(&v, m_in.data() + m_pos, sizeof v);
        m_pos += sizeof v;
        return v;
    }
    std::string str()
    {
        uint64_t n = pod<uint64_t>();
        // m_pos never passes the size, so this subtraction cannot wrap, whereas m_pos + n could
        // for a huge n from a damaged file.
        if (n > m_in.size() - m_pos)
            throw std::runtime_error("truncated");
        std::string s = m_in.substr(m_pos, n);
        m_pos += n;
        return s;
    }
    template <typename T> std::vector<T> vec()
    {
        uint64_t n = pod<uint64_t>();
        // Dividing what is left avoids an overflow of n * sizeof(T) and bounds the allocation
        // below: with 12 bytes left, a vector of int32_t can have at most 3 elements.
        if (n > (m_in.size() - m_pos) / sizeof(T))
            throw std::runtime_error("truncated");
        std::vector<T> v(n);
        for (auto &x : v)
            x = pod<T>();
        return v;
    }
    bool at_end() const { return m_pos == m_in.size(); }

private:
    const std::string &m_in;
    size_t m_pos = 0;
};

void write_model(TDB_SAVE_WRITER &w, const TDB_TIMING_MODEL &m)
{
    w.pod<int32_t>(m.get_speed_grade());
    w.pod<int32_t>(m.get_type());
    w.pod<int32_t>(m.get_temperature());
    w.pod<int32_t>(m.get_voltage());
}

TDB_TIMING_MODEL read_model(READER &r)
{
    // Read in separate statements because the order in which function arguments are evaluated is
    // unspecified; reads inside the constructor call could mix up the fields.
    int sg = r.pod<int32_t>();
    int kind = r.pod<int32_t>();
    int t = r.pod<int32_t>();
    int v = r.pod<int32_t>();
    return TDB_TIMING_MODEL(sg, static_cast<TDB_TIMING_MODEL::KIND>(kind), t, v);
}

} // namespace

TDB_MANAGER *TDB_MANAGER::get()
{
    static TDB_MANAGER s_manager;
    return &s_manager;
}

// Pointers to records of the old netlist dangle after this, since the netlist owns them. The saved
// copy is not touched.
void TDB_MANAGER::set_tdb_netlist(std::unique_ptr<TDB_NETLIST> netlist) { m_netlist = std::move(netlist); }

TDB_NETLIST *TDB_MANAGER::create_tdb_netlist()
{
    // The new netlist is constructed before the assignment destroys the old one, so both exist for
    // a moment.
    m_netlist = std::make_unique<TDB_NETLIST>();
    return m_netlist.get();
}

std::string TDB_MANAGER::serialize(const TDB_NETLIST &nl)
{
    // About what a node and an edge take with their names and delays; the room beyond what is
    // written is never touched.
    TDB_SAVE_WRITER w(static_cast<size_t>(nl.m_node_size) * 128 + static_cast<size_t>(nl.m_edge_size) * 96);
    write_netlist(w, nl);
    return w.take();
}

// Fields are written without tags, so deserialize has to read the same fields with the same types
// in the same order. A change on one side needs the same change on the other, and files written
// before it no longer fit.
void TDB_MANAGER::write_netlist(TDB_SAVE_WRITER &w, const TDB_NETLIST &nl)
{
    w.pod(SAVE_MAGIC);
    // Corners.
    auto mc = nl.m_corner_manager.models_and_corners();
    w.pod<uint64_t>(mc.size());
    for (auto &[model, corner] : mc)
        write_model(w, model);
    const TDB_CORNER *cur = nl.m_corner_manager.get_current_corner();
    w.pod<int32_t>(cur ? cur->get_index() : -1);
    // Nodes, holes included.
    w.pod<int32_t>(nl.m_node_size);
    // Writing the holes too keeps position i equal to node id i, so the ids held by edges, cells
    // and gid entries stay right after loading.
    for (int i = 0; i < nl.m_node_size; ++i) {
        const TDB_NODE &n = *nl.get_node(i);
        w.pod(n.m_first_fanin);
        w.pod(n.m_first_fanout);
        w.pod(n.m_id);
        w.pod(n.m_flags);
        w.pod<int32_t>(n.m_sta_type);
        w.pod(n.m_cell_id);
        w.pod(n.m_atom_id);
        // The text is written, not its index in the name store, because the loading netlist fills
        // a store of its own.
        w.str(n.get_name());
        w.str(n.get_iname());
        w.vec(nl.node_micro_delays(n));
    }
    w.vec(std::vector<int>(nl.m_free_nodes.begin(), nl.m_free_nodes.end()));
    w.pod<int32_t>(nl.m_edge_size);
    for (int i = 0; i < nl.m_edge_size; ++i) {
        const TDB_EDGE &e = *nl.get_edge(i);
        w.pod(e.m_id);
        w.pod(e.m_src);
        w.pod(e.m_dst);
        w.pod(e.m_next_fanout);
        w.pod(e.m_next_fanin);
        w.pod(e.m_prev_fanout);
        w.pod(e.m_prev_fanin);
        w.pod(e.m_flags);
        w.pod(e.m_wc_slack);
        w.pod(e.m_re_hop);
        // Shared delay sets are written out in full for each edge; set_edge_delay_vector shares
        // them again on loading.
        w.vec(nl.edge_delay_vector(i));
    }
    w.vec(std::vector<int>(nl.m_free_edges.begin(), nl.m_free_edges.end()));
    // Cells, in id order.
    auto ids = nl.get_cell_ids();
    w.pod<uint64_t>(ids.size());
    for (TDB_CELL_ID_TYPE id : ids) {
        const TDB_NETLIST_CELL *c = nl.get_cell_from_cell_id(id);
        w.pod(c->m_id);
        w.pod(c->m_info.m_atom_id);
        w.str(c->m_info.m_iname);
        w.vec(c->m_inputs);
        w.vec(c->m_outputs);
        w.vec(c->m_buried);
    }
    // Without the counter, a cell without an atom that is created after loading could get the id
    // of a saved one.
    w.pod(nl.m_next_cell_id);
    // Routing elements: gid registrations in node order.
    std::vector<std::pair<int32_t, int64_t>> gids(nl.m_node_to_gid.begin(), nl.m_node_to_gid.end());
    std::sort(gids.begin(), gids.end());
    w.pod<uint64_t>(gids.size());
    for (auto &[node, gid] : gids) {
        w.pod(node);
        w.pod(gid);
    }
    w.vec(nl.m_re_hop_manager.records());
    w.pod<uint64_t>(nl.m_hop_delays.size());
    for (auto &d : nl.m_hop_delays)
        w.vec(d.records(nl.m_re_hop_manager));
    w.pod<uint8_t>(nl.m_retimer_mode ? 1 : 0);
}

// Gives null on a wrong magic, a negative node or edge count, a read past the end or bytes left
// over; the half-built netlist is then destroyed. Atom and term pointers are not set here but by
// attach_pointers.
std::unique_ptr<TDB_NETLIST> TDB_MANAGER::deserialize(const std::string &bytes)
{
    try {
        READER r(bytes);
        auto magic = r.pod<std::array<char, 8>>();
        if (std::memcmp(magic.data(), SAVE_MAGIC, 8) != 0)
            return nullptr;
        auto nl = std::make_unique<TDB_NETLIST>();
        uint64_t ncorners = r.pod<uint64_t>();
        // Loading in the saved order gives the models the same corner indexes again, and the delay
        // vectors read below are laid out by these indexes.
        for (uint64_t i = 0; i < ncorners; ++i)
            nl->m_corner_manager.load_timing_model(read_model(r));
        int cur = r.pod<int32_t>();
        // Loading made the first model current, so a different saved choice has to be set here.
        if (TDB_CORNER *c = nl->m_corner_manager.get_corner_by_index(cur))
            nl->m_corner_manager.change_corner(c);
        int nn = r.pod<int32_t>();
        if (nn < 0)
            return nullptr;
        // Rounds up to whole pages: 300 nodes give (300 + 255) >> 8 = 2 pages, 0 nodes give none.
        nl->m_node_pages.resize((static_cast<size_t>(nn) + TDB_PAGE_SIZE - 1) >> TDB_PAGE_SHIFT);
        for (auto &p : nl->m_node_pages) {
            p = std::make_unique<std::array<TDB_NODE, TDB_PAGE_SIZE>>();
            // The spare records past the last node get the back pointer too, because alloc_node_id
            // sets it only in pages it makes itself.
            for (auto &n : *p)
                n.m_netlist = nl.get();
        }
        nl->m_node_size = nn;
        for (int i = 0; i < nn; ++i) {
            TDB_NODE &n = *nl->get_node(i);
            n.m_first_fanin = r.pod<int32_t>();
            n.m_first_fanout = r.pod<int32_t>();
            n.m_id = r.pod<int32_t>();
            n.m_flags = r.pod<uint32_t>();
            n.m_sta_type = r.pod<int32_t>();
            n.m_cell_id = r.pod<int32_t>();
            n.m_atom_id = r.pod<int64_t>();
            nl->set_node_name(n, r.str());
            nl->set_node_iname(n, r.str());
            nl->set_node_micro_delays(n, r.vec<int32_t>());
        }
        for (int id : r.vec<int>())
            nl->m_free_nodes.insert(id);
        int ne = r.pod<int32_t>();
        if (ne < 0)
            return nullptr;
        nl->m_edge_pages.resize((static_cast<size_t>(ne) + TDB_PAGE_SIZE - 1) >> TDB_PAGE_SHIFT);
        for (auto &p : nl->m_edge_pages) {
            p = std::make_unique<std::array<TDB_EDGE, TDB_PAGE_SIZE>>();
            for (auto &e : *p)
                e.m_netlist = nl.get();
        }
        // get_edge returns null for ids at or above m_edge_size, so the size has to be set before
        // the loop fills the records.
        nl->m_edge_size = ne;
        for (int i = 0; i < ne; ++i) {
            TDB_EDGE &e = *nl->get_edge(i);
            e.m_id = r.pod<int32_t>();
            e.m_src = r.pod<int32_t>();
            e.m_dst = r.pod<int32_t>();
            e.m_next_fanout = r.pod<int32_t>();
            e.m_next_fanin = r.pod<int32_t>();
            e.m_prev_fanout = r.pod<int32_t>();
            e.m_prev_fanin = r.pod<int32_t>();
            e.m_flags = r.pod<uint32_t>();
            e.m_wc_slack = r.pod<int32_t>();
            e.m_re_hop = r.pod<int32_t>();
            nl->set_edge_delay_vector(i, r.vec<int32_t>());
        }
        for (int id : r.vec<int>())
            nl->m_free_edges.insert(id);
        uint64_t ncells = r.pod<uint64_t>();
        for (uint64_t i = 0; i < ncells; ++i) {
            auto cell = std::make_unique<TDB_NETLIST_CELL>();
            cell->m_id = r.pod<int32_t>();
            cell->m_info.m_atom_id = r.pod<int64_t>();
            cell->m_info.m_iname = r.str();
            cell->m_inputs = r.vec<int32_t>();
            cell->m_outputs = r.vec<int32_t>();
            cell->m_buried = r.vec<int32_t>();
            // The atom index is not in the file; it is rebuilt here, and cells without an atom
            // stay out of it.
            if (cell->m_info.m_atom_id >= 0)
                nl->m_atom_to_cell[cell->m_info.m_atom_id] = cell->m_id;
            // Copied first, since the id lives in the object whose ownership moves in the same
            // call.
            TDB_CELL_ID_TYPE id = cell->m_id;
            nl->m_cells.emplace(id, std::move(cell));
        }
        nl->m_next_cell_id = r.pod<int32_t>();
        uint64_t ngids = r.pod<uint64_t>();
        for (uint64_t i = 0; i < ngids; ++i) {
            int32_t node = r.pod<int32_t>();
            int64_t gid = r.pod<int64_t>();
            // One saved list of pairs fills both directions of the registration.
            nl->m_node_to_gid[node] = gid;
            nl->m_gid_to_node[gid] = node;
        }
        nl->m_re_hop_manager.restore(r.vec<TDB_RE_HOP_MANAGER::RECORD>());
        uint64_t nhd = r.pod<uint64_t>();
        nl->m_hop_delays.resize(nhd);
        for (auto &d : nl->m_hop_delays)
            d.restore(r.vec<TDB_RE_HOP>());
        nl->m_retimer_mode = r.pod<uint8_t>() != 0;
        // Bytes left over mean the text does not have this layout, so it is refused although each
        // field could be read.
        if (!r.at_end())
            return nullptr;
        return nl;
    } catch (const std::runtime_error &) {
        return nullptr;
    }
}

// The vectors are filled by node id, holes included, so that attach_pointers can match them by
// position. Cells are keyed by id instead.
TDB_MANAGER::POINTERS TDB_MANAGER::collect_pointers(const TDB_NETLIST &nl)
{
    POINTERS p;
    for (int i = 0; i < nl.get_node_count(); ++i) {
        const TDB_NODE &n = *nl.get_node(i);
        p.node_atoms.push_back(n.m_atom);
        p.node_iterms.push_back(n.m_iterm);
        p.node_oterms.push_back(n.m_oterm);
    }
    for (auto &[id, c] : nl.m_cells)
        p.cell_atoms[id] = c->m_info.m_atom;
    p.iterm_hops = nl.m_re_hop_manager.iterm_map();
    return p;
}

void TDB_MANAGER::attach_pointers(TDB_NETLIST &nl, const POINTERS &p)
{
    for (int i = 0; i < nl.get_node_count() && static_cast<size_t>(i) < p.node_atoms.size(); ++i) {
        TDB_NODE &n = *nl.get_node(i);
        n.m_atom = p.node_atoms[i];
        n.m_iterm = p.node_iterms[i];
        n.m_oterm = p.node_oterms[i];
        // Holes get no entry in the term maps, so a lookup by term leads to a live node.
        if (n.is_valid() && n.m_iterm)
            nl.m_iterm_nodes[n.m_iterm] = i;
        if (n.is_valid() && n.m_oterm)
            nl.m_oterm_nodes[n.m_oterm] = i;
    }
    for (auto &[id, c] : nl.m_cells) {
        auto it = p.cell_atoms.find(id);
        if (it != p.cell_atoms.end())
            c->m_info.m_atom = it->second;
    }
    nl.m_re_hop_manager.restore_iterm_map(p.iterm_hops);
}

bool TDB_MANAGER::write_tdb_netlist_to_disk()
{
    if (!m_netlist)
        return false;
    GEN_OUTPUT_FILE file(m_save_path);
    TDB_SAVE_WRITER w(file);
    write_netlist(w, *m_netlist);
    // When a piece failed, commit is not reached. commit returns an error text, so an empty one
    // means success.
    if (!w.finish() || !file.commit().empty())
        return false;
    // Collected only once the file is complete, so that pointers and file describe the same state
    // of the netlist.
    m_saved_pointers = std::make_unique<POINTERS>(collect_pointers(*m_netlist));
    m_saved_path = m_save_path;
    return true;
}

bool TDB_MANAGER::has_saved_netlist() const
{
    // A file this process did not write (an earlier run's, another process's) has no atom and
    // term pointers to re-attach: it does not count as a saved netlist.
    if (!m_saved_pointers || m_saved_path != m_save_path)
        return false;
    // Tests just that the file opens; its content is judged later by deserialize.
    std::ifstream in(m_save_path, std::ios::binary);
    return static_cast<bool>(in);
}

void TDB_MANAGER::forget_saved_netlist()
{
    m_saved_pointers.reset();
    m_saved_path.clear();
}

bool TDB_MANAGER::read_tdb_netlist_from_disk()
{
    std::string bytes, error;
    // The file is read only when this process holds pointers for the same path. A failure here or
    // in deserialize also drops the current netlist, so callers must expect get_tdb_netlist to
    // return null afterwards.
    if (!m_saved_pointers || m_saved_path != m_save_path || !gen_read_file(m_save_path, bytes, error)) {
        m_netlist.reset();
        return false;
    }
    auto nl = deserialize(bytes);
    if (!nl) {
        m_netlist.reset();
        return false;
    }
    attach_pointers(*nl, *m_saved_pointers);
    // The saved pointers are kept, so the same copy can be restored again.
    m_netlist = std::move(nl);
    return true;
}
