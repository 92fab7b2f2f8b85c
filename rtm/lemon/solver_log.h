// Debug lines of the engine's flow solvers.
//
// A solver writes its lines ("<run name>: Number of pivots: 12", ...) through a SolverLog. The
// sink is the caller's: the min-cost-flow retimer hands in the engine's debug print; without a
// sink nothing is written.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

namespace rtm_lemon {

struct SolverLog
{
    std::function<void(const char *line)> sink;

    void print(const char *format, ...) const __attribute__((format(printf, 2, 3)))
    {
        if (!sink) return;
        char buf[512];
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        if (n < static_cast<int>(sizeof buf)) {
            sink(buf);
            return;
        }
        std::string big(static_cast<size_t>(n) + 1, '\0');
        va_start(ap, format);
        std::vsnprintf(big.data(), big.size(), format, ap);
        va_end(ap);
        big.resize(static_cast<size_t>(n));
        sink(big.c_str());
    }
};

} // namespace rtm_lemon
