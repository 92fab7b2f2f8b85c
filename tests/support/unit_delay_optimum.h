// The benchmarks' reference table unit_delay_optimum.tsv: per design its latch count, its depth in
// LUT levels and the optimum period (in LUT levels) of ABC's optimum-delay retiming under unit delays.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vexel_test {

struct UNIT_DELAY_OPTIMUM
{
    std::string design;
    int latches = 0, levels = 0, period = 0;
};

// Every row of the table in benchmarks; empty when the file cannot be read.
inline std::vector<UNIT_DELAY_OPTIMUM> read_unit_delay_optimum(const std::filesystem::path &benchmarks)
{
    std::vector<UNIT_DELAY_OPTIMUM> rows;
    std::ifstream f(benchmarks / "unit_delay_optimum.tsv");
    std::string line;
    std::getline(f, line); // header
    while (std::getline(f, line)) {
        std::istringstream s(line);
        UNIT_DELAY_OPTIMUM o;
        if (s >> o.design >> o.latches >> o.levels >> o.period)
            rows.push_back(o);
    }
    return rows;
}

// The row of design, none when the table has no such row.
inline std::optional<UNIT_DELAY_OPTIMUM> unit_delay_optimum_of(const std::filesystem::path &benchmarks,
                                                               const std::string &design)
{
    for (const UNIT_DELAY_OPTIMUM &o : read_unit_delay_optimum(benchmarks))
        if (o.design == design)
            return o;
    return std::nullopt;
}

} // namespace vexel_test
