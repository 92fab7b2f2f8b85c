// The retiming solution record and its files (see rtm_retiming_solution.h).
#include "solver/rtm_retiming_solution.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/msg/msg_post.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"

// With every r at 0 an edge keeps its register count, since count + 0 - 0 is count, so a fresh
// solution means no move.
RTM_RETIMING_SOLUTION::RTM_RETIMING_SOLUTION(const RTM_DUAL_GRAPH &dual_graph)
    : m_host_node_id(dual_graph.get_host_node_id()), m_r(dual_graph.get_num_nodes(), 0)
{
}

RTM_RETIMING_SOLUTION::RTM_RETIMING_SOLUTION(RDG_NODE_ID host_node_id, size_t n) : m_host_node_id(host_node_id), m_r(n, 0)
{
}

// Adds node by node and leaves this solution's host node id alone. The arithmetic runs in uint32_t
// because signed overflow is undefined in C++, while unsigned sums wrap modulo 2^32.
void RTM_RETIMING_SOLUTION::add(const RTM_RETIMING_SOLUTION &other_solution)
{
    RTM_ASSERT(m_r.size() == other_solution.m_r.size());
    for (size_t i = 0; i < m_r.size(); ++i)
        m_r[i] = static_cast<int32_t>(static_cast<uint32_t>(m_r[i]) + static_cast<uint32_t>(other_solution.m_r[i]));
}

// Wraps in the same way as add, so subtracting a solution that was just added restores the earlier
// values even if a sum wrapped.
void RTM_RETIMING_SOLUTION::subtract(const RTM_RETIMING_SOLUTION &other_solution)
{
    RTM_ASSERT(m_r.size() == other_solution.m_r.size());
    for (size_t i = 0; i < m_r.size(); ++i)
        m_r[i] = static_cast<int32_t>(static_cast<uint32_t>(m_r[i]) - static_cast<uint32_t>(other_solution.m_r[i]));
}

// Copies the values only; m_host_node_id stays as it is, which matters to a later normalize.
void RTM_RETIMING_SOLUTION::copy_from(const RTM_RETIMING_SOLUTION &other_solution)
{
    RTM_ASSERT(m_r.size() == other_solution.m_r.size());
    m_r = other_solution.m_r;
}

// Merges part of another solution into this one: listed nodes take its values and the rest keep
// theirs.
void RTM_RETIMING_SOLUTION::copy_nodes_from(const RTM_RETIMING_SOLUTION &other_solution,
                                            const std::vector<uint32_t> &nodes)
{
    RTM_ASSERT(m_r.size() == other_solution.m_r.size());
    for (uint32_t rdg_node_id : nodes) {
        RTM_CHECK_TEXT(rdg_node_id < m_r.size(), "rdg_node_id < m_r.size()");
        // The target entry must still be 0, so overlapping merges are caught. A node listed twice
        // passes only if its copied value is 0.
        RTM_ASSERT(m_r[rdg_node_id] == 0);
        m_r[rdg_node_id] = other_solution.m_r[rdg_node_id];
    }
}

// Subtracting from 0u keeps the smallest int32_t defined: it has no positive counterpart and maps
// to itself.
void RTM_RETIMING_SOLUTION::negate()
{
    for (int32_t &v : m_r)
        v = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

// Division truncates toward zero, so 3 becomes 1 and -3 becomes -1. Differences between nodes are
// halved exactly only when the values are even: 1 and -1 differ by 2, yet both become 0.
void RTM_RETIMING_SOLUTION::halve()
{
    for (int32_t &v : m_r)
        v /= 2;
}

// Shifts all values so that the host node ends at 0. Each edge depends on r(u) - r(v) alone, so a
// common shift changes no register count: with host value 2, the values 2, 5, -1 become 0, 3, -3.
// The host id must be a valid index into m_r.
void RTM_RETIMING_SOLUTION::normalize()
{
    // Taken before the loop, because the loop overwrites the host's own entry on the way.
    const int32_t h = m_r[static_cast<size_t>(m_host_node_id)];
    for (int32_t &v : m_r)
        v = static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(h));
}

void RTM_RETIMING_SOLUTION::clear() { std::fill(m_r.begin(), m_r.end(), 0); }

bool RTM_RETIMING_SOLUTION::is_zero() const
{
    for (int32_t v : m_r) {
        if (v != 0)
            return false;
    }
    return true;
}

// Each value is widened to 64 bits before std::abs, since the magnitude of the smallest int32_t
// does not fit in 32 bits.
int32_t RTM_RETIMING_SOLUTION::sum_abs() const
{
    uint32_t s = 0;
    for (int32_t v : m_r)
        s += static_cast<uint32_t>(std::abs(static_cast<int64_t>(v)));
    return static_cast<int32_t>(s);
}

// Ids are not range-checked here, so they must be below get_size(). A repeated id is counted each
// time.
int32_t RTM_RETIMING_SOLUTION::sum_abs_of_nodes(const std::vector<uint32_t> &nodes) const
{
    uint32_t s = 0;
    for (uint32_t n : nodes)
        s += static_cast<uint32_t>(std::abs(static_cast<int64_t>(m_r[n])));
    return static_cast<int32_t>(s);
}

namespace {

// Shared by both statistics methods: visit receives a callback and feeds it the values to count,
// while n is the divisor for mean_abs. For the values 0, -3, 1 with n = 3 the sum is 4, the
// maximum 3, mean_abs about 1.33 and mean_abs_moved 2, as only two values are non-zero.
template <class VISIT>
void statistics(size_t n, VISIT &&visit, int32_t &max_abs, float &mean_abs, float &mean_abs_moved, int32_t &sum_abs)
{
    uint32_t sum = 0;
    uint32_t moved = 0;
    int64_t max = 0;
    visit([&](int32_t v) {
        const int64_t a = std::abs(static_cast<int64_t>(v));
        sum += static_cast<uint32_t>(a);
        if (v != 0)
            ++moved;
        if (a > max)
            max = a;
    });
    sum_abs = static_cast<int32_t>(sum);
    max_abs = static_cast<int32_t>(max);
    mean_abs = n == 0 ? 0.0f : static_cast<float>(sum_abs) / static_cast<float>(n);
    mean_abs_moved = moved == 0 ? 0.0f : static_cast<float>(sum_abs) / static_cast<float>(moved);
}

} // namespace

void RTM_RETIMING_SOLUTION::get_statistics(int32_t &max_abs, float &mean_abs, float &mean_abs_moved,
                                           int32_t &sum_abs) const
{
    statistics(
        m_r.size(), [&](auto &&f) {
            for (int32_t v : m_r)
                f(v);
        },
        max_abs, mean_abs, mean_abs_moved, sum_abs);
}

// mean_abs is taken over the size of the whole solution, mean_abs_moved over the listed nodes with
// a non-zero value. With 100 nodes and two listed values 2 and -4, they are 0.06 and 3.
void RTM_RETIMING_SOLUTION::get_statistics_of_nodes(int32_t &max_abs, float &mean_abs, float &mean_abs_moved,
                                                    int32_t &sum_abs, const std::vector<uint32_t> &nodes) const
{
    statistics(
        m_r.size(), [&](auto &&f) {
            for (uint32_t n : nodes)
                f(m_r[n]);
        },
        max_abs, mean_abs, mean_abs_moved, sum_abs);
}

std::vector<std::string> RTM_RETIMING_SOLUTION::listing_lines(const char *prefix) const
{
    std::vector<std::string> lines;
    const size_t n = m_r.size();
    // A full row needs fewer than 160 characters even with the longest numbers. A prefix too long
    // for the buffer is cut by snprintf.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%sSolution of %lu node(s) is:", prefix ? prefix : "",
                  static_cast<unsigned long>(n));
    lines.emplace_back(buffer);
    size_t k = 0;
    for (; k + 10 <= n; k += 10) {
        std::snprintf(buffer, sizeof buffer, "  r[%lu] = %3d %3d %3d %3d %3d %3d %3d %3d %3d %3d",
                      static_cast<unsigned long>(k), m_r[k], m_r[k + 1], m_r[k + 2], m_r[k + 3], m_r[k + 4],
                      m_r[k + 5], m_r[k + 6], m_r[k + 7], m_r[k + 8], m_r[k + 9]);
        lines.emplace_back(buffer);
    }
    // The rest goes on a shorter row: for 23 nodes the loop wrote rows 0 and 10, and this one
    // starts at 23 - 3 = 20.
    if (n % 10 != 0) {
        std::snprintf(buffer, sizeof buffer, "  r[%d] =", static_cast<int>(n - n % 10));
        std::string line = buffer;
        for (size_t i = n - n % 10; i < n; ++i) {
            std::snprintf(buffer, sizeof buffer, " %3d", m_r[i]);
            line += buffer;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void RTM_RETIMING_SOLUTION::print(const char *prefix) const
{
    for (const std::string &line : listing_lines(prefix))
        rtm_dbg_print("%s", line.c_str());
}

void RTM_RETIMING_SOLUTION::print_to_file(const char *filename, const char *prefix) const
{
    RTM_ASSERT(filename);
    std::FILE *fp = std::fopen(filename, "w");
    RTM_ASSERT(fp);
    const std::vector<std::string> lines = listing_lines(prefix);
    const bool has_remainder = m_r.size() % 10 != 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::fputs(lines[i].c_str(), fp);
        // A short last row gets its line end from the fputc after the loop. Without a short row,
        // that same fputc leaves a blank line at the end.
        if (!(has_remainder && i + 1 == lines.size()))
            std::fputc('\n', fp);
    }
    std::fputc('\n', fp);
    std::fclose(fp);
}

bool RTM_RETIMING_SOLUTION::write_to_file(const char *filename) const
{
    RTM_ASSERT(filename);
    std::string text;
    text.reserve(m_r.size() * 4);
    // The longest value, -2147483648, takes 11 characters plus newline and terminator, so 13 bytes
    // are enough.
    char buf[16];
    for (int32_t v : m_r) {
        std::snprintf(buf, sizeof buf, "%d\n", v);
        text += buf;
    }
    // Through a temporary file beside the target: a failed write leaves no half solution behind.
    const std::string error = gen_write_file(filename, text);
    if (error.empty())
        return true;
    MSG_E msg;
    msg.fill_args("Cannot write the retiming solution: %1!s!/ERTM_SOLUTION_FILE_WRITE", error);
    msg.post();
    rtm_dbg_print("Cannot write the retiming solution: %s", error.c_str());
    return false;
}

namespace {

void post_solution_file_error(const char *filename, const std::string &reason)
{
    MSG_E msg;
    msg.fill_args("Cannot read retiming solution file %1!s!: %2!s!/ERTM_SOLUTION_FILE_INVALID",
                  std::string(filename ? filename : ""), reason);
    msg.post();
    rtm_dbg_print("Cannot read retiming solution file %s: %s", filename ? filename : "", reason.c_str());
}

// The standard string-to-int rule: leading blanks, optional sign, digits; the rest of the line is
// ignored. False for a line without digits or a value outside 32 bits.
bool parse_solution_line(const std::string &line, int32_t &value)
{
    const char *s = line.c_str();
    char *end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
    // reject a good line.
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

} // namespace

// Collects the values in a local vector and moves it into m_r after the last check, which is what
// keeps the solution intact on failure.
bool RTM_RETIMING_SOLUTION::read_from_file(const char *filename)
{
    RTM_ASSERT(filename);
    std::ifstream file(fio_get_unc_full_path(filename));
    if (!file.good()) {
        post_solution_file_error(filename, "the file cannot be opened");
        return false;
    }
    std::vector<int32_t> values;
    values.reserve(m_r.size());
    std::string line;
    while (std::getline(file, line)) {
        // Files with CRLF line ends leave a carriage return behind; removing it lets their blank
        // lines be seen as empty.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first blank line ends the data, and whatever follows it is not read.
        if (line.empty())
            break;
        // Tested before parsing, so a surplus line is reported as too many values whatever it
        // contains.
        if (values.size() >= m_r.size()) {
            post_solution_file_error(filename, "it has more values than the " + std::to_string(m_r.size()) +
                                                   " nodes of the dual graph");
            return false;
        }
        int32_t v = 0;
        if (!parse_solution_line(line, v)) {
            // Each earlier line added exactly one value, so the size plus one is the current line
            // number.
            post_solution_file_error(filename, "line " + std::to_string(values.size() + 1) +
                                                   " is not a 32-bit decimal number");
            return false;
        }
        values.push_back(v);
    }
    if (values.size() != m_r.size()) {
        post_solution_file_error(filename, "it has " + std::to_string(values.size()) + " values for " +
                                               std::to_string(m_r.size()) + " nodes");
        return false;
    }
    m_r = std::move(values);
    return true;
}
