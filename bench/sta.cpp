// Full static timing analysis time: synthetic netlists of growing size (two clocks, layered
// logic between registers, two corners), the largest benchmark design, imported, fitted and
// annotated from its routes, and the sample design under 1,000 to 100,000 clocks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdc/tdc_constraints.h"

namespace {

// Registers in stages of `width`; between stages, 4 levels of 4-input LUT nodes with random
// fan-in from the previous level. Registers of even stages run on clock a, odd ones on clock b.
void build_synthetic(int registers)
{
    // The fixed seed gives the same netlist for a given size, so timings of separate runs can be
    // compared.
    std::mt19937 rng(12345);
    TDB_NETLIST *nl = TDB_MANAGER::get()->create_tdb_netlist();
    TDB_CORNER *c0 = nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
    TDB_CORNER *c1 = nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(1));
    // Adds one edge with its delays in both corners. A delay of 300 gives 300, 240, 305, 245 in c0
    // and 210, 150, 213, 153 in c1. Multiplying before dividing keeps the integer arithmetic from
    // truncating the factor to zero.
    auto edge = [&](TDB_NODE *s, TDB_NODE *d, uint32_t kind, int delay) {
        TDB_EDGE *e = nl->create_edge_internal(s, d, kind);
        e->set_4_delays(delay, delay * 8 / 10, delay + 5, delay * 8 / 10 + 5, c0);
        e->set_4_delays(delay * 7 / 10, delay * 5 / 10, delay * 7 / 10 + 3, delay * 5 / 10 + 3, c1);
    };
    TDB_NODE *clk[2] = {nl->create_node("clk_a", TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER),
                        nl->create_node("clk_b", TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER)};
    const int width = 256;
    // The count rounds down to whole stages, so 1024 registers give 4. The minimum of two
    // guarantees at least one register-to-register path, because the first stage has no logic in
    // front of it.
    const int stages = std::max(2, registers / width);
    std::vector<TDB_NODE *> prev;
    for (int s = 0; s < stages; ++s) {
        std::vector<TDB_NODE *> regs;
        for (int i = 0; i < width; ++i) {
            TDB_NODE *r = nl->create_node("r" + std::to_string(s) + "_" + std::to_string(i), TDB_NODE_FLAG_REGISTER,
                                          TDB_STA_TYPE_KEEPER);
            // Clock edge delays vary from 300 to 399, so registers of one stage see different
            // clock arrivals.
            edge(clk[s % 2], r, TDB_EDGE_FANIN_TYPE_CLOCK, 300 + static_cast<int>(rng() % 100));
            regs.push_back(r);
        }
        if (!prev.empty()) {
            std::vector<TDB_NODE *> level = prev;
            for (int l = 0; l < 4; ++l) {
                std::vector<TDB_NODE *> next;
                for (int i = 0; i < width; ++i) {
                    TDB_NODE *lut = nl->create_node("l" + std::to_string(s) + "_" + std::to_string(l) + "_" +
                                                        std::to_string(i),
                                                    0, TDB_STA_TYPE_OUTPUT_TERM);
                    // The four sources are drawn independently, so a LUT may get two edges from
                    // the same node, and some nodes of the previous level may drive nothing.
                    for (int k = 0; k < 4; ++k)
                        edge(level[rng() % level.size()], lut, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB,
                             200 + static_cast<int>(rng() % 300));
                    next.push_back(lut);
                }
                level = next;
            }
            // The last level drives the registers one to one. Each stage after the first therefore
            // adds 256 clock edges, 4096 LUT input edges and 256 register data edges.
            for (int i = 0; i < width; ++i)
                edge(level[i], regs[i], TDB_EDGE_FANIN_TYPE_SYNCH, 100);
        }
        prev = regs;
    }
    // Constraints outlive a single benchmark run in this process, so those of an earlier size are
    // cleared before the clocks are created on the new ports.
    tdc_get_constraints().clear();
    // Neighbouring stages use different clocks, so the register paths all cross domains. With
    // periods 5 and 4 the closest launch and capture edges are 1 apart, for example a at 15 and b
    // at 16.
    tdc_get_accessories()->evaluate_tcl_command("create_clock -name a -period 5 [get_ports clk_a]\n"
                                                "create_clock -name b -period 4 [get_ports clk_b]\n");
    sta_get_db_mgr()->get_timer()->reset();
    sta_set_corners_for_analysis({c0->get_timing_model(), c1->get_timing_model()}, {3, 3});
}

void BM_StaSyntheticFullAnalysis(benchmark::State &state)
{
    // Construction stays outside the timed loop, so only the analysis is measured.
    build_synthetic(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!sta_sx2_compute_slack_for_tdc(true, true))
            state.SkipWithError(sta_get_last_error().c_str());
    state.counters["nodes"] = TDB_MANAGER::get()->get_tdb_netlist()->get_num_live_nodes();
    state.counters["edges"] = TDB_MANAGER::get()->get_tdb_netlist()->get_num_live_edges();
    // Complexity is fitted against the edge count, not the register count passed as the argument.
    state.SetComplexityN(TDB_MANAGER::get()->get_tdb_netlist()->get_num_live_edges());
}
BENCHMARK(BM_StaSyntheticFullAnalysis)->RangeMultiplier(4)->Range(1024, 65536)->Unit(benchmark::kMillisecond)->Complexity();

std::filesystem::path benchmarks_dir()
{
    // The environment variable replaces the default path. Neither path is checked here; the caller
    // deals with a missing directory.
    if (const char *env = std::getenv("VEXEL_BENCHMARKS"))
        return env;
    return std::filesystem::path(VEXEL_SOURCE_DIR) / ".." / "shared" / "benchmarks";
}

// A design read, fitted and annotated for both default corners as the analysis's current netlist.
struct FITTED_DESIGN
{
    // The facade is given a raw pointer to the netlist held by this result. Declared first, it is
    // destroyed after the facade, so keep this member order.
    BLIF_READ_RESULT read;
    CMP_FACADE facade;
    bool load(const std::filesystem::path &blif, std::string &error)
    {
        read = blif_read_file(blif.string());
        if (!read.ok()) {
            error = read.error;
            return false;
        }
        facade.set_atom_netlist(read.netlist.get(), read.netlist->get_design_name());
        FIT_RESULT fit;
        if (!fit_design(facade, FIT_FLOW_OPTIONS{}, fit, error))
            return false;
        PTI_DELAY_ANNOTATOR dat(&facade, false);
        auto slow = TDB_TIMING_MODEL::create_default_timing_model(0);
        auto fast = TDB_TIMING_MODEL::create_default_timing_model(1);
        dat.start(PTI_INVOKE_BUILD, false, slow, false);
        dat.start(PTI_INVOKE_LOAD_CORNER, false, fast, false);
        sta_get_db_mgr()->get_timer()->reset();
        sta_set_corners_for_analysis({slow, fast}, {3, 3});
        // Loading leaves no constraints behind, so callers must add their clocks after load()
        // returns, not before.
        tdc_get_constraints().clear();
        return true;
    }
};

void BM_StaLargestDesign(benchmark::State &state)
{
    std::filesystem::path largest;
    std::error_code ec;
    // With the error code overload a missing directory yields an empty range instead of an
    // exception, and the check below then skips the benchmark. Largest means file size in bytes,
    // not node count.
    for (auto &f : std::filesystem::directory_iterator(benchmarks_dir(), ec))
        if (f.path().extension() == ".blif" &&
            (largest.empty() || f.file_size() > std::filesystem::file_size(largest)))
            largest = f.path();
    if (largest.empty()) {
        state.SkipWithError("benchmark designs not found");
        return;
    }
    FITTED_DESIGN d;
    std::string error;
    if (!d.load(largest, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::filesystem::path sdc = largest;
    // The constraints are expected beside the design under the same stem, as x.sdc for x.blif.
    sdc.replace_extension(".sdc");
    if (!sta_read_sdc_file(sdc.string(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        if (!sta_sx2_compute_slack_for_tdc(true, true))
            state.SkipWithError(sta_get_last_error().c_str());
    state.SetLabel(largest.filename().string());
    state.counters["nodes"] = TDB_MANAGER::get()->get_tdb_netlist()->get_num_live_nodes();
    state.counters["edges"] = TDB_MANAGER::get()->get_tdb_netlist()->get_num_live_edges();
}
BENCHMARK(BM_StaLargestDesign)->Unit(benchmark::kMillisecond);

// The sample design under many clocks: CLK and N - 1 virtual clocks, half with an input delay at
// port a, half with an output delay at port y (one tag per clock at a port, a key per clock on
// every node before y). The time grows with the clocks, not with their square.
void BM_StaSampleManyClocks(benchmark::State &state)
{
    FITTED_DESIGN d;
    std::string error;
    if (!d.load(std::filesystem::path(VEXEL_SOURCE_DIR) / "designs" / "sample.blif", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int clocks = static_cast<int>(state.range(0));
    // Only the clock count is inserted by C++; Tcl runs the loop. For 1000 clocks, i runs from 1
    // to 999: 500 odd clocks get an input delay and 499 even ones an output delay, with periods
    // cycling through 2, 3 and 1.
    tdc_get_accessories()->evaluate_tcl_command(
        "create_clock -name CLK -period 1 [get_ports CLK]\n"
        "for {set i 1} {$i < " + std::to_string(clocks) + "} {incr i} {\n"
        "  create_clock -name v$i -period [expr {1 + $i % 3}]\n"
        "  if {$i % 2} { set_input_delay -clock v$i 0.3 [get_ports a] } else {"
        " set_output_delay -clock v$i 0.2 [get_ports y] }\n"
        "}\n");
    for (auto _ : state)
        if (!sta_sx2_compute_slack_for_tdc(true, true))
            state.SkipWithError(sta_get_last_error().c_str());
    // The design is the same for each argument, so the clock count is the size that the complexity
    // fit uses.
    state.SetComplexityN(clocks);
}
BENCHMARK(BM_StaSampleManyClocks)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
