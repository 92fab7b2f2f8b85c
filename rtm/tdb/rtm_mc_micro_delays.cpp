// Per-corner delay record arithmetic.
#include "tdb/rtm_mc_micro_delays.h"

namespace {

// Markers are not quantities, so they have to be caught before any arithmetic.
bool is_marker(int32_t v) { return v == MC_NO_DELAY || v == MC_MAX_DELAY; }

template <class OP> MC_MICRO_DELAYS combine(const MC_MICRO_DELAYS &a, const MC_MICRO_DELAYS &b, OP op)
{
    MC_MICRO_DELAYS out;
    for (int k = 0; k < out.size(); ++k) {
        const MICRO_DELAY &x = a[k], &y = b[k];
        out[k] = MICRO_DELAY(op(x.min_rise, y.min_rise), op(x.min_fall, y.min_fall), op(x.max_rise, y.max_rise),
                             op(x.max_fall, y.max_fall));
    }
    return out;
}

} // namespace

int32_t mc_value_difference(int32_t a, int32_t b)
{
    if (is_marker(a) || is_marker(b))
        return MC_NO_DELAY;
    // Computed in 64 bits because the difference of two int32_t values can overflow 32.
    return static_cast<int32_t>(static_cast<int64_t>(a) - b);
}

int32_t mc_value_sum(int32_t a, int32_t b)
{
    if (is_marker(a) || is_marker(b))
        return MC_NO_DELAY;
    return static_cast<int32_t>(static_cast<int64_t>(a) + b);
}

MC_MICRO_DELAYS mc_difference(const MC_MICRO_DELAYS &a, const MC_MICRO_DELAYS &b)
{
    return combine(a, b, mc_value_difference);
}

MC_MICRO_DELAYS mc_sum(const MC_MICRO_DELAYS &a, const MC_MICRO_DELAYS &b) { return combine(a, b, mc_value_sum); }

void mc_add_in_place(MC_MICRO_DELAYS &a, const MC_MICRO_DELAYS &b) { a = mc_sum(a, b); }

bool mc_clamp_negative(MC_MICRO_DELAYS &d)
{
    bool negative = false;
    for (int k = 0; k < d.size(); ++k)
        for (int32_t *v : {&d[k].min_rise, &d[k].min_fall, &d[k].max_rise, &d[k].max_fall}) {
            // Tested before the value is overwritten. The no-value marker is negative as an
            // int32_t, so it too makes the result true.
            if (*v < 0)
                negative = true;
            if (*v < 1)
                *v = 0;
        }
    return negative;
}

MC_MICRO_DELAYS mc_uniform(int32_t v) { return MC_MICRO_DELAYS(MICRO_DELAY(v)); }

// Since s holds negated minimums, subtracting one adds its magnitude. With p.max_rise 100,
// p.min_rise 80, s.min_rise -30 and s.max_rise 60, min_rise is 130 and max_rise is 140.
MC_MICRO_DELAYS mc_combine_bypass_delays(const MC_MICRO_DELAYS &p, const MC_MICRO_DELAYS &s)
{
    MC_MICRO_DELAYS out;
    for (int k = 0; k < out.size(); ++k) {
        out[k].min_rise = mc_value_difference(p[k].max_rise, s[k].min_rise);
        out[k].min_fall = mc_value_difference(p[k].max_fall, s[k].min_fall);
        out[k].max_rise = mc_value_sum(p[k].min_rise, s[k].max_rise);
        out[k].max_fall = mc_value_sum(p[k].min_fall, s[k].max_fall);
    }
    return out;
}

// The swap must come before the sum, because an inverting next turns this chain's fall into its
// rise. Rise 10 and fall 20 followed by a negative next of 1 and 2 give rise 21 and fall 12.
void RTM_PATH_DELAYS::append(const RTM_PATH_DELAYS &next)
{
    if (next.is_negative()) {
        for (int k = 0; k < m_delays.size(); ++k) {
            MICRO_DELAY &d = m_delays[k];
            std::swap(d.min_rise, d.min_fall);
            std::swap(d.max_rise, d.max_fall);
        }
        m_unateness = m_unateness ? 0u : 1u;
    }
    mc_add_in_place(m_delays, next.m_delays);
}

void RTM_PATH_DELAYS::prepend(const RTM_PATH_DELAYS &prev)
{
    // The order matters, since the swap depends on the unateness of the later part. Working on a
    // copy leaves prev unchanged.
    RTM_PATH_DELAYS copy = prev;
    copy.append(*this);
    *this = copy;
}
