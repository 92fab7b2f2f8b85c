// The clock of registers and slots.
//
// Clock-path queries: free functions over the host timing netlist that find, for a register's
// timing node (its keeper), the clock edge that enters it, the atom output term that sources that
// clock, the clock leaf (the routing-element hop of the last clock routing element before the
// register), the delay along the clock path, and whether the clock arrives inverted.
//
// The clock map RTM_CLOCK_MAP: for a routing-register slot and the clock source a register is to
// use, which clock leaf reaches the slot. The regular map keeps, per register kind (lab type) and
// per clock source, a grid over the device's x/y coordinates whose every cell holds the leaf of the
// nearest register clocked by that source. The map also knows which output terms source each clock
// id of the timing analysis. The chip-generation map keeps one clock tree per clock source
// (RTM_CLOCK_TREE): which clock leaf serves each row-clock tap-off position and each spine tap,
// learnt from the placed registers, plus per-corner clock delays from the host's routing-delay
// corner data. The look-ups answer, for a slot and a clock source, the slot's clock leaf, its
// clock delay per corner and its spine tap, with per-slot caches in the trees.
//
// Built once per run after the initial host timing netlist exists; read by parallel passes
// afterwards (only the trees change, under their own locks, when look-ups may update them). Used by the resolution, the atom write-back, the timing analysis, the
// hold constraints, the clock-legality checks and the host timing-netlist manager.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <tbb/concurrent_unordered_map.h>
#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_open_address_int_map_sys.h"
#include "host/support/win/win_kernel.h"
#include "host/device/device/dev_constants.h"
#include "host/timing/tdb/tdb_defs.h"
#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DSPF_DELAY_CORNER;
class DYGR_DIE_INFO;
class MC_MICRO_DELAYS;
class RTM_CONSTRAINT_GRAPH;
class RTM_DOMAIN_MGR;
class RTM_DUAL_GRAPH;
class RTM_HIPI_SLOT;
class RTM_CORNER_MGR;
class RTM_HIPI_SLOT_MGR;
class RTM_TDB_NETLIST_MGR;
class TDB_CORNER;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;
class TDB_RE_HOP_MANAGER;
namespace HIPI {
class UTIL;
}
namespace CLK {
class BLOCK_DB;
}

// ---------------------------------------------------------------- clock-path queries
// The slot utility may be null; the carry-slot exception of the walks then never applies.

// The keeper's clock edge. Several clock edges must all come from one clock source term (INI
// "workaround_case_339560", default on; off: exactly one clock edge is allowed).
TDB_EDGE *get_keeper_clock_edge(const TDB_NODE *keeper, const TDB_NETLIST *tdb_netlist, const HIPI::UTIL *hipi_util);
// The same for a view node: a host node gives the host edge; an engine record gives the engine edge
// that mirrors its host node's clock edge, or the empty engine handle when none does.
RNL_EDGE rtm_get_keeper_clock_edge_rnl(RNL_NODE keeper, const RTM_RNL_NETLIST &view, const HIPI::UTIL *hipi_util);
// The atom output term reached by walking single fan-ins back from a clock node; null when the
// walk meets a node without fan-in, or one with several (unless it is the clock input of an atom
// at a LAB carry slot and INI "rtm_workaround_carry_hipi_multiple_clock_fanin" is on).
const CDB_ATOM_OTERM *get_clock_source_oterm(const TDB_NODE *clock_node, const HIPI::UTIL *hipi_util);
const CDB_ATOM_OTERM *get_keeper_clock_oterm(const TDB_NODE *keeper, const HIPI::UTIL *hipi_util);
// The node's one fan-in edge on a clock path (the first under the carry-slot rule), or null.
TDB_EDGE *get_single_clock_fanin_edge(const TDB_NODE *node, const HIPI::UTIL *hipi_util);
// Routing-element hop of the clock node's first fan-in edge, -1 when none.
TDB_RE_HOP_ID rtm_get_clock_node_leaf_hop(const TDB_NETLIST *tdb_netlist, const TDB_NODE *clock_node);
TDB_RE_HOP_ID rtm_get_keeper_clock_leaf_hop(const TDB_NETLIST *tdb_netlist, const TDB_NODE *keeper,
                                            const HIPI::UTIL *hipi_util);
// Sum of the edge delays (both transitions, maximum or minimum) from the edge back to the clock
// source term; "no delay" values count as 0.
int32_t rtm_get_clock_path_delay(const TDB_EDGE *edge, TDB_MAXMIN max_or_min, const TDB_CORNER *corner,
                                 const HIPI::UTIL *hipi_util);
enum RTM_CLOCK_POLARITY : int {
    RTM_CLOCK_NOT_INVERTED = 0,
    RTM_CLOCK_INVERTED = 1,
    RTM_CLOCK_POLARITY_UNKNOWN = 2,
};
// Whether the clock arrives inverted over the path that ends with clk_edge. An inversion on the
// last edge inside the source register's or LUT's own cell does not count. A path that cannot be
// followed answers 2: with report as a soft internal warning, else as a rate-limited debug line.
int rtm_is_clock_path_inverted(const TDB_EDGE *clk_edge, const TDB_NETLIST *tdb_netlist, const HIPI::UTIL *hipi_util,
                               bool report);

// ---------------------------------------------------------------- lab types
enum RTM_LAB_TYPE : int {
    RTM_FF_LAB = 0,
    RTM_RAM_LAB = 1,
    RTM_DSP_LAB = 2,
    RTM_LUTRAM_LAB = 3,
    RTM_DDIO_LAB = 4,
    RTM_UNKNOWN_LAB = 6,
};
constexpr int RTM_NUM_LAB_TYPES = 5; // the lab types with a map: 0 .. 4

// "FF_LAB" ... "DDIO_LAB", "UNKNOWN_LAB"; any other value is an internal error.
const char *rtm_lab_type_to_string(int lab_type);
// The lab type of a register or block atom (registers 0, RAM 1, DSP 2, LUT RAM 3, DDIO 4); every
// kind is 0 with RTM_CLOCK_MAP_SINGLE_LAB_TYPE. Other atoms are an internal error.
int rtm_get_atom_lab_type(const CDB_ATOM_NODE *atom);

// ---------------------------------------------------------------- clock-network helpers
// Element enum of the sector clock multiplexer, resolved from the device symbol "SCLKMUX_RE" at load.
DEV_ELEMENT_ENUM rtm_sclkmux_re_enum();
// The gid's element enum; a sector clock multiplexer takes the kind of its clock-network node type
// (buffer 311, row clock 3246, row-clock delay or select 3247, tap-off 310).
DEV_ELEMENT_ENUM rtm_get_clock_element_kind(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db);
// x and y of a gid (a routing gid's route element, else its place element); false when unknown.
bool rtm_get_gid_coords(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, int &x, int &y);
// The gid's name, "<unknown>" for -1.
std::string rtm_gid_to_string(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die);
std::string rtm_re_hop_to_string(TDB_RE_HOP_ID hop, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die);
// The first row-clock tap-off (kind 310) from the leaf towards the clock root; -1 when none.
DEV_GLOBAL_ID rtm_find_rowclk_tapoff_gid(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die,
                                         const CLK::BLOCK_DB *block_db);

// The first fan-in gid of a routing element that is no row-clock delay or select element (3247);
// -1 when none.
DEV_GLOBAL_ID rtm_get_first_clock_fanin_gid(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db);
// The sector clock buffer (311) that feeds a row-clock tap-off (directly, or through a sector clock
// multiplexer and a row clock or clock inverter). Internal errors when the structure differs.
DEV_GLOBAL_ID rtm_find_sclk_gid(DEV_GLOBAL_ID tapoff_gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db);
// The clock block of a row-clock tap-off (internal errors without node id or block id).
int rtm_get_tapoff_block_id(DEV_GLOBAL_ID tapoff_gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db);
// |x(tap-off) - x(sector clock buffer)|.
int rtm_get_tapoff_offset(DEV_GLOBAL_ID tapoff_gid, DEV_GLOBAL_ID sclk_gid, const DYGR_DIE_INFO *die);
// The index of the tap-off vector entry that serves base_offset: an offset past the vector takes
// the last entry; an unset entry is an internal error when the vectors were filled
// ("rtm_clock_map_fill_in_vec"), else the nearest set entry (higher offset first at each distance).
int rtm_find_tapoff_vec_entry(int base_offset, const std::vector<int32_t> &re_hop_vec);
// The same with the vectors' fill state given.
int rtm_find_tapoff_vec_entry(int base_offset, const std::vector<int32_t> &re_hop_vec, bool vectors_filled);
// INI "rtm_clock_map_check_all_valid_gids" (default off), read at first use.
bool rtm_clock_map_check_all_valid_gids_ini();
// The topmost spine tap (318) of the first run of spine taps above the leaf; -1 when the walk
// meets a LEIM (281), leaves the run, or reaches the root without one.
DEV_GLOBAL_ID rtm_find_spine_tap_re(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die,
                                    const CLK::BLOCK_DB *block_db);
// The root hop above a hop.
TDB_RE_HOP_ID rtm_get_re_hop_root(TDB_RE_HOP_ID hop, const TDB_RE_HOP_MANAGER &hops);

// A spine tap as the clock-network block database names it: (block id, node direction).
struct RTM_SPINE_TAP_MUX
{
    int32_t m_block_id = -1;
    int32_t m_direction = 4; // CLK_DIRECTION_NONE
    bool is_valid() const { return m_block_id != -1 && m_direction != 4; }
    bool operator==(const RTM_SPINE_TAP_MUX &) const = default;
};
struct RTM_SPINE_TAP_MUX_OPS
{
    uint32_t hash(const RTM_SPINE_TAP_MUX &k) const
    {
        return static_cast<uint32_t>(k.m_direction) + 7u * static_cast<uint32_t>(k.m_block_id);
    }
    bool equal(const RTM_SPINE_TAP_MUX &a, const RTM_SPINE_TAP_MUX &b) const { return a == b; }
};
// (block id, direction) of a gid's clock node; (-1, 4) when it has no node, block or direction.
RTM_SPINE_TAP_MUX rtm_get_spine_tap_mux(DEV_GLOBAL_ID gid, const CLK::BLOCK_DB *block_db);

// Routing-delay corners: one per timing model of the corner manager, in model order; empty when
// RTM_ENABLE_CLOCK_MAP_DELAYS is off or any model has no data ("WARNING: No DSPF data for model %s").
std::vector<const DSPF_DELAY_CORNER *> rtm_get_dspf_delay_corners(const RTM_CORNER_MGR *corner_mgr);
// Per-corner clock delays of a clock leaf: from the first row-clock tap-off above the leaf to the
// element it drives towards the leaf. found is false when there is no tap-off or any value is
// invalid (soft checks as the map reports them).
void rtm_get_re_hop_dspf_delays(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die,
                                const CLK::BLOCK_DB *block_db, const std::vector<const DSPF_DELAY_CORNER *> &corners,
                                bool use_dspf_delays, MC_MICRO_DELAYS &delays, bool &found);
// Per-corner clock delays of a routing-register gid: over its first clock multiplexer back to the
// first row-clock tap-off.
void rtm_get_gid_dspf_delays(DEV_GLOBAL_ID gid, const HIPI::UTIL &hipi_util, const DYGR_DIE_INFO *die,
                             const CLK::BLOCK_DB *block_db, const std::vector<const DSPF_DELAY_CORNER *> &corners,
                             bool use_dspf_delays, MC_MICRO_DELAYS &delays, bool &found);

// ---------------------------------------------------------------- regular map records
// A clock source in the regular map: atom id, port type and literal index of its output term.
struct RTM_CLOCK_OTERM_ID
{
    uint32_t m_atom_id = 0;
    uint32_t m_port_type = 0;
    uint16_t m_literal_index = 0;
    static RTM_CLOCK_OTERM_ID of(const CDB_ATOM_OTERM *oterm);
    bool operator==(const RTM_CLOCK_OTERM_ID &) const = default;
};
struct RTM_CLOCK_OTERM_ID_OPS
{
    uint32_t hash(const RTM_CLOCK_OTERM_ID &k) const { return k.m_atom_id ^ k.m_port_type ^ k.m_literal_index; }
    bool equal(const RTM_CLOCK_OTERM_ID &a, const RTM_CLOCK_OTERM_ID &b) const { return a == b; }
};

struct COORDS
{
    int x = 0;
    int y = 0;
    COORDS() = default;
    COORDS(int x_, int y_) : x(x_), y(y_) {}
};

// Clock leaves over a rectangle of coordinates (inclusive bounds; a new grid is empty with min 1
// and max 0). A cell holds a leaf hop id, -1 when it has no clock data yet. Cells set through
// set_clock_data_if_invalid are queued, and fill_by_nearest spreads their leaves breadth-first.
class RTM_CLOCK_DATA_GRID
{
public:
    static constexpr int32_t INVALID = -1;

    bool is_empty() const { return m_min_x > m_max_x; }
    int get_min_x() const { return m_min_x; }
    int get_max_x() const { return m_max_x; }
    int get_min_y() const { return m_min_y; }
    int get_max_y() const { return m_max_y; }
    // Sets the bounds; every cell becomes invalid and the queue empty.
    void set_bounds(int min_x, int max_x, int min_y, int max_y);
    bool in_bounds(COORDS c) const { return c.x >= m_min_x && c.x <= m_max_x && c.y >= m_min_y && c.y <= m_max_y; }
    // The cell's leaf; outside the bounds is an internal error.
    int32_t get_nearest_clock_data(COORDS c) const { return m_cells[index_of(c)]; }
    // Sets an invalid cell and queues it; a valid cell keeps its first leaf. True when it was set.
    bool set_clock_data_if_invalid(COORDS c, int32_t leaf);
    size_t queue_size() const { return m_bfs_queue.size(); }
    // Breadth-first fill of every invalid cell from the queued ones (neighbours in the order
    // y-1, y+1, x-1, x+1); the queue must not be empty, and every cell is valid afterwards.
    void fill_by_nearest();

private:
    size_t index_of(COORDS c) const;
    int m_min_x = 1, m_max_x = 0, m_min_y = 1, m_max_y = 0;
    std::vector<int32_t> m_cells;
    // Queued cells: their coordinates and their index in m_cells.
    std::deque<std::pair<COORDS, size_t>> m_bfs_queue;
};

// The clock map's per-corner delay table: one vector of entries per timing corner, an entry being
// four signed 16-bit delays in ps; a delay id indexes one entry in every corner. Filled by the
// chip-generation build.
class RTM_CLOCK_DELAY_TABLE
{
public:
    struct ENTRY
    {
        int16_t d[4] = {0, 0, 0, 0};
    };
    // One empty vector per corner (MC_MICRO_DELAYS::s_num_corners, which must be above 0).
    RTM_CLOCK_DELAY_TABLE();
    using DELAY_ID = int32_t;
    size_t get_num_corners() const { return m_per_corner.size(); }
    size_t size() const { return m_per_corner.empty() ? 0 : m_per_corner.front().size(); }
    void clear()
    {
        for (auto &v : m_per_corner)
            v.clear();
    }
    // Appends one zero entry to every corner's vector; its index is the new delay id.
    DELAY_ID add_delay_id();
    // Each corner's record, saturated to the signed 16-bit range.
    void set_delays(DELAY_ID id, const MC_MICRO_DELAYS &delays);
    // The id's entry of every corner (the id must be one add_delay_id gave).
    void get_delays(DELAY_ID id, MC_MICRO_DELAYS &delays) const;
    void shrink_to_fit();

private:
    std::vector<std::vector<ENTRY>> m_per_corner;
};

class RTM_CLOCK_MAP;
using RTM_XY_KEY = std::pair<int32_t, int32_t>;
using RTM_XY_GID_MAP = ZTL_HASH_LITE<RTM_XY_KEY, DEV_GLOBAL_ID>;

// ---------------------------------------------------------------- the clock tree of a source
// What the placed registers of one clock source tell about its clock network: per row-clock
// tap-off block a vector of leaves indexed by the tap-off's offset from its sector clock buffer,
// per spine tap the leaf below it, per leaf its spine tap (cross-sector check), and the per-slot
// cache of look-up answers. Owned by the clock map.
class RTM_CLOCK_TREE
{
public:
    using TAPOFF_VECS = ZTL_HASH_LITE<int32_t, std::vector<int32_t>>;
    using SPINE_TAP_MAP = ZTL_HASH_LITE<RTM_SPINE_TAP_MUX, int32_t, RTM_SPINE_TAP_MUX_OPS>;

    RTM_CLOCK_TREE(const CDB_ATOM_OTERM *clock_oterm, const RTM_XY_GID_MAP &xy_tapoff_map, const RTM_CLOCK_MAP &map);
    ~RTM_CLOCK_TREE();
    RTM_CLOCK_TREE(const RTM_CLOCK_TREE &) = delete;
    RTM_CLOCK_TREE &operator=(const RTM_CLOCK_TREE &) = delete;

    // Build steps.
    void set_default_leaf(int32_t leaf)
    {
        m_default_leaf = leaf;
        forget_walked_leaves();
    }
    void add_spine_tap_re(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops);
    void fill_in_leaf(const TDB_NODE *reg_node, const TDB_NODE *clock_node, TDB_RE_HOP_ID leaf,
                      const TDB_RE_HOP_MANAGER &hops);
    void add_clock_leaf(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops);
    void fill_in_from_root(TDB_RE_HOP_ID hop, TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops);
    void fill_in_tapoff_vec(DEV_GLOBAL_ID tapoff_gid);
    void clear_re_hop_to_leaf_map() { m_re_hop_to_leaf_map.clear(); }
    // Drops the tap-off vectors, the spine-tap map and the hop-to-leaf map (after pre-caching).
    void release_maps();

    // Look-ups.
    // The cached answer with RTM_CLOCK_MAP_PRE_CACHE (a miss is a soft check and the default
    // leaf), else the walk from the slot's row-clock tap-off towards the clock source.
    int32_t get_clock_leaf(const RTM_HIPI_SLOT &slot, bool update);
    int32_t find_clock_leaf_uncached(const RTM_HIPI_SLOT &slot, bool update);
    // Drops the leaves remembered by location; every build step calls it.
    void forget_walked_leaves();
    void cache_clock_leaf(const RTM_HIPI_SLOT &slot, bool update);

    const CDB_ATOM_OTERM *get_clock_oterm() const { return m_clock_oterm; }
    const TAPOFF_VECS &get_tapoff_vecs() const { return m_tapoff_vecs; }
    const SPINE_TAP_MAP &get_spine_tap_map() const { return m_spine_tap_map; }
    const ZTL_HASH_LITE<int32_t, int32_t> &get_re_hop_to_leaf_map() const { return m_re_hop_to_leaf_map; }
    // The spine-tap gid recorded for a leaf, -1 when none.
    DEV_GLOBAL_ID get_leaf_spine_tap(TDB_RE_HOP_ID leaf) const;
    size_t get_num_leaf_spine_taps() const { return m_leaf_to_spine_tap_map.size(); }
    int32_t get_default_leaf() const { return m_default_leaf; }
    bool cache_is_hash() const { return m_cache_is_hash; }
    size_t get_hash_cache_size() const { return m_leaf_clock_re_hop_id_from_slot_hash_cache.size(); }
    size_t get_vec_cache_size() const { return m_leaf_clock_re_hop_id_from_slot_vec_cache.size(); }
    int get_lab_hipi_z() const { return m_lab_hipi_z; }

private:
    // Holds the tree's lock while look-ups may update it in a multi-threaded run.
    class LOCK_IF
    {
    public:
        LOCK_IF(const RTM_CLOCK_TREE &tree, bool take);
        ~LOCK_IF();
        LOCK_IF(const LOCK_IF &) = delete;
        LOCK_IF &operator=(const LOCK_IF &) = delete;

    private:
        CRITICAL_SECTION *m_cs = nullptr;
    };
    std::string leaf_text(TDB_RE_HOP_ID hop) const;
    bool updates_locked() const;
    // The walk from the slot's location (which may be illegal) to its leaf.
    int32_t walk_to_clock_leaf(const RTM_HIPI_SLOT &slot, DEV_GLOBAL_ID location, bool record);

    TAPOFF_VECS m_tapoff_vecs;
    SPINE_TAP_MAP m_spine_tap_map;
    ZTL_HASH_LITE<int32_t, int32_t> m_re_hop_to_leaf_map;
    ZTL_HASH_LITE<int32_t, int32_t> m_leaf_clock_re_hop_id_from_slot_hash_cache;
    std::vector<int32_t> m_leaf_clock_re_hop_id_from_slot_vec_cache;
    bool m_cache_is_hash = true;
    int32_t m_default_leaf = -1;
    // Leaves already walked to, by the slot's location (shifted left by one) and whether a free
    // register may fall back to its LAB's register (the low bit). A walk that records nothing
    // depends on nothing else until the tree is built again, and the timing analysis asks for the
    // same sites many times over, from many threads.
    struct LOCATION_HASH
    {
        // Gids pack their fields into bit ranges: mix them all into the low bits the buckets use.
        size_t operator()(uint64_t key) const
        {
            key ^= key >> 33;
            key *= 0xff51afd7ed558ccdull;
            key ^= key >> 33;
            return static_cast<size_t>(key);
        }
    };
    tbb::concurrent_unordered_map<uint64_t, int32_t, LOCATION_HASH> m_leaf_by_location;
    const CDB_ATOM_OTERM *m_clock_oterm;
    mutable CRITICAL_SECTION m_lock;
    const RTM_XY_GID_MAP &m_xy_tapoff_map_ref;
    OPEN_ADDRESS_INT_MAP<int32_t> m_leaf_to_spine_tap_map;
    const RTM_CLOCK_MAP &m_map;
    const DYGR_DIE_INFO *m_die_info;
    std::shared_ptr<CLK::BLOCK_DB> m_block_db;
    std::unique_ptr<HIPI::UTIL> m_hipi_util;
    int m_lab_hipi_z = -1;
};

// ---------------------------------------------------------------- the clock map
class RTM_CLOCK_MAP
{
public:
    using GRID_MAP = ZTL_HASH_LITE<RTM_CLOCK_OTERM_ID, RTM_CLOCK_DATA_GRID, RTM_CLOCK_OTERM_ID_OPS>;

    // The map over the run's host timing netlist and slot manager; tdb_mgr (the host timing-netlist
    // manager) may be null until it exists. Reads RTM_ENABLE_PX7_CLOCK_MAP and
    // RTM_CLOCK_MAP_USE_ROWCLK_TAPOFF_MAP now. MC_MICRO_DELAYS::s_num_corners must be set.
    RTM_CLOCK_MAP(TDB_NETLIST *tdb_netlist, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const RTM_CORNER_MGR *corner_mgr,
                  const CDB_ATOM_NETLIST *atom_netlist, const RTM_TDB_NETLIST_MGR *tdb_mgr = nullptr);
    ~RTM_CLOCK_MAP();
    RTM_CLOCK_MAP(const RTM_CLOCK_MAP &) = delete;
    RTM_CLOCK_MAP &operator=(const RTM_CLOCK_MAP &) = delete;

    void set_tdb_netlist_mgr(const RTM_TDB_NETLIST_MGR *mgr) { m_tdb_netlist_mgr = mgr; }
    // The host netlist the map reads; a rebuild of the host netlist replaces it before build().
    void set_tdb_netlist(TDB_NETLIST *tdb_netlist) { m_tdb_netlist = tdb_netlist; }

    // Fills the map once the host timing netlist holds its routing elements (once per run).
    void build();

    // Clock sources per clock id of the timing analysis.
    void add_clock_id_oterm(int clock_id, const CDB_ATOM_OTERM *oterm);
    void reset_clock_id_to_oterm_vec();
    void dump_clock_id_to_oterm_map(const TDB_NETLIST *tdb_netlist) const;
    const std::vector<std::vector<const CDB_ATOM_OTERM *>> &get_clock_id_to_oterm_vec() const
    {
        return m_clock_id_to_oterm_vec;
    }

    // The regular map's grids of a lab type (0 .. 4), and one grid (null when absent).
    const GRID_MAP &get_clock_oterm_map(int lab_type) const;
    const RTM_CLOCK_DATA_GRID *find_clock_data_grid(int lab_type, const RTM_CLOCK_OTERM_ID &id) const;

    // ---- chip-generation map
    // Owned trees (deleted by clear_clock_trees and the destructor).
    using TREE_MAP = ZTL_HASH_LITE<const CDB_ATOM_OTERM *, RTM_CLOCK_TREE *>;
    const TREE_MAP &get_clock_trees() const { return m_clock_trees; }
    const RTM_CLOCK_TREE *find_clock_tree(const CDB_ATOM_OTERM *oterm) const;
    const RTM_XY_GID_MAP &get_xy_tapoff_map() const { return m_xy_tapoff_map; }
    // Registers at (x, y) take their clock through this tap-off (the first register's wins).
    void add_xy_tapoff(const TDB_NODE *reg_node, const CDB_ATOM_NODE *atom, TDB_RE_HOP_ID leaf);
    // Delay ids of the build: per clock leaf, per routing-register gid, per register coordinates.
    const ZTL_HASH_LITE<int32_t, int32_t> &get_re_hop_delay_ids() const { return m_re_hop_delay_ids; }
    const ZTL_HASH_LITE<DEV_GLOBAL_ID, int32_t> &get_gid_delay_ids() const { return m_gid_clock_leaf_re_delays_map; }
    const ZTL_HASH_LITE<RTM_XY_KEY, int32_t> &get_xy_delay_ids() const { return m_xy_delay_ids; }
    const std::vector<const DSPF_DELAY_CORNER *> &get_dspf_corners() const { return m_dspf_corners; }
    // Writes "re_forest.dot" (the clock routes of the retimable registers, as Graphviz edges) and
    // "re_hop.dump" (every RE hop) in the current directory; with INI
    // "rtm_clock_map_check_all_valid_gids" it runs the clock-structure check instead.
    void dump_re_clock_trees() const;
    // Checks the clock structure above every slot and tap-off gid of the device; the number of
    // failures (debug lines as it goes, then a summary).
    int check_all_valid_gids() const;

    // ---- look-ups (both variants); clock source terms are resolved through hierarchy boxes
    // The slot's clock leaf from that clock source, -1 when unknown (misses are reported).
    int32_t get_clock_leaf_re_hop(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot) const;
    // The clock delay (ps) at the slot's leaf in a corner: the earliest early or latest late value
    // of the route from the clock root (undefined values passed over); 0x80000001 when there is none.
    int32_t get_clock_delay(const TDB_NETLIST *tdb_netlist, const CDB_ATOM_OTERM *clock_oterm,
                            const RTM_HIPI_SLOT &slot, bool early, const TDB_CORNER *corner) const;
    // The stored per-corner clock delays of a slot's location or of a leaf; all zero and found
    // false when there are none.
    void get_slot_clock_micro_delays(const RTM_HIPI_SLOT &slot, MC_MICRO_DELAYS &delays, bool &found) const;
    void get_clock_leaf_micro_delays(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops, MC_MICRO_DELAYS &delays,
                                     bool &found) const;
    int32_t get_slot_delay_id(const RTM_HIPI_SLOT &slot) const;
    // The spine tap on the slot's clock path (walked, and as recorded by the tree), -1 when none.
    DEV_GLOBAL_ID get_spine_tap_re(const TDB_NETLIST *tdb_netlist, const CDB_ATOM_OTERM *clock_oterm,
                                   const RTM_HIPI_SLOT &slot) const;
    DEV_GLOBAL_ID get_cached_spine_tap_re(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot) const;
    int32_t get_regular_clock_leaf(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot, bool report) const;
    int32_t get_px7_clock_leaf(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot) const;
    // Caches, per dual-graph slot, its delay id and its leaf in the trees of the clocks of its
    // clock transfers; then releases the structural maps.
    void pre_cache_slot_maps(const RTM_DUAL_GRAPH &dual_graph, const RTM_CONSTRAINT_GRAPH &constraint_graph,
                             const RTM_DOMAIN_MGR &domain_mgr);
    void release_tree_maps();
    const std::vector<int32_t> &get_slot_delay_ids() const { return m_slot_delay_ids; }

    // Whether the run is multi-threaded now (trees lock their updates then); set by the flow.
    void set_multi_threaded(bool on) { m_multi_threaded = on; }
    bool is_multi_threaded() const { return m_multi_threaded; }
    const RTM_HIPI_SLOT_MGR *get_hipi_slot_mgr() const { return m_hipi_slot_mgr; }
    const RTM_TDB_NETLIST_MGR *get_tdb_netlist_mgr() const { return m_tdb_netlist_mgr; }
    TDB_NETLIST *get_tdb_netlist() const { return m_tdb_netlist; }

    bool is_px7_map() const { return m_is_px7_map; }
    bool uses_rowclk_tapoff_map() const { return m_use_rowclk_tapoff_map; }
    bool uses_dspf_delays() const { return m_use_dspf_delays; }
    const HIPI::UTIL *get_hipi_util() const { return m_hipi_util.get(); }
    const DYGR_DIE_INFO *get_die_info() const { return m_die_info; }
    const CLK::BLOCK_DB *get_block_db() const { return m_block_db.get(); }
    const RTM_CLOCK_DELAY_TABLE &get_delay_table() const { return m_mc_micro_delays; }

private:
    void initialize_regular_map();
    void fill_in_regular_maps();
    void initialize_maps_px7();
    bool debug_on() const;
    RTM_CLOCK_DELAY_TABLE::DELAY_ID store_delays(const MC_MICRO_DELAYS &delays);
    void clear_clock_trees();
    std::string slot_text(const RTM_HIPI_SLOT &slot) const;

    GRID_MAP m_clock_oterm_maps[RTM_NUM_LAB_TYPES];
    std::vector<std::vector<const CDB_ATOM_OTERM *>> m_clock_id_to_oterm_vec;
    RTM_XY_GID_MAP m_xy_tapoff_map;
    TREE_MAP m_clock_trees;
    ZTL_HASH_LITE<int32_t, int32_t> m_re_hop_delay_ids;
    ZTL_HASH_LITE<DEV_GLOBAL_ID, int32_t> m_gid_clock_leaf_re_delays_map;
    ZTL_HASH_LITE<RTM_XY_KEY, int32_t> m_xy_delay_ids;
    RTM_CLOCK_DELAY_TABLE m_mc_micro_delays;
    std::vector<int32_t> m_slot_delay_ids;
    std::vector<const DSPF_DELAY_CORNER *> m_dspf_corners;
    bool m_multi_threaded = false;
    TDB_NETLIST *m_tdb_netlist;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    const RTM_CORNER_MGR *m_corner_mgr;
    const CDB_ATOM_NETLIST *m_atom_netlist;
    const RTM_TDB_NETLIST_MGR *m_tdb_netlist_mgr;
    std::unique_ptr<HIPI::UTIL> m_hipi_util;
    DYGR_DIE_INFO *m_die_info = nullptr;
    std::shared_ptr<CLK::BLOCK_DB> m_block_db;
    bool m_use_dspf_delays = false;
    bool m_use_rowclk_tapoff_map = true;
    bool m_is_px7_map = true;
};
