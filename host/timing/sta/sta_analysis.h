// Inner types of the static timing analysis: launch and capture tags per node, path groups and
// the analysis of one netlist over a set of corners. Only host/timing/sta includes this header.
//
// The analysis keeps, per node and corner, one arrival tag per launch key (launch clock, its edge,
// and the set of node-based exceptions the start point belongs to) and one required tag per
// capture key (capture clock, edge, node-based exceptions of the end point). Arrival tags hold
// the latest and earliest arrival of a rising and of a falling transition relative to the launch
// edge; required tags the setup and hold required times relative to the capture edge. A pair of
// launch and capture key maps to a path group, which fixes the clock relationship (multicycles,
// uncertainty, false paths). The slack of a group through a node is then the requirement plus the
// required time minus the arrival time; it equals the worst slack over all paths of that group
// through the node, since the latest arrival and the earliest required time are independent.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdc/tdc_constraints.h"

// Times of the tags are picoseconds in 32 bits (about +-2.1 ms, far beyond any path of a design);
// the two ends of the range mark a transition without an arrival or a requirement, and every sum
// saturates short of them (`sta_time`).
constexpr int32_t STA_NONE_MAX = std::numeric_limits<int32_t>::min(); // no latest arrival
constexpr int32_t STA_NONE_MIN = std::numeric_limits<int32_t>::max(); // no earliest arrival

// A time of a tag from a wider sum: saturated to the range between the two "none" marks.
constexpr int32_t sta_time(int64_t t)
{
    return static_cast<int32_t>(std::clamp<int64_t>(t, int64_t(STA_NONE_MAX) + 1, int64_t(STA_NONE_MIN) - 1));
}

struct STA_LAUNCH_KEY
{
    int clock;
    bool inverted;
    int sig; // node-based exception set of the start point
    bool operator<(const STA_LAUNCH_KEY &o) const
    {
        return std::tie(clock, inverted, sig) < std::tie(o.clock, o.inverted, o.sig);
    }
    bool operator==(const STA_LAUNCH_KEY &) const = default;
};
using STA_CAPTURE_KEY = STA_LAUNCH_KEY;

struct STA_ARRIVAL
{
    int32_t key;
    int32_t max[2]; // rise, fall (STA_NONE_MAX: none)
    int32_t min[2]; // (STA_NONE_MIN: none)
    bool operator==(const STA_ARRIVAL &) const = default;
};

struct STA_REQUIRED
{
    int32_t key;
    int32_t setup[2]; // earliest required time of the latest arrival (STA_NONE_MIN: none)
    int32_t hold[2];  // latest required time of the earliest arrival (STA_NONE_MAX: none)
    bool operator==(const STA_REQUIRED &) const = default;
};
static_assert(sizeof(STA_ARRIVAL) == 20 && sizeof(STA_REQUIRED) == 20, "a tag is five 32-bit words");

struct STA_PATH_GROUP
{
    int src_clock, dst_clock;
    bool src_inverted, dst_inverted;
    int32_t setup_req, hold_req; // latch minus launch, exceptions applied, no uncertainty
    int32_t setup_unc, hold_unc;
    bool false_setup, false_hold;
    bool li_setup, li_hold; // a latency-insensitive false path applies
    bool multicycle;
    bool clk_to_clk; // an exception named the clocks
    bool operator==(const STA_PATH_GROUP &) const = default;
};

// A clock reaching a register's clock pin.
struct STA_REG_CLOCK
{
    int32_t clock;
    bool inverted;
    int32_t ins_max, ins_min; // insertion delays (tag times)
    bool operator==(const STA_REG_CLOCK &) const = default;
};

// The tags of every node in one flat array, the node's run of them between two offsets (node id
// order): a few bytes per node where a vector per node cost 24 bytes and an allocation of its own.
template <typename T> class STA_NODE_TAGS
{
public:
    size_t size() const { return m_off.empty() ? 0 : m_off.size() - 1; }
    std::span<const T> operator[](size_t v) const { return {m_data.data() + m_off[v], m_off[v + 1] - m_off[v]}; }
    // Node v's tags, none for a node beyond those held (one added since they were taken).
    std::span<const T> tags_or_none(size_t v) const { return v < size() ? (*this)[v] : std::span<const T>(); }
    // Whether node v holds exactly the tags given.
    bool holds(size_t v, std::span<const T> tags) const
    {
        const std::span<const T> own = tags_or_none(v);
        return std::equal(own.begin(), own.end(), tags.begin(), tags.end());
    }
    size_t tag_count() const { return m_data.size(); }
    size_t bytes() const { return m_off.capacity() * sizeof(uint32_t) + m_data.capacity() * sizeof(T); }
    bool operator==(const STA_NODE_TAGS &) const = default;
    // Takes the tags of n nodes, tags_of(v) giving node v's (a span). False when they do not fit
    // 32-bit offsets.
    template <typename GET> bool assign(size_t n, GET &&tags_of)
    {
        m_off.assign(n + 1, 0);
        uint64_t total = 0;
        for (size_t v = 0; v < n; ++v) {
            m_off[v] = static_cast<uint32_t>(total);
            total += tags_of(v).size();
            if (total > UINT32_MAX)
                return false;
        }
        m_off[n] = static_cast<uint32_t>(total);
        m_data.clear();
        m_data.reserve(total);
        for (size_t v = 0; v < n; ++v) {
            std::span<const T> t = tags_of(v);
            m_data.insert(m_data.end(), t.begin(), t.end());
        }
        return true;
    }
    // Takes offsets (n + 1, the last the number of tags) and tags made elsewhere, as assign would
    // have made them.
    void adopt(std::vector<uint32_t> &&off, std::vector<T> &&data)
    {
        m_off = std::move(off);
        m_data = std::move(data);
    }

private:
    std::vector<uint32_t> m_off;
    std::vector<T> m_data;
};

// Node tags of one corner. Keepers (registers, latches, ports) have two sides: the out side holds
// the paths they launch, the in side the paths they capture.
struct STA_CORNER_RESULT
{
    int corner_index = -1;
    const TDB_CORNER *corner = nullptr; // the corner analysed (a corner erased keeps its object)
    STA_NODE_TAGS<STA_ARRIVAL> arr_out, arr_in;
    STA_NODE_TAGS<STA_REQUIRED> req_out, req_in;
    STA_NODE_TAGS<STA_REG_CLOCK> reg_clocks; // per node (registers and latches)
    std::vector<uint8_t> in_clock_network;
};

// A recovery and a removal check of an asynchronous control (a register's clear or preset): the
// arrivals of one launch key at the control pin against one capture key of the register, in one
// corner. Slacks in ps; STA_ILLEGAL_SLACK where the check does not apply (no transition pairs up,
// or a false path for it). The checks are reported apart from setup and hold, whose tags and
// path groups they leave untouched.
struct STA_ASYNC_CHECK
{
    TDB_NODE_ID_TYPE reg = 0, pin = 0;
    int corner = -1;
    int src_clock = -1, dst_clock = -1;
    int64_t recovery = 0, removal = 0;
    bool operator==(const STA_ASYNC_CHECK &) const = default;
};

// Limits of one analysis: clocks reaching registers (summed over the registers) and pairs of
// launch and capture clocks (with their exception sets) that meet at end points. Beyond them the
// analysis fails with an error instead of running out of memory.
inline constexpr size_t STA_MAX_REGISTER_CLOCKS = 20000000;
inline constexpr size_t STA_MAX_CLOCK_PAIRS = 4000000;

// Reports a launch and capture key pair without a path group (an internal error).
[[noreturn]] void sta_missing_path_group(int lkey, int ckey);

// The nodes of each name the constraints use, in node order: by full name (the node's own name,
// "INAME~NAME" for a buried node, "tdb_node:ID" for a node without a name) and, for the names of
// cell objects, by instance name. A node's names are set when it is made and never change, so an
// analysis from a base under the same constraints takes the base's index and looks again only at
// the nodes edited since (`sta_incremental_name_index`: on by default; off walks every node as
// an analysis from nothing does; verify does both and stops with an internal error on a
// difference).
struct STA_NAME_INDEX
{
    std::unordered_map<std::string, std::vector<TDB_NODE_ID_TYPE>> by_name, by_iname;
    bool operator==(const STA_NAME_INDEX &) const = default;
};

class STA_ANALYSIS_RESULT
{
public:
    const TDB_NETLIST *netlist = nullptr;
    uint64_t netlist_serial = 0;
    uint64_t netlist_stamp = 0;
    uint64_t constraints_version = 0;
    std::vector<STA_LAUNCH_KEY> launch_keys;
    std::vector<STA_CAPTURE_KEY> capture_keys;
    std::vector<STA_PATH_GROUP> groups;
    // Per launch key, the capture keys it meets at some end point with their path group, sorted by
    // capture key. Only pairs that meet are kept: many clocks cost memory for the pairs in use.
    std::vector<std::vector<std::pair<int, int>>> pair_groups;
    std::vector<STA_CORNER_RESULT> corners; // by corner index (entries with corner_index -1 absent)
    std::vector<uint8_t> is_clock_source;    // per node
    std::map<TDB_NODE_ID_TYPE, std::vector<int>> source_clocks; // per clock source node: clocks created on it
    std::vector<TDB_NODE_ID_TYPE> order; // levelised node order (keepers first)
    std::shared_ptr<const STA_NAME_INDEX> name_index; // of the constraints' names
    // What a keeper's own tags come from besides its clocks' insertion delays and its micro delays:
    // per register the launch and capture keys of its clocks, and the I/O delays as (node, 1 for an
    // input delay, key, max, min) in node order. An analysis from a base computes a keeper's own
    // tags again only where these, its clocks or the keeper itself changed.
    STA_NODE_TAGS<int32_t> reg_launch_keys, reg_capture_keys;
    std::vector<std::array<int64_t, 5>> io_tags;
    // The clocks created on a node (empty for a node that is no clock source).
    const std::vector<int> &clocks_of_source(TDB_NODE_ID_TYPE id) const
    {
        static const std::vector<int> none;
        auto it = source_clocks.find(id);
        return it == source_clocks.end() ? none : it->second;
    }
    int num_unconstrained_start = 0, num_unconstrained_end = 0;
    std::vector<STA_ASYNC_CHECK> async_checks; // in corner, register and pin order
    // How the tags came about: the corners whose tags were brought up to date from an earlier
    // analysis, and the node passes that ran in them (not part of the timing itself).
    int incremental_corners = 0;
    size_t incremental_node_passes = 0;

    const STA_CORNER_RESULT *corner(int index) const
    {
        return index >= 0 && index < static_cast<int>(corners.size()) && corners[index].corner_index == index
                   ? &corners[index]
                   : nullptr;
    }
    // The path group of a launch and a capture key that meet at an end point (every pair of an
    // arrival and a required time at one node meets at an end point downstream).
    int group_of(int lkey, int ckey) const
    {
        const auto &v = pair_groups[lkey];
        auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(ckey, INT_MIN));
        if (it == v.end() || it->first != ckey)
            sta_missing_path_group(lkey, ckey);
        return it->second;
    }
};

// An earlier analysis of the same netlist under the same constraints and corners, and every node
// that an edit since then touched (a node whose edges, edge delays or existence changed; sorted,
// without repeats). The nodes' ids must not have been reused for other nodes outside that list.
struct STA_ANALYSIS_BASE
{
    const STA_ANALYSIS_RESULT *prev = nullptr;
    std::span<const int> changed;
};

// Runs the analysis of the netlist under the constraints for the corners given (indices).
// Returns null and sets error on failure (combinational loop, unknown clock source, ...).
// With a base, the levels, clocks, keys and path groups are found as always, and where the launch
// and capture keys are those of the base's analysis, each corner's tags are brought up to date
// from the base's: only nodes that changed, whose fan-in's arrivals or fan-out's required times
// differ from the base's, and the keepers (whose tags come from their clocks and I/O delays) are
// computed again; the result is the same as without a base.
std::shared_ptr<STA_ANALYSIS_RESULT> sta_run_analysis(const TDB_NETLIST &nl, const TDC_CONSTRAINTS &constraints,
                                                      const std::vector<int> &corner_indices, std::string &error,
                                                      const STA_ANALYSIS_BASE *base = nullptr);

// Whether two analyses agree in every key, group, tag, order and clock mark (not in how they came
// about); the first difference in what.
bool sta_same_analysis(const STA_ANALYSIS_RESULT &a, const STA_ANALYSIS_RESULT &b, std::string &what);

// Setup (and hold) requirement of a clock pair without exceptions: latch edge minus launch edge.
void sta_clock_relationship(const TDC_CLOCK &launch, bool launch_fall, const TDC_CLOCK &capture, bool capture_fall,
                            int32_t &setup, int32_t &hold);

// Arrival tag moved through an edge, and required tag moved back through it.
STA_ARRIVAL sta_through_edge(const STA_ARRIVAL &a, const TDB_EDGE &e, const TDB_CORNER *corner);
STA_REQUIRED sta_back_through_edge(const STA_REQUIRED &r, const TDB_EDGE &e, const TDB_CORNER *corner);
// True for an edge that carries data into a keeper's capturing input.
bool sta_is_capture_edge(const TDB_NODE &dst, const TDB_EDGE &e);

// Slack of a pair of tags in ps, STA_ILLEGAL_SLACK when no transition pairs up. Edge delays:
// d = {max rise, min rise, max fall, min fall} of the edge between them (null for a node).
int64_t sta_pair_slack(const STA_PATH_GROUP &g, bool setup, const STA_ARRIVAL &a, const STA_REQUIRED &r,
                       const int64_t *edge_delays, CDB_UNATENESS_ENUM u);
