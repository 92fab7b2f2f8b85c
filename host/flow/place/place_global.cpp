// Global placement of the logic modules (see place_global.h).
#include "host/flow/place/place_global.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numeric>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include "host/support/msg/msg_debug.h"
#include "host/support/put/put_processor_manager.h"

namespace {

// A clique of k objects makes k(k-1)/2 connections, 28 for 8 objects, while a star makes only k-1,
// so the limit keeps the matrix sparse on high-fanout nets.
constexpr size_t CLIQUE_MAX_OBJECTS = 8; // larger nets: a star from their first object
constexpr double STAR_WEIGHT = 0.5;
// A fixed size, independent of the number of threads: it decides how sums are grouped and so how
// they round.
constexpr size_t BLOCK = 1 << 13; // rows per block of the parallel loops and of the sums
// The first solution pulls every module weakly towards the centre of the LABs (a module connected
// to nothing fixed stays defined); each round pulls it towards its spread LAB by ROUND_PULL times
// the round times the modules' mean connection weight.
constexpr double FIRST_PULL = 1e-6;
constexpr double ROUND_PULL = 0.003;
constexpr int FIRST_ITERATIONS = 2000;
// Fewer than in the first solution, because each round starts from the positions the previous one
// reached.
constexpr int ROUND_ITERATIONS = 80;
constexpr double TOLERANCE = 1e-9; // residual relative to the right-hand side
constexpr size_t PARALLEL_SPLIT = 1 << 14; // modules of a bisection that split on two tasks

// True above 16384 rows when more than one thread is allowed; smaller loops stay serial, as the
// tasks would cost more than they save.
bool parallel(size_t n)
{
    return n > 2 * BLOCK && PUT_PROCESSOR_MANAGER::get_max_threads() > 1;
}

// f(from, to, block) over fixed blocks of rows, side by side when large.
template <class F>
void for_blocks(size_t n, F &&f)
{
    // Rounded up so that the last, shorter block is counted: 20000 rows give 3 blocks, the last
    // with 3616 rows.
    const size_t blocks = (n + BLOCK - 1) / BLOCK;
    auto run = [&](size_t b) { f(b * BLOCK, std::min(n, (b + 1) * BLOCK), b); };
    if (parallel(n))
        tbb::parallel_for(size_t(0), blocks, run);
    else
        for (size_t b = 0; b < blocks; ++b)
            run(b);
}

// Sum of term(i) over the rows, block sums added in block order: the same on any number of threads.
template <class F>
double block_sum(size_t n, std::vector<double> &partial, F &&term)
{
    // Each block has its own slot, so tasks write without a lock. The vector is scratch space that
    // the caller passes in again to avoid new allocations.
    partial.assign((n + BLOCK - 1) / BLOCK, 0.0);
    for_blocks(n, [&](size_t from, size_t to, size_t b) {
        double s = 0;
        for (size_t i = from; i < to; ++i)
            s += term(i);
        partial[b] = s;
    });
    return std::accumulate(partial.begin(), partial.end(), 0.0);
}

// The quadratic wire length as a sparse system over the movable objects: row i holds its
// connections to other movable objects (col, weight) and the sum of all its connection weights;
// connections to fixed objects pull it towards them (bx, by).
struct SYSTEM {
    // Row i occupies entries row_start[i] up to row_start[i + 1] of col and weight. A connection
    // between two movable objects is stored in both rows, which keeps the matrix symmetric as
    // conjugate gradients require.
    std::vector<uint32_t> row_start;
    std::vector<int> col;
    // Stored positive; the matrix entry is its negative, so the product in solve subtracts it.
    std::vector<float> weight;
    std::vector<double> diag;
    std::vector<double> bx, by;
};

// Walks the nets twice, first counting the entries of each row and then filling them. Both passes
// must see the same connections in the same way, or the fill would run past the counted rows.
void build_system(const FIT_GLOBAL_PROBLEM &p, SYSTEM &s)
{
    const size_t n = static_cast<size_t>(p.num_movable);
    const size_t nets = p.net_start.size() - 1;
    std::vector<int> objects;
    // edge(a, b, w) over the connections of each net.
    auto for_edges = [&](auto &&edge) {
        for (size_t net = 0; net < nets; ++net) {
            const uint32_t from = p.net_start[net], to = p.net_start[net + 1];
            if (to - from < 2)
                continue;
            objects.assign(p.net_objects.begin() + from, p.net_objects.begin() + to);
            // Taken before sorting, which loses the net's own order; it becomes the centre of the
            // star.
            const int first = objects[0];
            std::sort(objects.begin(), objects.end());
            // An object with several pins on the net counts once, so it is never connected to
            // itself and does not inflate k.
            objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
            const size_t k = objects.size();
            if (k < 2 || objects[0] >= p.num_movable)
                continue;
            // Connections between two fixed objects are left out (the movable ones sort first).
            if (k <= CLIQUE_MAX_OBJECTS) {
                // Each movable object gets a total weight of 1 from the net whatever its size:
                // with 4 objects, three connections of 1/3.
                const double w = 1.0 / static_cast<double>(k - 1);
                for (size_t i = 0; i < k && objects[i] < p.num_movable; ++i)
                    for (size_t j = i + 1; j < k; ++j)
                        edge(objects[i], objects[j], w);
            } else {
                for (int o : objects)
                    if (o != first && (o < p.num_movable || first < p.num_movable))
                        edge(first, o, STAR_WEIGHT);
            }
        }
    };
    // Counts go one place to the right (row a is counted at a + 1), so the running sum below turns
    // them directly into row starts.
    s.row_start.assign(n + 1, 0);
    s.diag.assign(n, 0.0);
    s.bx.assign(n, 0.0);
    s.by.assign(n, 0.0);
    for_edges([&](int a, int b, double w) {
        // Movable objects have the lower numbers and each connection has at least one, so after
        // the swap a is movable and only b can be fixed.
        if (a > b)
            std::swap(a, b);
        if (b < p.num_movable) {
            ++s.row_start[a + 1];
            ++s.row_start[b + 1];
        }
        (void)w;
    });
    for (size_t i = 0; i < n; ++i)
        s.row_start[i + 1] += s.row_start[i];
    s.col.resize(s.row_start[n]);
    s.weight.resize(s.row_start[n]);
    // The next free entry of each row, advanced as the connections are filled in. Two objects that
    // share several nets get several entries, which the product simply adds up.
    std::vector<uint32_t> next(s.row_start.begin(), s.row_start.end() - 1);
    for_edges([&](int a, int b, double w) {
        if (a > b)
            std::swap(a, b);
        s.diag[a] += w;
        if (b < p.num_movable) {
            s.diag[b] += w;
            s.col[next[a]] = b;
            s.weight[next[a]++] = static_cast<float>(w);
            s.col[next[b]] = a;
            s.weight[next[b]++] = static_cast<float>(w);
        } else {
            // Fixed objects are numbered after the movable ones, while their coordinates start at
            // 0: with 100 movable objects, object 103 is at fixed_x[3].
            const size_t f = static_cast<size_t>(b - p.num_movable);
            s.bx[a] += w * p.fixed_x[f];
            s.by[a] += w * p.fixed_y[f];
        }
    });
}

// Solves (L + pull I) v = b + pull t for both axes (k = 0: x, 1: y) by conjugate gradients with
// a diagonal preconditioner, starting from v; the two solutions share each pass over the matrix.
// An axis stops when its residual falls below TOLERANCE times its right-hand side. Returns the
// iterations run.
struct AXES {
    // b is the pull of the fixed objects, t the target positions, and v both the starting guess
    // and the solution.
    std::array<std::vector<double>, 2> b, t, v;
    std::array<double, 2> residual{};
    std::array<int, 2> iterations{};
};

// The pull must be positive: it keeps the matrix positive definite and the diagonal non-zero even
// for a module without connections. The solution is left in a.v, with the iterations and relative
// residual of each axis beside it.
void solve(const SYSTEM &s, double pull, AXES &a, int max_iterations)
{
    const size_t n = s.diag.size();
    std::array<std::vector<double>, 2> r, z, q, ap;
    std::vector<double> partial;
    for (int k = 0; k < 2; ++k) {
        r[k].resize(n);
        z[k].resize(n);
        q[k].resize(n);
        ap[k].resize(n);
    }
    std::array<bool, 2> active{true, true};
    // ap = A q (of the active axes), or A v when first.
    auto multiply = [&](bool first) {
        // Both axes are multiplied even after one has stopped; the result of the stopped one is
        // not used.
        const std::vector<double> &x0 = first ? a.v[0] : q[0], &x1 = first ? a.v[1] : q[1];
        for_blocks(n, [&](size_t from, size_t to, size_t) {
            for (size_t i = from; i < to; ++i) {
                const double d = s.diag[i] + pull;
                double s0 = d * x0[i], s1 = d * x1[i];
                for (uint32_t e = s.row_start[i]; e < s.row_start[i + 1]; ++e) {
                    const size_t j = static_cast<size_t>(s.col[e]);
                    s0 -= s.weight[e] * x0[j];
                    s1 -= s.weight[e] * x1[j];
                }
                ap[0][i] = s0;
                ap[1][i] = s1;
            }
        });
    };
    multiply(true);
    std::array<double, 2> rhs{}, rz{};
    for (int k = 0; k < 2; ++k) {
        const std::vector<double> &b = a.b[k], &t = a.t[k];
        // The floor avoids a division by zero when the right-hand side is all zero.
        rhs[k] = std::max(1e-30, std::sqrt(block_sum(n, partial, [&](size_t i) {
                                     const double c = b[i] + pull * t[i];
                                     return c * c;
                                 })));
        for_blocks(n, [&](size_t from, size_t to, size_t) {
            for (size_t i = from; i < to; ++i) {
                r[k][i] = b[i] + pull * t[i] - ap[k][i];
                z[k][i] = r[k][i] / (s.diag[i] + pull);
                q[k][i] = z[k][i];
            }
        });
        rz[k] = block_sum(n, partial, [&](size_t i) { return r[k][i] * z[k][i]; });
        a.residual[k] = std::sqrt(block_sum(n, partial, [&](size_t i) { return r[k][i] * r[k][i]; })) / rhs[k];
        a.iterations[k] = 0;
        active[k] = a.residual[k] > TOLERANCE;
    }
    for (int it = 0; it < max_iterations && (active[0] || active[1]); ++it) {
        multiply(false);
        for (int k = 0; k < 2; ++k) {
            if (!active[k])
                continue;
            const double qaq = block_sum(n, partial, [&](size_t i) { return q[k][i] * ap[k][i]; });
            // Written as a negation so that a NaN stops the axis as well as a zero or negative
            // value; v keeps its last values.
            if (!(qaq > 0)) {
                active[k] = false;
                continue;
            }
            const double alpha = rz[k] / qaq;
            std::vector<double> &v = a.v[k], &rk = r[k], &zk = z[k], &qk = q[k], &apk = ap[k];
            for_blocks(n, [&](size_t from, size_t to, size_t) {
                for (size_t i = from; i < to; ++i) {
                    v[i] += alpha * qk[i];
                    rk[i] -= alpha * apk[i];
                    zk[i] = rk[i] / (s.diag[i] + pull);
                }
            });
            const double rz_next = block_sum(n, partial, [&](size_t i) { return rk[i] * zk[i]; });
            a.residual[k] = std::sqrt(block_sum(n, partial, [&](size_t i) { return rk[i] * rk[i]; })) / rhs[k];
            // Needs the old rz, so it is computed before rz is overwritten on the next line.
            const double beta = rz_next / rz[k];
            rz[k] = rz_next;
            for_blocks(n, [&](size_t from, size_t to, size_t) {
                for (size_t i = from; i < to; ++i)
                    qk[i] = zk[i] + beta * qk[i];
            });
            ++a.iterations[k];
            active[k] = a.residual[k] > TOLERANCE;
        }
    }
}

// Spreads the movable objects over the bins by recursive bisection (see place_global.h).
class SPREAD
{
public:
    SPREAD(const FIT_GLOBAL_PROBLEM &p, const std::vector<double> &x, const std::vector<double> &y,
           std::vector<int> &bins, std::vector<int> &bin_of)
        : m_p(p), m_x(x), m_y(y), m_bins(bins), m_bin_of(bin_of)
    {
        m_objects.resize(static_cast<size_t>(p.num_movable));
        std::iota(m_objects.begin(), m_objects.end(), 0);
    }

    void run() { split(0, m_objects.size(), 0, m_bins.size()); }

private:
    // Shares objects o0 to o1 among bins b0 to b1, reordering both ranges in place, until one bin
    // is left. The bin range must not be empty, which fit_global_place ensures by returning early
    // without bins.
    void split(size_t o0, size_t o1, size_t b0, size_t b1)
    {
        if (b1 - b0 == 1) {
            for (size_t i = o0; i < o1; ++i)
                m_bin_of[static_cast<size_t>(m_objects[i])] = m_bins[b0];
            return;
        }
        int x0 = INT16_MAX, x1 = INT16_MIN, y0 = INT16_MAX, y1 = INT16_MIN;
        for (size_t i = b0; i < b1; ++i) {
            const int b = m_bins[i];
            x0 = std::min<int>(x0, m_p.bin_x[b]);
            x1 = std::max<int>(x1, m_p.bin_x[b]);
            y0 = std::min<int>(y0, m_p.bin_y[b]);
            y1 = std::max<int>(y1, m_p.bin_y[b]);
        }
        const bool along_x = x1 - x0 >= y1 - y0;
        const std::vector<int16_t> &major = along_x ? m_p.bin_x : m_p.bin_y;
        const std::vector<int16_t> &minor = along_x ? m_p.bin_y : m_p.bin_x;
        // The final comparison by index makes the order total, so the halves do not depend on how
        // the sort treats equal bins.
        std::sort(m_bins.begin() + static_cast<long>(b0), m_bins.begin() + static_cast<long>(b1), [&](int a, int b) {
            if (major[a] != major[b])
                return major[a] < major[b];
            return minor[a] != minor[b] ? minor[a] < minor[b] : a < b;
        });
        const size_t mid = b0 + (b1 - b0) / 2;
        // Halfway between the last bin of the low half and the first of the high half: columns 4
        // and 7 give 5.5.
        const double cut = 0.5 * (major[m_bins[mid - 1]] + major[m_bins[mid]]);
        const std::vector<double> &pos = along_x ? m_x : m_y;
        const std::vector<double> &other = along_x ? m_y : m_x;
        const size_t n = o1 - o0;
        const size_t cap = static_cast<size_t>(m_p.bin_capacity);
        const size_t cap_low = (mid - b0) * cap, cap_high = (b1 - mid) * cap;
        size_t low = 0;
        for (size_t i = o0; i < o1; ++i)
            low += pos[static_cast<size_t>(m_objects[i])] < cut;
        const size_t most = std::min(n, cap_low);
        // Keeps both halves within capacity. With 10 objects and room for 6 on each side, low
        // stays between 4 and 6, so a count of 9 becomes 6. The test on n avoids unsigned
        // wrap-around. When the objects exceed the total capacity, the surplus goes to the high
        // half.
        low = std::clamp(low, std::min(most, n > cap_high ? n - cap_high : 0), most);
        // Only membership of the halves matters, so a partial ordering is enough; ties fall to the
        // other axis and then the index, which fixes the choice.
        if (low > 0 && low < n)
            std::nth_element(m_objects.begin() + static_cast<long>(o0), m_objects.begin() + static_cast<long>(o0 + low),
                             m_objects.begin() + static_cast<long>(o1), [&](int a, int b) {
                                 const size_t ia = static_cast<size_t>(a), ib = static_cast<size_t>(b);
                                 if (pos[ia] != pos[ib])
                                     return pos[ia] < pos[ib];
                                 return other[ia] != other[ib] ? other[ia] < other[ib] : a < b;
                             });
        if (n >= PARALLEL_SPLIT && PUT_PROCESSOR_MANAGER::get_max_threads() > 1) {
            tbb::task_group g;
            // The two halves touch separate ranges of objects and bins and separate entries of
            // m_bin_of, so they need no lock. The wait below must come before returning, since the
            // task refers to local variables.
            g.run([&] { split(o0, o0 + low, b0, mid); });
            split(o0 + low, o1, mid, b1);
            g.wait();
        } else {
            split(o0, o0 + low, b0, mid);
            split(o0 + low, o1, mid, b1);
        }
    }

    const FIT_GLOBAL_PROBLEM &m_p;
    const std::vector<double> &m_x, &m_y;
    std::vector<int> &m_bins;
    std::vector<int> &m_bin_of;
    std::vector<int> m_objects;
};

} // namespace

// Alternates solving for short wires with spreading over the bins, each spread giving the targets
// of the next solve. Without bins, every module keeps bin -1.
void fit_global_place(const FIT_GLOBAL_PROBLEM &p, FIT_GLOBAL_RESULT &result)
{
    const size_t n = static_cast<size_t>(p.num_movable);
    result.bin_of.assign(n, -1);
    result.bin_order.resize(p.bin_x.size());
    std::iota(result.bin_order.begin(), result.bin_order.end(), 0);
    if (n == 0 || p.bin_x.empty())
        return;
    SYSTEM s;
    build_system(p, s);
    double cx = 0, cy = 0;
    for (size_t b = 0; b < p.bin_x.size(); ++b) {
        cx += p.bin_x[b];
        cy += p.bin_y[b];
    }
    cx /= static_cast<double>(p.bin_x.size());
    cy /= static_cast<double>(p.bin_y.size());
    AXES axes;
    axes.b = {s.bx, s.by};
    axes.v = {std::vector<double>(n, cx), std::vector<double>(n, cy)};
    axes.t = axes.v;
    double mean_weight = 0;
    for (double d : s.diag)
        mean_weight += d;
    // The floor keeps the pull above zero when no module has a connection.
    mean_weight = std::max(mean_weight / static_cast<double>(n), 1e-3);
    const auto t0 = std::chrono::steady_clock::now();
    for (int round = 0; round <= p.rounds; ++round) {
        // The pull grows with the round so that positions gradually settle at their bins: with a
        // mean weight of 2, round 5 pulls with 0.03.
        const double pull = round == 0 ? FIRST_PULL * mean_weight : ROUND_PULL * round * mean_weight;
        solve(s, pull, axes, round == 0 ? FIRST_ITERATIONS : ROUND_ITERATIONS);
        // Reset because the previous spread sorted the bins in place; the caller receives the
        // order left by the last round.
        result.bin_order.resize(p.bin_x.size());
        std::iota(result.bin_order.begin(), result.bin_order.end(), 0);
        SPREAD(p, axes.v[0], axes.v[1], result.bin_order, result.bin_of).run();
        for (size_t i = 0; i < n; ++i) {
            // Only the targets move to the bins; axes.v keeps the solved positions as the start of
            // the next round.
            axes.t[0][i] = p.bin_x[static_cast<size_t>(result.bin_of[i])];
            axes.t[1][i] = p.bin_y[static_cast<size_t>(result.bin_of[i])];
        }
        msg_local_debug("place", 1, "global placement round %d: pull %.3g, %d + %d iterations, residual %.2g / %.2g, %.2f s",
                        round, pull, axes.iterations[0], axes.iterations[1], axes.residual[0], axes.residual[1],
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
