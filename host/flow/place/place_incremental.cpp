// Incremental placement of flip-flops added to a placed design (see place_incremental.h).
#include "host/flow/place/place_incremental.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <unordered_map>

#include "host/device/device/dev_device.h"
#include "host/device/device/dev_shape.h"
#include "host/device/dygr/dygr_die_info.h"

namespace {

// What a LAB holds: the clock net of each clock mux, the logic modules in use, the flip-flop
// positions taken.
struct LAB_USE {
    // -1 marks a free mux; net ids count up from 0, so no real net can be mistaken for it.
    std::array<int, DEV_LAB_NUM_CLOCKS> clock{-1, -1};
    uint32_t modules = 0; // bit a: logic module a holds a cell
    uint64_t taken = 0; // bit z: position z holds a cell
    int num_modules() const { return __builtin_popcount(modules); }
};

// Offsets within a module: with six positions a module, module 3 offers z 19 and 22.
constexpr int FF_OFFSETS[2] = {1, 4}; // flip-flop positions of a logic module, as the placer packs them

} // namespace

// Greedy, in cell order: each flip-flop placed is entered in the working copy and in the LAB use
// at once, so later ones see its position as taken and may be drawn towards it. All writes go to
// the copy until the end, which is what leaves the caller's placement and list untouched on
// failure.
bool fit_place_incremental(const FIT_NETLIST &netlist, const DEV_DEVICE &device, const FIT_PLACE_OPTIONS &options,
                           FIT_PLACEMENT &placement, std::vector<int> &placed, std::string &error)
{
    const DYGR_PLACE_INFO *place = device.get_die_info()->get_place_info();
    const DEV_DEVICE_SHAPE &spec = device.get_shape();
    const auto &cells = netlist.cells();
    if (placement.cells.size() != cells.size()) {
        error = "placement size differs from the netlist";
        return false;
    }
    std::vector<int> todo;
    // Sparse: a LAB without an entry is empty. The map is walked only for sums and counts, so its
    // unspecified order does not reach the result.
    std::unordered_map<long long, LAB_USE> labs; // by block index y * width + x
    auto block = [&](int x, int y) { return static_cast<long long>(y) * spec.width + x; };
    for (size_t c = 0; c < cells.size(); ++c) {
        const FIT_CELL_LOC &loc = placement.cells[c];
        if (loc.site == DEV_ILLEGAL_GLOBAL_ID) {
            if (cells[c].kind != FIT_FF) {
                error = "cell '" + cells[c].name + "' has no site and is no flip-flop";
                return false;
            }
            todo.push_back(static_cast<int>(c));
            continue;
        }
        if (cells[c].kind == FIT_LUTRAM) { // a LUTRAM's LAB takes nothing else
            LAB_USE &lab = labs[block(loc.x, loc.y)];
            // All modules and positions are marked as used, so the search finds nothing free here;
            // the LAB also counts as full in the average fill below.
            lab.modules = (1u << DEV_ALMS_PER_LAB) - 1;
            lab.taken = ~0ull;
            continue;
        }
        if (cells[c].kind != FIT_LUT && cells[c].kind != FIT_FF)
            continue;
        LAB_USE &lab = labs[block(loc.x, loc.y)];
        // One z gives both marks: z 22, at six positions a module, sets module bit 3 and position
        // bit 22.
        lab.modules |= 1u << (loc.z / DEV_POSITIONS_PER_ALM);
        lab.taken |= 1ull << loc.z;
        // The range test guards the array index, as a flip-flop without a clock carries mux -1.
        if (cells[c].kind == FIT_FF && loc.clock_mux >= 0 && loc.clock_mux < DEV_LAB_NUM_CLOCKS)
            lab.clock[loc.clock_mux] = cells[c].input_nets[FIT_FF_CLOCK_INPUT];
    }
    // Nothing to add, so the stored LAB count and wire length stay as the caller had them.
    if (todo.empty())
        return true;
    // The placer's fill: no LAB beyond it while another position is free.
    long long lab_blocks = 0, modules = 0;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            lab_blocks += place->get_block_type(x, y) == DYGR_BLOCK_LAB ? 1 : 0;
    for (const auto &[b, lab] : labs)
        modules += lab.num_modules();
    // Average modules per LAB, rounded up: 25 modules over 10 LABs give (25 + 9) / 10 = 3. The max
    // keeps the divisor at 1 on a device without LABs.
    int cap = static_cast<int>((modules + lab_blocks - 1) / std::max(1LL, lab_blocks));
    cap = std::max(cap, options.max_lab_fill > 0 ? options.max_lab_fill : DEV_SIZED_LAB_FILL);
    cap = std::clamp(cap, 1, DEV_ALMS_PER_LAB);
    // At least one clock per LAB, or a clocked flip-flop could not enter an empty LAB.
    const int lab_clocks = std::clamp(options.lab_clocks, 1, DEV_LAB_NUM_CLOCKS);

    FIT_PLACEMENT out = placement;
    std::vector<int> done;
    for (int c : todo) {
        const FIT_CELL &cell = cells[c];
        const int clk = cell.input_nets[FIT_FF_CLOCK_INPUT];
        // Placed connections: the data input's driver and the output's sinks.
        std::vector<std::pair<int, int>> pins;
        // Reads the working copy, so flip-flops placed earlier in this loop count as well. Cells
        // still without a site and the flip-flop's own feedback have no position to pull towards
        // and are left out.
        auto add_pin = [&](int other) {
            if (other >= 0 && other != c && out.cells[other].site != DEV_ILLEGAL_GLOBAL_ID)
                pins.emplace_back(out.cells[other].x, out.cells[other].y);
        };
        if (const int d = cell.input_nets[FIT_FF_DATA_INPUT]; d >= 0)
            add_pin(netlist.nets()[d].driver_cell);
        // One entry per sink pin: a cell that reads the output on two inputs pulls twice as hard.
        for (int q : cell.output_nets)
            if (q >= 0)
                for (const FIT_SINK &s : netlist.nets()[q].sinks)
                    add_pin(s.cell);
        // Without placed connections the search starts at the middle of the device and every
        // position costs 0, so the tie-breaks alone decide.
        int cx = spec.width / 2, cy = spec.height / 2;
        if (!pins.empty()) {
            long long sx = 0, sy = 0;
            for (const auto &[x, y] : pins) {
                sx += x;
                sy += y;
            }
            cx = static_cast<int>(sx / static_cast<long long>(pins.size()));
            cy = static_cast<int>(sy / static_cast<long long>(pins.size()));
        }
        // Best position: wire length, then a module in use before a new one, then ring order.
        struct BEST {
            long long cost = LLONG_MAX;
            int opens = 1, x = -1, y = -1, z = -1, mux = -1;
        } best;
        int best_ring = -1;
        // The second pass runs only when the whole device offered nothing under the cap; it lets
        // LABs fill to their last module.
        for (int pass = 0; pass < 2 && best.z < 0; ++pass) {
            const int fill = pass == 0 ? cap : DEV_ALMS_PER_LAB;
            auto consider = [&](int x, int y) {
                if (x < 0 || y < 0 || x >= spec.width || y >= spec.height || place->get_block_type(x, y) != DYGR_BLOCK_LAB)
                    return;
                // Looked up with find, so that LABs merely visited get no entry in the map.
                const auto found = labs.find(block(x, y));
                const LAB_USE lab = found == labs.end() ? LAB_USE{} : found->second;
                int mux = -1;
                if (clk < 0) {
                    mux = -1;
                } else {
                    // A mux already on this clock is shared first, and this is allowed whatever
                    // the limit. Otherwise a free mux is taken while fewer than lab_clocks are
                    // used: with muxes {7, free} and a limit of 1, clock 7 gets mux 0 and clock 9
                    // is refused; with a limit of 2, clock 9 gets mux 1.
                    for (int k = 0; k < DEV_LAB_NUM_CLOCKS && mux < 0; ++k)
                        if (lab.clock[k] == clk)
                            mux = k;
                    const int used = static_cast<int>(std::count_if(lab.clock.begin(), lab.clock.end(), [](int k) { return k >= 0; }));
                    for (int k = 0; k < DEV_LAB_NUM_CLOCKS && mux < 0 && used < lab_clocks; ++k)
                        if (lab.clock[k] < 0)
                            mux = k;
                    if (mux < 0)
                        return; // the LAB's clock muxes hold other clocks
                }
                // The cost belongs to the LAB, the same for all its positions: pins at (2,3) and
                // (5,3) cost 2 + 1 = 3 from (4,3).
                long long cost = 0;
                for (const auto &[px, py] : pins)
                    cost += std::abs(px - x) + std::abs(py - y);
                for (int a = 0; a < DEV_ALMS_PER_LAB; ++a)
                    for (int off : FF_OFFSETS) {
                        const int z = a * DEV_POSITIONS_PER_ALM + off;
                        if (lab.taken & (1ull << z))
                            continue;
                        const int opens = (lab.modules & (1u << a)) ? 0 : 1;
                        // The fill limits modules, not flip-flops, so a free position in a module
                        // already in use is accepted even in a LAB at or above the cap.
                        if (opens && lab.num_modules() >= fill)
                            continue;
                        // Strict comparisons keep the first of equal candidates, which makes the
                        // choice depend on the visiting order alone: ring, then row, then lowest
                        // z.
                        if (cost < best.cost || (cost == best.cost && opens < best.opens))
                            best = {cost, opens, x, y, z, mux};
                    }
            };
            // Ring by ring around the centre; three rings past the first that offers a position.
            const int max_r = std::max(spec.width, spec.height);
            // The first hit need not be the cheapest, because the centre is a mean while summed
            // distance is least at a median. With pins at x 0, 0 and 9 on one row the centre is 3,
            // costing 3 + 3 + 6 = 12, yet x 0, three rings out, costs 9.
            for (int rad = 0; rad <= max_r && (best_ring < 0 || rad <= best_ring + 3); ++rad) {
                for (int dy = -rad; dy <= rad; ++dy) {
                    // The top and bottom rows are walked in full, the rows between only at their
                    // two ends, so no block of a ring is visited twice.
                    if (std::abs(dy) == rad) {
                        for (int dx = -rad; dx <= rad; ++dx)
                            consider(cx + dx, cy + dy);
                    } else {
                        consider(cx - rad, cy + dy);
                        if (rad > 0)
                            consider(cx + rad, cy + dy);
                    }
                }
                if (best.z >= 0 && best_ring < 0)
                    best_ring = rad;
            }
        }
        if (best.z < 0) {
            error = "no LAB has a free flip-flop position for '" + cell.name + "'";
            return false;
        }
        FIT_CELL_LOC &loc = out.cells[c];
        loc.x = best.x;
        loc.y = best.y;
        loc.z = best.z;
        loc.site = place->get_gid(DEV_ELEMENT_LAB_FF, best.x, best.y, best.z);
        loc.clock_mux = best.mux;
        // Creates the entry if the LAB was empty. The module, position and mux must be claimed
        // before the next flip-flop is searched, or two could get one position.
        LAB_USE &lab = labs[block(best.x, best.y)];
        lab.modules |= 1u << (best.z / DEV_POSITIONS_PER_ALM);
        lab.taken |= 1ull << best.z;
        if (best.mux >= 0)
            lab.clock[best.mux] = clk;
        done.push_back(c);
    }
    // Counts the LABs holding logic, LUTRAMs included; the new flip-flops may have opened some.
    out.labs_used = static_cast<int>(std::count_if(labs.begin(), labs.end(), [](const auto &kv) { return kv.second.modules != 0; }));
    out.hpwl = fit_placement_hpwl(netlist, out);
    // Commit point: nothing after it can return false.
    placement = std::move(out);
    placed.insert(placed.end(), done.begin(), done.end());
    return true;
}
