// The design-partition layer.
#include "host/design/zhd/zhd.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/store/zdb/zdb_model.h"

namespace {
// Keeps the designs of the process under one ZHD_ROOT, each design owning its partitions, and
// finds the partition that holds an instance path. Path lookups drop one leading '|' and take the
// longest matching hierarchy. Callers get plain pointers, which die when their design is removed,
// replaced by one of the same name, or cleared. Snapshot names are converted by their position in
// this table, so its order must follow the snapshot numbers.
const char *const k_snapshot_names[ZHD_SNAPSHOT_COUNT] = {
    "none",   "source", "elaborated",  "partitioned", "wysiwyg", "synthesized", "planned", "early_placed", "placed",
    "routed", "retimed", "fastforward", "final",       "_all",    "legacy",      "live",    "invalid"};
} // namespace

int ZHD_ENUM_IMPL::parse_snapshot_name(const std::string &text, bool *found)
{
    if (text.empty())
        MSG_INTERNAL_ERROR::report("!str.empty()", "ZHD", __FILE__, __LINE__);
    for (int i = 0; i < ZHD_SNAPSHOT_COUNT; ++i)
        if (text == k_snapshot_names[i]) {
            if (found)
                *found = true;
            return i;
        }
    // Passing found makes an unknown name an ordinary result, and tells it apart from the text
    // "invalid", which is in the table. Without found, an unknown name is an internal error.
    if (found) {
        *found = false;
        return ZHD_SNAPSHOT_INVALID;
    }
    MSG_INTERNAL_ERROR::report_varg("ZHD", __FILE__, __LINE__, "Parse error: invalid enum string '%s'.", text.c_str());
}

const char *ZHD_ENUM_IMPL::snapshot_name(int s) { return s >= 0 && s < ZHD_SNAPSHOT_COUNT ? k_snapshot_names[s] : "invalid"; }

// The state lives in the netlist, so partitions sharing a netlist change together; a partition
// without one is never read-only.
bool ZHD_PARTITION::is_read_only() const { return m_netlist && !m_netlist->is_modifiable(); }

ZHD_DESIGN::ZHD_DESIGN(std::string name) : m_name(std::move(name)), m_db_state(new ZDB_DB_STATE(m_path))
{
    m_path.set_design(m_name);
}

ZHD_DESIGN::~ZHD_DESIGN() = default;

ZHD_PARTITION *ZHD_DESIGN::add_partition(const std::string &name, const std::string &hierarchy, CDB_ATOM_NETLIST *netlist,
                                         bool is_pr)
{
    // Each partition is allocated separately, so pointers returned earlier stay valid when the
    // vector grows.
    m_partitions.push_back(std::make_unique<ZHD_PARTITION>(name, hierarchy, netlist, is_pr));
    return m_partitions.back().get();
}

std::vector<ZHD_PARTITION *> ZHD_DESIGN::get_partitions() const
{
    std::vector<ZHD_PARTITION *> out;
    for (const auto &p : m_partitions)
        out.push_back(p.get());
    return out;
}

namespace {

std::string normalised_hierarchy(const std::string &h) { return !h.empty() && h.front() == '|' ? h.substr(1) : h; }

// The hierarchy (normalised) holds the path: the root, the path itself or a path below it.
bool hierarchy_holds(const std::string &h, const std::string &path)
{
    // The character after the prefix must be '|': "a|b" holds "a|b|c" but not "a|bc".
    return h.empty() || path == h || (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '|');
}

} // namespace

ZHD_PARTITION *ZHD_DESIGN::get_partition_of_instance(const std::string &hpath) const
{
    const std::string path = normalised_hierarchy(hpath);
    ZHD_PARTITION *best = nullptr;
    size_t best_len = 0;
    for (const auto &p : m_partitions) {
        const std::string h = normalised_hierarchy(p->get_hierarchy());
        // Testing best lets a root partition, of length 0, be the first match. With partitions "",
        // "a" and "a|b", the path "|a|b|c" gives "a|b" and "x" gives the root one. On equal
        // lengths the partition added first wins.
        if (hierarchy_holds(h, path) && (!best || h.size() > best_len)) {
            best = p.get();
            best_len = h.size();
        }
    }
    return best;
}

ZHD_PARTITION *ZHD_DESIGN::get_parent_partition(const ZHD_PARTITION *partition) const
{
    if (!partition)
        return nullptr;
    const std::string own = normalised_hierarchy(partition->get_hierarchy());
    ZHD_PARTITION *best = nullptr;
    size_t best_len = 0;
    for (const auto &p : m_partitions) {
        const std::string h = normalised_hierarchy(p->get_hierarchy());
        // A parent's hierarchy must be strictly shorter, so partitions on the same hierarchy are
        // not each other's parent and a root partition has none.
        if (p.get() == partition || h.size() >= own.size() || !hierarchy_holds(h, own))
            continue;
        if (!best || h.size() > best_len) {
            best = p.get();
            best_len = h.size();
        }
    }
    return best;
}

ZHD_ROOT::ZHD_ROOT() : m_zdb_service(new ZDB_MODEL_SERVICE()) {}
ZHD_ROOT::~ZHD_ROOT() = default;

ZHD_ROOT *ZHD_ROOT::get()
{
    // Built on the first call and kept until the program exits, so every caller shares the same
    // designs.
    static ZHD_ROOT r;
    return &r;
}

ZHD_DESIGN *ZHD_ROOT::get_design(const std::string &name) const
{
    // An empty name asks for the current design, which is null when there is none.
    if (name.empty())
        return m_current;
    for (const auto &d : m_designs)
        if (d->get_name() == name)
            return d.get();
    return nullptr;
}

ZHD_DESIGN *ZHD_ROOT::create_design(const std::string &name)
{
    for (auto it = m_designs.begin(); it != m_designs.end(); ++it)
        if ((*it)->get_name() == name) {
            // m_current does not own its design, so it is reset before the erase destroys what it
            // points to.
            if (m_current == it->get())
                m_current = nullptr;
            m_designs.erase(it);
            break;
        }
    m_designs.push_back(std::make_unique<ZHD_DESIGN>(name));
    m_current = m_designs.back().get();
    return m_current;
}

void ZHD_ROOT::remove_design(const ZHD_DESIGN *design)
{
    for (auto it = m_designs.begin(); it != m_designs.end(); ++it)
        if (it->get() == design) {
            m_designs.erase(it);
            // The most recently created design left takes over; removing a design that is not
            // current leaves the current one alone.
            if (m_current == design)
                m_current = m_designs.empty() ? nullptr : m_designs.back().get();
            return;
        }
}

void ZHD_ROOT::clear()
{
    m_zdb_service->clear();
    m_designs.clear();
    m_current = nullptr;
}

bool ZHD_DESIGN_UTILS::has_pr_partition(const ZHD_DESIGN *design)
{
    if (!design)
        return false;
    for (auto *p : design->get_partitions())
        if (p->is_pr_partition())
            return true;
    return false;
}

void ZHD_UTILS::set_read_only_status(ZHD_PARTITION *partition, bool read_only)
{
    // Without a netlist there is nowhere to keep the state, so the request is dropped and
    // is_read_only still answers false.
    if (partition && partition->get_netlist())
        partition->get_netlist()->set_modifiable(!read_only);
}
