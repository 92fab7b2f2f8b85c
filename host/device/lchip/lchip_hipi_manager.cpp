// Routing-register legality manager: clock lines per clock region, clock muxes per logic block.
#include "host/device/lchip/lchip_hipi_manager.h"

#include <algorithm>
#include <set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/device/clk/clk_block_db.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"

// Counts which clocks each clock region and each logic block must supply, refuses or reports
// registers that ask for too many, and finally hands out line numbers. place and reserve_clock
// feed the same two tallies, one per region keyed by (clock, inversion) and one per block keyed by
// clock alone; unplace takes a slot's share back out using the pair kept in m_placed. can_place
// and get_illegal_hipi_re_gids judge a region through the same region_verdict. initialize comes
// first, as it loads earlier commitments and existing registers, and commit_clock_routing relies
// on the first-use order built up since then.
const char *LCHIP_HIPI_CONFLICT::describe_conflict_type(uint32_t type)
{
    switch (type) {
    case NONE:
        return "no conflict";
    case NOT_A_HIPI:
        return "location is not a routing-register slot";
    case OCCUPIED:
        return "routing-register slot already occupied";
    case REGION_CLOCK_OVERUSE:
        return "too many clocks in clock region";
    case NO_CLOCK:
        return "register has no clock";
    case REGION_INVERSION_OVERUSE:
        return "too many clock polarities in clock region";
    case BLOCK_CLOCK_OVERUSE:
        return "too many clocks for the clock muxes of the logic block";
    default:
        return "unknown conflict";
    }
}

LCHIP_HIPI_MANAGER::LCHIP_HIPI_MANAGER(const CDB_CHIP_DB_ENTRY *entry, const DEV_DEVICE *device)
    : m_entry(entry), m_device(device ? device : DMGR_UTILITY::get_current_device()), m_util(m_device)
{
    // With no device at all m_lines stays 0 and no gid counts as a slot, so can_place answers
    // NOT_A_HIPI.
    if (m_device)
        m_lines = m_device->get_shape().clock_lines_per_sector;
}

void LCHIP_HIPI_MANAGER::initialize(bool place_existing, bool ignore_regions, bool)
{
    // m_order is not reset here: it only has to keep growing, because first uses are compared with
    // each other and never read as absolute numbers.
    unplace_all();
    m_regions.clear();
    m_blocks.clear();
    m_committed.clear();
    m_ignore_regions = ignore_regions;
    m_initialized = true;
    // Must run before the netlist walk, so that committed pairs get lower first-use numbers than
    // any pair the walk adds.
    reserve_committed_clock_routing();
    const CDB_ATOM_NETLIST *atoms = m_entry ? m_entry->get_atom_netlist() : nullptr;
    if (!atoms)
        return;
    for (const CDB_ATOM_NODE *atom : atoms->nodes(CDB_TRAVERSE_HIER)) {
        if (!atom->is_ff() || !atom->is_placed())
            continue;
        // A register whose clock pin is absent or has no source uses neither a line nor a mux, so
        // it is passed over.
        const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK);
        const CDB_ATOM_OTERM *src = clk ? clk->get_source(CDB_TRAVERSE_HIER) : nullptr;
        if (!src)
            continue;
        DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
        if (atom->get_primitive_kind() == CDB_PRIM_KIND_HIPI_REG && m_util.is_hipi(gid)) {
            // Without place_existing a register in a slot is neither placed nor reserved: its slot
            // stays free and its clock counts nowhere. With it, place's result can be dropped,
            // since an overused region is recorded anyway and shows up in
            // get_illegal_hipi_re_gids.
            if (place_existing)
                place(gid, src, clk->is_inverted(), false);
        } else {
            // Also taken by a register of the routing-register kind whose location is not a slot.
            reserve_clock(gid, src, clk->is_inverted());
        }
    }
}

int LCHIP_HIPI_MANAGER::region_of(DEV_GLOBAL_ID gid) const
{
    if (!m_device)
        return CLK::INVALID_CLOCK_REGION_ID;
    int x = 0, y = 0;
    // A slot belongs to the region of the block that clocks it, not of its own coordinates. The
    // two can differ for a slot in the I/O ring, whose coordinates are clamped into the core
    // first.
    if (m_util.is_hipi(gid)) {
        if (!m_util.get_clock_block_of_hipi(gid, x, y))
            return CLK::INVALID_CLOCK_REGION_ID;
    } else if (!m_device->get_die_info()->get_gid_xy(gid, x, y)) {
        return CLK::INVALID_CLOCK_REGION_ID;
    }
    return m_device->get_shape().sector_of(x, y);
}

bool LCHIP_HIPI_MANAGER::block_of(DEV_GLOBAL_ID gid, std::pair<int, int> &block) const
{
    if (!m_device)
        return false;
    if (m_util.is_hipi(gid))
        return m_util.get_clock_block_of_hipi(gid, block.first, block.second);
    // Outside the slots only flip-flop sites use a block's muxes; for any other gid the callers
    // skip block accounting.
    const DEV_ELEMENT_DESC *desc = m_device->get_die_info()->get_element_desc(gid);
    if (desc == nullptr || desc->element_enum != DEV_ELEMENT_LAB_FF)
        return false;
    block = {desc->x, desc->y};
    return true;
}

void LCHIP_HIPI_MANAGER::add_block_user(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock)
{
    std::pair<int, int> block;
    // The tally ignores inversion: a clock and its inverse in one block raise the same counter and
    // take one mux.
    if (clock && block_of(gid, block))
        ++m_blocks[block][clock];
}

void LCHIP_HIPI_MANAGER::remove_block_user(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock)
{
    std::pair<int, int> block;
    if (!clock || !block_of(gid, block))
        return;
    auto bit = m_blocks.find(block);
    if (bit == m_blocks.end())
        return;
    // A clock is dropped when its last user leaves, because block_takes uses the size of this map
    // as the number of muxes in use. A leftover zero entry would block a mux.
    auto it = bit->second.find(clock);
    if (it != bit->second.end() && --it->second == 0)
        bit->second.erase(it);
    if (bit->second.empty())
        m_blocks.erase(bit);
}

// Accepts a clock the block already carries, or a new one while a mux is free. With two muxes
// carrying A and B, another user of A fits, inverted or not, but C is refused.
bool LCHIP_HIPI_MANAGER::block_takes(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock) const
{
    std::pair<int, int> block;
    if (!block_of(gid, block))
        return true;
    const auto it = m_blocks.find(block);
    if (it == m_blocks.end())
        return true;
    return it->second.count(clock) != 0 || static_cast<int>(it->second.size()) < DEV_LAB_NUM_CLOCKS;
}

// Judges a region as if the optional extra pair were already in it; a pair that is present already
// adds nothing. Clocks are tested before pairs, so the inversion verdict implies that the clocks
// alone fit. With 2 lines, A, inverted A and B are 2 clocks but 3 pairs, giving
// REGION_INVERSION_OVERUSE.
LCHIP_HIPI_CONFLICT::TYPE LCHIP_HIPI_MANAGER::region_verdict(const REGION &r, const PAIR *extra) const
{
    std::set<PAIR> pairs;
    std::set<const CDB_ATOM_OTERM *> clocks;
    for (const auto &[p, use] : r.users) {
        pairs.insert(p);
        clocks.insert(p.first);
    }
    if (extra) {
        pairs.insert(*extra);
        clocks.insert(extra->first);
    }
    if (static_cast<int>(clocks.size()) > m_lines)
        return LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE;
    if (static_cast<int>(pairs.size()) > m_lines)
        return LCHIP_HIPI_CONFLICT::REGION_INVERSION_OVERUSE;
    return LCHIP_HIPI_CONFLICT::NONE;
}

// The order of the tests decides which conflict is reported when several apply. The mux test comes
// before the early return, so it holds even when the region rule is turned off.
std::pair<bool, LCHIP_HIPI_CONFLICT::TYPE> LCHIP_HIPI_MANAGER::can_place(DEV_GLOBAL_ID gid,
                                                                         const CDB_ATOM_OTERM *clock, bool inverted,
                                                                         bool check_region_constraints) const
{
    if (!m_util.is_hipi(gid))
        return {false, LCHIP_HIPI_CONFLICT::NOT_A_HIPI};
    if (m_placed.count(gid))
        return {false, LCHIP_HIPI_CONFLICT::OCCUPIED};
    if (!clock)
        return {false, LCHIP_HIPI_CONFLICT::NO_CLOCK};
    if (!block_takes(gid, clock))
        return {false, LCHIP_HIPI_CONFLICT::BLOCK_CLOCK_OVERUSE};
    if (!check_region_constraints || m_ignore_regions)
        return {true, LCHIP_HIPI_CONFLICT::NONE};
    int region = region_of(gid);
    // A region nobody uses yet has no map entry and this const method must not create one, so an
    // empty region stands in for it.
    static const REGION s_empty;
    auto it = m_regions.find(region);
    PAIR p{clock, inverted};
    auto verdict = region_verdict(it == m_regions.end() ? s_empty : it->second, &p);
    return {verdict == LCHIP_HIPI_CONFLICT::NONE, verdict};
}

void LCHIP_HIPI_MANAGER::add_user(int region, const PAIR &p)
{
    auto &use = m_regions[region].users[p];
    // A new map entry starts at {0, 0}, so a count of zero marks the first use and fixes the order
    // number. Later users only raise the count; a pair that left completely and returns is
    // numbered afresh and moves behind the others.
    if (use.second++ == 0)
        use.first = m_order++;
}

void LCHIP_HIPI_MANAGER::remove_user(int region, const PAIR &p)
{
    auto rit = m_regions.find(region);
    if (rit == m_regions.end())
        return;
    auto it = rit->second.users.find(p);
    if (it == rit->second.users.end())
        return;
    if (--it->second.second == 0)
        rit->second.users.erase(it);
}

bool LCHIP_HIPI_MANAGER::place(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock, bool inverted,
                               bool check_region_constraints)
{
    auto verdict = can_place(gid, clock, inverted, check_region_constraints);
    // Only these three verdicts prevent recording. For an overused region or block the register is
    // still entered and counted, while the return value is false, so a false result does not mean
    // that the slot stayed empty; is_placed tells.
    if (verdict.second == LCHIP_HIPI_CONFLICT::NOT_A_HIPI || verdict.second == LCHIP_HIPI_CONFLICT::OCCUPIED ||
        verdict.second == LCHIP_HIPI_CONFLICT::NO_CLOCK)
        return false;
    PAIR p{clock, inverted};
    m_placed.emplace(gid, p);
    add_user(region_of(gid), p);
    add_block_user(gid, clock);
    return verdict.first;
}

void LCHIP_HIPI_MANAGER::unplace(DEV_GLOBAL_ID gid)
{
    auto it = m_placed.find(gid);
    if (it == m_placed.end())
        return;
    // The stored pair is needed for both tallies, so the m_placed entry is erased last. A pair
    // that was also committed or reserved keeps those uses and stays in the region.
    remove_user(region_of(gid), it->second);
    remove_block_user(gid, it->second.first);
    m_placed.erase(it);
}

void LCHIP_HIPI_MANAGER::unplace_all()
{
    // unplace erases the entry it is given, so the loop restarts from the first one instead of
    // holding an iterator.
    while (!m_placed.empty())
        unplace(m_placed.begin()->first);
}

void LCHIP_HIPI_MANAGER::reserve_clock(DEV_GLOBAL_ID location_gid, const CDB_ATOM_OTERM *clock, bool inverted)
{
    int region = region_of(location_gid);
    // The two tallies are independent: a location without a valid region can still use a block
    // mux, and one outside a logic block still uses a line.
    if (region >= 0 && clock)
        add_user(region, PAIR{clock, inverted});
    add_block_user(location_gid, clock);
}

void LCHIP_HIPI_MANAGER::reserve_committed_clock_routing()
{
    // The pairs committed before keep their lines: in each region they are its first users, in
    // the order of their lines.
    const CDB_COMMITTED_CLOCK_ROUTING *committed = m_entry ? m_entry->get_committed_clock_routing() : nullptr;
    if (committed == nullptr)
        return;
    std::vector<std::pair<int, std::pair<int, PAIR>>> order; // {line, {region, pair}}
    for (const auto &[key, line] : committed->lines)
        order.push_back({line, {std::get<0>(key), PAIR{std::get<1>(key), std::get<2>(key)}}});
    // Sorting compares the line first, then the region and pair, so add_user numbers each region's
    // pairs by rising line.
    std::sort(order.begin(), order.end());
    for (const auto &[line, rp] : order)
        add_user(rp.first, rp.second);
}

// Rebuilds both tallies from the committed pairs and the placed slots alone, which drops what
// reserve_clock added. First-use numbers are given out again in ascending gid order, so the
// original placing order is lost.
void LCHIP_HIPI_MANAGER::clear_reservations()
{
    m_regions.clear();
    m_blocks.clear();
    reserve_committed_clock_routing();
    std::map<DEV_GLOBAL_ID, PAIR> placed;
    placed.swap(m_placed);
    for (const auto &[gid, p] : placed) {
        m_placed.emplace(gid, p);
        add_user(region_of(gid), p);
        add_block_user(gid, p.first);
    }
}

std::vector<LCHIP_HIPI_CONFLICT> LCHIP_HIPI_MANAGER::get_illegal_hipi_re_gids() const
{
    std::vector<LCHIP_HIPI_CONFLICT> out;
    if (m_ignore_regions)
        return out;
    for (const auto &[region, r] : m_regions) {
        auto verdict = region_verdict(r, nullptr);
        if (verdict == LCHIP_HIPI_CONFLICT::NONE)
            continue;
        LCHIP_HIPI_CONFLICT c;
        c.type = verdict;
        c.region = region;
        std::vector<std::pair<uint64_t, PAIR>> order;
        for (const auto &[p, use] : r.users)
            order.emplace_back(use.first, p);
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[first, p] : order) {
            LCHIP_HIPI_CONFLICT::GROUP g;
            g.clock = p.first;
            g.inverted = p.second;
            // A pair held only by ordinary registers or by an earlier commitment still forms a
            // group, but with no gids, as no slot can be emptied to free its line.
            for (const auto &[gid, pp] : m_placed)
                if (pp == p && region_of(gid) == region)
                    g.gids.push_back(gid);
            c.groups.push_back(std::move(g));
        }
        size_t excess = 0;
        if (verdict == LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE) {
            std::set<const CDB_ATOM_OTERM *> clocks;
            for (const auto &[p, use] : r.users)
                clocks.insert(p.first);
            // Removing a clock removes all its polarities: count groups of the clocks that must go.
            size_t clocks_over = clocks.size() - static_cast<size_t>(m_lines);
            excess = std::max(clocks_over, r.users.size() - static_cast<size_t>(m_lines));
        } else {
            // This cannot wrap below zero, since the verdict means there are more pairs than
            // lines.
            excess = r.users.size() - static_cast<size_t>(m_lines);
        }
        c.num_to_remove = static_cast<uint32_t>(excess);
        out.push_back(std::move(c));
    }
    return out;
}

bool LCHIP_HIPI_MANAGER::commit_clock_routing()
{
    // The chip keeps what was committed before: those pairs keep their lines, the others take the
    // free lines of their regions in order of first use.
    CDB_COMMITTED_CLOCK_ROUTING *chip = m_entry ? m_entry->get_committed_clock_routing() : nullptr;
    m_committed.clear();
    // Starting from the chip's lines also keeps commitments for regions that have no users now.
    if (chip != nullptr)
        for (const auto &[key, line] : chip->lines)
            m_committed[{std::get<0>(key), PAIR{std::get<1>(key), std::get<2>(key)}}] = line;
    bool ok = true;
    for (const auto &[region, r] : m_regions) {
        std::vector<std::pair<uint64_t, PAIR>> order;
        for (const auto &[p, use] : r.users)
            order.emplace_back(use.first, p);
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::set<int> taken;
        for (const auto &[rp, line] : m_committed)
            if (rp.first == region)
                taken.insert(line);
        int line = 0;
        for (const auto &[first, p] : order) {
            if (m_committed.count({region, p}))
                continue;
            while (taken.count(line))
                ++line;
            if (line >= m_lines) {
                ok = false;
                // Leaves only this region; the others are still assigned, and whatever was
                // assigned is written to the chip even when the result is false.
                break;
            }
            taken.insert(line);
            m_committed[{region, p}] = line;
        }
    }
    if (chip != nullptr)
        for (const auto &[rp, line] : m_committed)
            chip->lines[{rp.first, rp.second.first, rp.second.second}] = line;
    return ok;
}

int LCHIP_HIPI_MANAGER::get_committed_line(int region, const CDB_ATOM_OTERM *clock, bool inverted) const
{
    // m_committed is emptied by initialize and filled by commit_clock_routing, so every look-up
    // between the two gives -1.
    auto it = m_committed.find({region, PAIR{clock, inverted}});
    return it == m_committed.end() ? -1 : it->second;
}
