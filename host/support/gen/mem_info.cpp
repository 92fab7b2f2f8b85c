/*
 * Finds a figure in the process status file by the start of its line and turns kilobytes into
 * bytes.
 */
#include "host/support/gen/mem_info.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "host/support/gen/gen_constants.h"

namespace {

std::uint64_t read_status_kb(const char *field)
{
    std::ifstream in(GEN_PROC_STATUS);
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::strtoull(line.c_str() + n, nullptr, 10) * 1024u;
    return 0;
}

} // namespace

std::uint64_t mem_info_get_process_current_virtual_used() { return read_status_kb(GEN_PROC_VM_SIZE); }

std::uint64_t mem_info_get_process_peak_virtual_used() { return read_status_kb(GEN_PROC_VM_PEAK); }
