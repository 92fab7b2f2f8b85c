// Routing-register legality manager (LCHIP_HIPI_MANAGER) and its conflict record.
//
// The rule: a clock region (a sector of the clock network) has a fixed number of row-clock lines;
// every distinct (clock, inversion) pair used in the region, by a register in a routing-register
// slot or by an ordinary register there (reserve_clock), takes one line. A region whose distinct
// clocks exceed its lines is over-subscribed with conflict type 3; one whose clocks fit but whose
// (clock, inversion) pairs do not, with type 5. A slot holds one register. Besides, a logic block
// has DEV_LAB_NUM_CLOCKS clock muxes, each carrying one clock (inversions share it): a slot whose
// clock block (see HIPI::UTIL::get_clock_block_of_hipi) would need another clock than its muxes can
// carry, counting the flip-flops in the block and the registers in the block's slots, is refused
// with type 6, whether region constraints are asked or not (the clocks of the registers in slots
// are routed to those muxes).
//
// Used by the engine's clock-legality check and by depopulation / repopulation: initialize, then
// can_place / place / unplace, get_illegal_hipi_re_gids for the overused regions, and finally
// commit_clock_routing, which assigns each region's pairs to its lines in order of first use.
// What is committed is recorded in the chip database entry the manager was made with, which
// outlives the manager: a later manager of that entry starts with the committed pairs holding
// their lines, and its commit keeps them there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "host/device/device/dev_constants.h"
#include "host/device/hipi/hipi_util.h"

class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class DEV_DEVICE;

struct LCHIP_HIPI_CONFLICT {
    enum TYPE : uint32_t {
        NONE = 0,
        NOT_A_HIPI = 1, // the gid is no routing-register slot
        OCCUPIED = 2, // the slot already holds a register
        REGION_CLOCK_OVERUSE = 3, // more distinct clocks than clock lines in the region
        NO_CLOCK = 4, // no clock given
        REGION_INVERSION_OVERUSE = 5, // the clocks fit, their (clock, inversion) pairs do not
        BLOCK_CLOCK_OVERUSE = 6, // more distinct clocks than clock muxes in the slot's clock block
    };
    struct GROUP {
        std::vector<uint32_t> gids; // slots of the region driven by this clock, ascending
        bool inverted = false;
        const CDB_ATOM_OTERM *clock = nullptr;
    };
    std::vector<GROUP> groups; // every (clock, inversion) pair of the region, in order of first use
    uint32_t type = NONE;
    uint32_t num_to_remove = 0; // groups that must leave the region
    int region = -1;

    static const char *describe_conflict_type(uint32_t type);
};

class LCHIP_HIPI_MANAGER
{
public:
    explicit LCHIP_HIPI_MANAGER(const CDB_CHIP_DB_ENTRY *entry = nullptr, const DEV_DEVICE *device = nullptr);

    // Starts afresh from the chip entry's netlist: every placed ordinary register reserves its
    // clock in its region; with place_existing, every register already in a routing-register slot
    // (primitive kind 401 at a slot gid) is placed there. ignore_regions turns the region rule
    // off; verbose is accepted for the caller's debug output.
    void initialize(bool place_existing, bool ignore_regions, bool verbose);
    bool is_initialized() const { return m_initialized; }

    // {legal, conflict type}; changes nothing.
    std::pair<bool, LCHIP_HIPI_CONFLICT::TYPE> can_place(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock,
                                                        bool inverted, bool check_region_constraints) const;
    // Records the register's clock at the gid, even when that over-subscribes the region (the
    // conflict then shows in get_illegal_hipi_re_gids). Returns can_place's verdict; a gid that is no
    // slot or that is occupied is not recorded.
    bool place(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock, bool inverted, bool check_region_constraints);
    void unplace(DEV_GLOBAL_ID gid);
    void unplace_all();
    bool is_placed(DEV_GLOBAL_ID gid) const { return m_placed.count(gid) != 0; }
    size_t num_placed() const { return m_placed.size(); }

    // An ordinary register at a location (place gid) uses a line of its region and, in a logic
    // block, a clock mux of the block.
    void reserve_clock(DEV_GLOBAL_ID location_gid, const CDB_ATOM_OTERM *clock, bool inverted);
    void clear_reservations();

    std::vector<LCHIP_HIPI_CONFLICT> get_illegal_hipi_re_gids() const;

    // Assigns each region's pairs to its lines (pairs committed before keep theirs) and records
    // the result in the chip entry; false when some region is over-subscribed.
    bool commit_clock_routing();
    // Line of a pair in a region after this manager's commit; -1 when none.
    int get_committed_line(int region, const CDB_ATOM_OTERM *clock, bool inverted) const;

    int region_of(DEV_GLOBAL_ID gid) const;
    // The logic block whose clock muxes serve the gid (the clock block of a slot, the block of a
    // flip-flop site); false for other gids.
    bool block_of(DEV_GLOBAL_ID gid, std::pair<int, int> &block) const;
    int get_lines_per_region() const { return m_lines; }
    void set_lines_per_region(int lines) { m_lines = lines; }

private:
    using PAIR = std::pair<const CDB_ATOM_OTERM *, bool>;
    struct USER {
        PAIR pair;
        uint64_t order;
    };
    struct REGION {
        std::map<PAIR, std::pair<uint64_t, int>> users; // pair -> {first use, count}
    };
    void add_user(int region, const PAIR &p);
    // The chip entry's committed pairs as users of their regions.
    void reserve_committed_clock_routing();
    void remove_user(int region, const PAIR &p);
    LCHIP_HIPI_CONFLICT::TYPE region_verdict(const REGION &r, const PAIR *extra) const;
    // The clocks of a block's muxes: clock -> users.
    using BLOCK = std::map<const CDB_ATOM_OTERM *, int>;
    void add_block_user(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock);
    void remove_block_user(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock);
    bool block_takes(DEV_GLOBAL_ID gid, const CDB_ATOM_OTERM *clock) const;

    const CDB_CHIP_DB_ENTRY *m_entry;
    const DEV_DEVICE *m_device;
    HIPI::UTIL m_util;
    int m_lines = 0;
    bool m_initialized = false;
    bool m_ignore_regions = false;
    uint64_t m_order = 0;
    std::map<DEV_GLOBAL_ID, PAIR> m_placed;
    std::map<int, REGION> m_regions;
    std::map<std::pair<int, int>, BLOCK> m_blocks;
    std::map<std::pair<int, PAIR>, int> m_committed;
};
