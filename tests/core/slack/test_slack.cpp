// Slack values checked against exact rational arithmetic in 128 bits: ordering, equality, sums
// and differences with the sentinels, interpolation, frequency conversions; slack vectors and
// their fold to super clock transfers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "host/support/msg/msg_internal_error.h"
#include "core/rtm_slack.h"

namespace {

using I128 = __int128;
// The arithmetic saturates to the symmetric range from ILLV to MAXV. MINV lies one below it and
// can be stored and compared, but no sum or difference yields it.
constexpr int32_t MAXV = 2147483647;
constexpr int32_t ILLV = -2147483647;
// Written as a subtraction because 2147483648 does not fit an int, so the value cannot be formed
// by negating a literal.
constexpr int32_t MINV = -2147483647 - 1;

// An exact rational p / q with q > 0.
struct RAT
{
    I128 p, q;
};
// Divisor as the ordering sees it: 0, 1 and negative divisors all count as 1. The arithmetic uses
// real_of() instead, so {3, 0} orders like 3 but enters a mixed sum as -2147483647.
I128 norm(int32_t d) { return d >= 2 ? d : 1; }
// The real value the arithmetic works with: v / d for d > 0, else -2147483647.
RAT real_of(const RTM_SLACK &s)
{
    return s.m_divisor > 0 ? RAT{s.m_value, s.m_divisor} : RAT{ILLV, 1};
}
I128 floor_div(I128 a, I128 b) // b > 0
{
    // C++ division truncates toward zero, so a negative quotient with a remainder needs one step
    // down: -7 / 2 gives -3, and the floor is -4.
    I128 q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}
// The lower bound is ILLV, so an underflow ends as the illegal value and not as the minimum.
int32_t sat(I128 v) { return v > MAXV ? MAXV : v < ILLV ? ILLV : static_cast<int32_t>(v); }
// floor(r * d + 1/2), saturated; near_tie tells when r * d lies within 1e-6 of a half, where the
// double computation may land on either side.
int32_t round_exact(RAT r, int32_t d, bool *near_tie)
{
    // Multiplying by 2q clears the fractions: floor(p * d / q + 1/2) becomes floor((2pd + q) /
    // 2q). For 5/2 at divisor 1 that is 12 / 4 = 3. The products can exceed 64 bits, hence the
    // 128-bit type.
    const I128 num = 2 * r.p * d + r.q, den = 2 * r.q;
    const I128 fl = floor_div(num, den);
    // The remainder over den is the fractional part of r * d + 1/2, so a value close to either end
    // means that r * d lies close to a half.
    const I128 rem = num - fl * den; // in [0, den)
    *near_tie = rem * 1000000 < den || (den - rem) * 1000000 < den;
    return sat(fl);
}
// Near a tie either neighbour is accepted, elsewhere the value must match exactly. The difference
// is taken in 64 bits because two int32_t values at opposite ends would overflow.
void expect_rounded(int32_t got, RAT r, int32_t d, const std::string &what)
{
    bool near_tie = false;
    const int32_t want = round_exact(r, d, &near_tie);
    if (near_tie)
        EXPECT_LE(std::abs(int64_t(got) - want), 1) << what;
    else
        EXPECT_EQ(got, want) << what;
}

std::string str(const RTM_SLACK &s) { return "{" + std::to_string(s.m_value) + ", " + std::to_string(s.m_divisor) + "}"; }

// Fixed cases come first: the sentinels, equal ratios with different divisors, and zero or
// negative divisors. The n random ones follow. Callers seed the generator with constants, so a
// failure can be repeated.
std::vector<RTM_SLACK> sample_slacks(std::mt19937 &rng, int n)
{
    std::vector<RTM_SLACK> out = {RTM_SLACK::MAX_SLACK, RTM_SLACK::MIN_SLACK, RTM_SLACK::ILLEGAL_SLACK,
                                  {5, 2},  {10, 4},  {3, 0},  {3, 1},  {0, 0},  {0, 1},  {-7, -3},
                                  {MAXV, 1000}, {ILLV, 1000}, {MAXV, 0}, {-1, 1}, {1, 2}, {1, 3}};
    const int32_t divisors[] = {-5, -1, 0, 1, 2, 3, 7, 1000, 1250, 3333, 20000, 100000};
    for (int i = 0; i < n; ++i) {
        const int32_t d = divisors[rng() % std::size(divisors)];
        // Gives values from -200000 to 200000. One in ten is then replaced by a sentinel value,
        // combined with whatever divisor was drawn.
        int32_t v = static_cast<int32_t>(rng() % 400001) - 200000;
        if (rng() % 10 == 0)
            v = rng() % 2 ? MAXV : ILLV;
        out.emplace_back(v, d);
    }
    return out;
}

} // namespace

TEST(Slack, ConstantsAndLayout)
{
    EXPECT_EQ(RTM_SLACK::MAX_SLACK.m_value, 2147483647);
    EXPECT_EQ(RTM_SLACK::MIN_SLACK.m_value, MINV);
    EXPECT_EQ(RTM_SLACK::ILLEGAL_SLACK.m_value, -2147483647);
    for (auto s : {RTM_SLACK::MAX_SLACK, RTM_SLACK::MIN_SLACK, RTM_SLACK::ILLEGAL_SLACK})
        EXPECT_EQ(s.m_divisor, 1);
    // The minimum orders strictly below the illegal value, so the two are distinct although both
    // stand for the low end.
    EXPECT_TRUE(RTM_SLACK::MIN_SLACK < RTM_SLACK::ILLEGAL_SLACK);
    static_assert(sizeof(RTM_SLACK) == 8);
}

// Compares each sample with each other one and with itself, 316 by 316 pairs. Cross-multiplying
// keeps the direction of the comparison because the normalized divisors are at least 1.
TEST(Slack, OrderingAndEqualityAgainstExactRationals)
{
    std::mt19937 rng(11);
    const auto slacks = sample_slacks(rng, 300);
    for (const auto &a : slacks) {
        for (const auto &b : slacks) {
            // Ordered as the rationals v / n(d), n(d) = d for d >= 2 else 1.
            const I128 l = I128(a.m_value) * norm(b.m_divisor), r = I128(b.m_value) * norm(a.m_divisor);
            ASSERT_EQ(a < b, l < r) << str(a) << str(b);
            ASSERT_EQ(a <= b, l <= r) << str(a) << str(b);
            ASSERT_EQ(a > b, l > r) << str(a) << str(b);
            ASSERT_EQ(a >= b, l >= r) << str(a) << str(b);
            // Equal when v_a * d_b == v_b * d_a with the stored divisors.
            ASSERT_EQ(a == b, I128(a.m_value) * b.m_divisor == I128(b.m_value) * a.m_divisor) << str(a) << str(b);
        }
    }
    // 5 * 4 and 10 * 2 are both 20, so the two forms are equal and neither orders before the
    // other.
    EXPECT_TRUE(RTM_SLACK(5, 2) == RTM_SLACK(10, 4));
    EXPECT_FALSE(RTM_SLACK(5, 2) < RTM_SLACK(10, 4));
    EXPECT_FALSE(RTM_SLACK(10, 4) < RTM_SLACK(5, 2));
    EXPECT_FALSE(RTM_SLACK(3, 0) < RTM_SLACK(3, 1));
    EXPECT_TRUE(RTM_SLACK(3, 0) <= RTM_SLACK(3, 1) && RTM_SLACK(3, 0) >= RTM_SLACK(3, 1));
    // Equality uses the stored divisors: 3 * 1 is not 3 * 0. So two slacks can satisfy both <= and
    // >= and still be unequal, and equality must not be derived from the ordering.
    EXPECT_FALSE(RTM_SLACK(3, 0) == RTM_SLACK(3, 1));
    // With value 0 both products are 0, so the divisors do not matter.
    EXPECT_TRUE(RTM_SLACK(0, 0) == RTM_SLACK(0, 1));
    EXPECT_TRUE(RTM_SLACK(-4, -3) < RTM_SLACK(-3, 1)); // a negative divisor counts as 1
}

TEST(Slack, SumsAndDifferencesAgainstExactRationals)
{
    std::mt19937 rng(5);
    const auto slacks = sample_slacks(rng, 250);
    for (const auto &a : slacks) {
        for (const auto &b : slacks) {
            for (bool sub : {false, true}) {
                const RTM_SLACK got = sub ? a - b : a + b;
                const std::string what = str(a) + (sub ? " - " : " + ") + str(b) + " = " + str(got);
                // The result takes the left operand's divisor, so swapping the operands can change
                // both the form and the rounding.
                ASSERT_EQ(got.m_divisor, a.m_divisor) << what;
                // Equal divisors are handled on the integers. The illegal value wins over the
                // maximum, and the maximum over finite values, even when it is subtracted; the
                // maximum minus itself is 0.
                if (a.m_divisor == b.m_divisor) {
                    int32_t want;
                    if (a.m_value == ILLV || b.m_value == ILLV)
                        want = ILLV;
                    else if (a.m_value == MAXV || b.m_value == MAXV)
                        want = sub && a.m_value == b.m_value ? 0 : MAXV;
                    else
                        want = sat(sub ? I128(a.m_value) - b.m_value : I128(a.m_value) + b.m_value);
                    ASSERT_EQ(got.m_value, want) << what;
                } else {
                    // With different divisors the sentinels get no special treatment: they enter
                    // as plain numbers, and the result is rounded to the left divisor.
                    const RAT ra = real_of(a), rb = real_of(b);
                    // Common-denominator form of the sum or difference, kept exact so that
                    // rounding happens once, in round_exact().
                    const RAT x{ra.p * rb.q + (sub ? -1 : 1) * rb.p * ra.q, ra.q * rb.q};
                    expect_rounded(got.m_value, x, a.m_divisor, what);
                }
            }
        }
    }
}

TEST(Slack, SentinelArithmetic)
{
    const RTM_SLACK MAX = RTM_SLACK::MAX_SLACK, ILL = RTM_SLACK::ILLEGAL_SLACK;
    EXPECT_EQ((MAX + MAX).m_value, MAXV);
    EXPECT_EQ((MAX - MAX).m_value, 0);
    EXPECT_EQ((MAX - MAX).m_divisor, 1);
    // Subtracting the maximum gives the maximum again, not a large negative value.
    EXPECT_EQ((RTM_SLACK(7, 1) - MAX).m_value, MAXV);
    EXPECT_EQ((ILL + MAX).m_value, ILLV);
    EXPECT_EQ((MAX - ILL).m_value, ILLV);
    // Different divisors, so this is ordinary arithmetic: 2147483647 - 2.5 = 2147483644.5, which
    // rounds half up to 2147483645.
    const RTM_SLACK mixed = MAX - RTM_SLACK(5, 2);
    EXPECT_EQ(mixed.m_value, 2147483645);
    EXPECT_EQ(mixed.m_divisor, 1);
    // from_double() scales by the divisor, rounds half up and saturates, so values outside 32 bits
    // end at the two limits.
    EXPECT_EQ(RTM_SLACK::from_double(-3.0e9, 1).m_value, ILLV);
    EXPECT_EQ(RTM_SLACK::from_double(3.0e9, 1).m_value, MAXV);
    EXPECT_EQ(RTM_SLACK::from_double(-2.5, 2).m_value, -5);
    EXPECT_EQ(RTM_SLACK::from_double(-0.25, 2).m_value, 0); // floor(-0.5 + 0.5)
    // Finite sums leaving 32 bits saturate to the arithmetic's range.
    EXPECT_EQ((RTM_SLACK(2000000000, 5) + RTM_SLACK(2000000000, 5)).m_value, MAXV);
    EXPECT_EQ((RTM_SLACK(-2000000000, 5) - RTM_SLACK(2000000000, 5)).m_value, ILLV);
    // MIN_SLACK is an ordinary value to the arithmetic.
    EXPECT_EQ((RTM_SLACK::MIN_SLACK + RTM_SLACK(0, 1)).m_value, ILLV);
}

TEST(Slack, InterpolationAgainstExactRationals)
{
    std::mt19937 rng(9);
    auto slacks = sample_slacks(rng, 120);
    int checked = 0;
    for (const auto &a : slacks) {
        for (const auto &b : slacks) {
            // interpolate() demands a <= b, so pairs in the other order are left out.
            if (!(a <= b))
                continue;
            // Adds 1 to the second weight when the first is 0, because the two must not both be
            // zero.
            const int64_t wa = rng() % 1000, wb = rng() % 1000 + (wa == 0);
            const RTM_SLACK got = RTM_SLACK::interpolate(a, b, wa, wb);
            const std::string what = str(a) + " .. " + str(b) + " w " + std::to_string(wa) + "/" + std::to_string(wb);
            ASSERT_TRUE(a <= got && got <= b) << what;
            const RAT ra = real_of(a), rb = real_of(b);
            // Weighted mean in which wa belongs to a and wb to b, over a common denominator.
            const RAT mean{wb * rb.p * ra.q + wa * ra.p * rb.q, (wa + wb) * ra.q * rb.q};
            bool near_tie = false;
            const RTM_SLACK c(round_exact(mean, a.m_divisor, &near_tie), a.m_divisor);
            // Rounding to a's divisor can leave the interval, and then the end point itself is
            // returned with its own divisor. Between {0, 1} and {2, 3} with all weight on b, 2/3
            // rounds to {1, 1}, which lies above b, so the result is {2, 3}.
            const RTM_SLACK want = c < a ? a : c > b ? b : c;
            // Near ties skip the exact comparison, but the bounds asserted above hold for them
            // too.
            if (!near_tie) {
                ASSERT_EQ(got.m_value, want.m_value) << what;
                ASSERT_EQ(got.m_divisor, want.m_divisor) << what;
            }
            ++checked;
        }
    }
    // Guards against a loop that skips nearly all pairs and passes without testing anything.
    EXPECT_GT(checked, 1000);
    const RTM_SLACK a(-30, 1000);
    EXPECT_EQ(RTM_SLACK::interpolate(a, a, 1, 1).m_value, -30);
    // (400 * 0 + 600 * 400) / 1000 = 240.
    EXPECT_EQ(RTM_SLACK::interpolate(RTM_SLACK(0, 1), RTM_SLACK(400, 1), 400, 600).m_value, 240);
    try {
        RTM_SLACK::interpolate(a, a, 0, 0);
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        // The condition text is compared literally, so rewording the check in the code means
        // changing this string as well.
        EXPECT_EQ(e.condition(), "weight_a >= 0 && weight_b >= 0 && (weight_a + weight_b > 0)");
        EXPECT_EQ(e.subsystem(), "RTM");
    }
    EXPECT_THROW(RTM_SLACK::interpolate(a, a, -1, 2), MSG_INTERNAL_ERROR_EXCEPTION);
    try {
        RTM_SLACK::interpolate(RTM_SLACK(5, 1), RTM_SLACK(4, 1), 1, 1);
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "a <= b");
    }
}

TEST(Slack, NearOrAbove)
{
    // The tolerance is 2 at divisor 1000: 98 still counts as near 100, and 97 does not.
    EXPECT_TRUE(RTM_SLACK(98, 1000).is_near_or_above(RTM_SLACK(100, 1000)));
    EXPECT_FALSE(RTM_SLACK(97, 1000).is_near_or_above(RTM_SLACK(100, 1000)));
    EXPECT_TRUE(RTM_SLACK(49, 500).is_near_or_above(RTM_SLACK(100, 1000))); // 49.5+ of 500 ps + 2 of 1000 ps
    EXPECT_TRUE(RTM_SLACK::MAX_SLACK.is_near_or_above(RTM_SLACK(5, 1)));
    EXPECT_FALSE(RTM_SLACK::ILLEGAL_SLACK.is_near_or_above(RTM_SLACK(-5, 1)));
}

// Round trips in both directions against exact integer formulas. One loop starts from
// whole-picosecond gaps, the other from frequencies that rarely match one.
TEST(Slack, FmaxConversionsFrom50MHzTo3GHz)
{
    // Slack -> Hz is 1e12 / (divisor - value) rounded half up; Hz -> slack gives the value back.
    for (int32_t period : {333, 1000, 1250, 4000, 10000, 20000}) {
        for (int32_t gap = 333; gap <= 20000; gap += 7) { // periods of 3 GHz down to 50 MHz
            // The value is chosen so that divisor minus value equals gap, which makes gap the
            // period in picoseconds that the conversion sees.
            RTM_SLACK s(period - gap, period);
            const uint64_t hz = s.to_fmax_hz();
            // floor(1e12 / gap + 1/2) with the fractions cleared, hence twice 1e12 plus gap over
            // twice gap.
            const I128 want = floor_div(I128(2000000000000LL) + gap, I128(2) * gap);
            ASSERT_EQ(I128(hz), want) << period << " " << gap;
            // Starts from value 0 to show that the call replaces the value and works from the
            // divisor already stored. The way back is exact because rounding to whole Hz moves
            // even the 20000 ps period by about 0.0002 ps, far below half a unit.
            RTM_SLACK back(0, period);
            back.set_from_fmax_hz(hz);
            ASSERT_EQ(back.m_value, s.m_value) << period << " " << gap;
        }
    }
    // Hz -> slack is floor(divisor - 1e12 / f + 1/2); back to Hz within one picosecond of period.
    for (double mhz = 50; mhz <= 3000; mhz *= 1.0137) {
        const uint64_t f = static_cast<uint64_t>(mhz * 1e6);
        RTM_SLACK s(0, 20000);
        s.set_from_fmax_hz(f);
        // The same clearing of fractions applied to 20000 - 1e12 / f + 1/2.
        const I128 want = floor_div(I128(2) * (I128(20000) * f - 1000000000000LL) + f, I128(2) * f);
        ASSERT_EQ(s.m_value, want) << f;
        const double period_in = 1e12 / double(f), period_out = 1e12 / double(s.to_fmax_hz());
        // The value is a whole number of picoseconds, so its rounding moves the period by at most
        // 0.5.
        ASSERT_LE(std::abs(period_in - period_out), 0.5 + 1e-6) << f;
    }
    // The period is 1000 - 100 = 900 ps, and 1e12 / 900 rounds to 1111111111 Hz.
    EXPECT_EQ(RTM_SLACK(100, 1000).to_fmax_hz(), 1111111111u);
    // The text holds value, divisor, their ratio and the frequency in MHz.
    EXPECT_EQ(RTM_SLACK(100, 1000).to_string(), "(100, 1000, 0.100000, 1111.111111)");
    // A value that reaches the divisor leaves no period. Zero and negative periods both give the
    // largest integer and not a division by zero.
    EXPECT_EQ(RTM_SLACK(1000, 1000).to_fmax_hz(), UINT64_MAX);
    EXPECT_EQ(RTM_SLACK(MAXV, 1).to_fmax_hz(), UINT64_MAX);
    // A zero divisor has no period to convert and gives 0 Hz.
    EXPECT_EQ(RTM_SLACK(-5, 0).to_fmax_hz(), 0u);
    EXPECT_EQ(RTM_SLACK(ILLV, 1000).to_fmax_hz(), 466u); // 1e12 / 2147484647
    RTM_SLACK z(5, 1000);
    z.set_from_fmax_hz(0);
    // Zero frequency, like the zero divisor below, turns the value into the illegal one.
    EXPECT_EQ(z.m_value, ILLV);
    RTM_SLACK d0(5, 0);
    d0.set_from_fmax_hz(100000000);
    EXPECT_EQ(d0.m_value, ILLV);
    RTM_SLACK slow(5, 1000);
    slow.set_from_fmax_hz(1); // 1 Hz: a period far beyond 32 bits saturates
    EXPECT_EQ(slow.m_value, ILLV);
}

namespace {

// Both arguments must have the same length, since enabled is indexed by the size of s. The vector
// is filled with {0, 1} first and then overwritten entry by entry.
RTM_SLACK_VEC make_vec(const std::vector<RTM_SLACK> &s, const std::vector<bool> &enabled)
{
    RTM_SLACK_VEC v(static_cast<uint32_t>(s.size()), RTM_SLACK(0, 1));
    for (uint32_t i = 0; i < s.size(); ++i) {
        v[i] = s[i];
        v.set_ct_enabled(i, enabled[i]);
    }
    return v;
}

} // namespace

TEST(SlackVec, ElementWiseBuildersFollowTheScalarRules)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 7, so empty vectors are covered as well.
        const uint32_t n = rng() % 8;
        std::vector<RTM_SLACK> xs, ys;
        std::vector<bool> en;
        auto pool = sample_slacks(rng, 40);
        for (uint32_t i = 0; i < n; ++i) {
            RTM_SLACK x = pool[rng() % pool.size()], y = pool[rng() % pool.size()];
            // Gives about half of the pairs a common divisor, so both the integer path and the
            // rounding path of the arithmetic are used.
            if (rng() % 2)
                y.m_divisor = x.m_divisor;
            if (y < x) // keep a <= b for interpolation
                std::swap(x, y);
            xs.push_back(x);
            ys.push_back(y);
            // About two in three transfers are enabled. Both vectors get the same flags because
            // the operations refuse vectors whose flags differ.
            en.push_back(rng() % 3 != 0);
        }
        const RTM_SLACK_VEC a = make_vec(xs, en), b = make_vec(ys, en);
        const RTM_SLACK_VEC sum = RTM_SLACK_VEC::add(a, b), diff = RTM_SLACK_VEC::subtract(a, b),
                            lo = RTM_SLACK_VEC::min(a, b), hi = RTM_SLACK_VEC::max(a, b),
                            mid = RTM_SLACK_VEC::interpolate(a, b, 3, 5), tripled = a.scale(3), ab = a.abs();
        bool all_le = true, all_ge = true, all_lt = true, all_eq = true;
        // Values are checked for disabled entries too: the builders compute each element and carry
        // its flag along. The flags matter just for the comparisons.
        for (uint32_t i = 0; i < n; ++i) {
            const RTM_SLACK s = sum[i], d = diff[i], l = lo[i], h = hi[i];
            ASSERT_TRUE(s.m_value == (xs[i] + ys[i]).m_value && s.m_divisor == xs[i].m_divisor);
            ASSERT_TRUE(d.m_value == (xs[i] - ys[i]).m_value);
            ASSERT_TRUE(l.m_value == (ys[i] < xs[i] ? ys[i] : xs[i]).m_value);
            // On a tie the left operand is kept. The divisor shows which one was chosen, since {5,
            // 2} and {10, 4} order as equal.
            ASSERT_TRUE(l.m_divisor == (ys[i] < xs[i] ? ys[i] : xs[i]).m_divisor);
            ASSERT_TRUE(h.m_divisor == (ys[i] > xs[i] ? ys[i] : xs[i]).m_divisor);
            ASSERT_EQ(mid[i].m_value, RTM_SLACK::interpolate(xs[i], ys[i], 3, 5).m_value);
            ASSERT_EQ(tripled[i].m_value, sat(I128(xs[i].m_value) * 3));
            // Negated in 128 bits, because the magnitude of the minimum does not fit 32 bits; the
            // expected result saturates.
            ASSERT_EQ(ab[i].m_value, sat(xs[i].m_value < 0 ? -I128(xs[i].m_value) : I128(xs[i].m_value)));
            for (const RTM_SLACK_VEC *v : {&sum, &diff, &lo, &hi, &mid, &tripled, &ab})
                ASSERT_EQ(v->is_ct_enabled(i), bool(en[i]));
            if (en[i]) {
                all_le &= xs[i] <= ys[i];
                all_ge &= xs[i] >= ys[i];
                all_lt &= xs[i] < ys[i];
                all_eq &= xs[i] == ys[i];
            }
        }
        const bool any_enabled = std::find(en.begin(), en.end(), true) != en.end();
        ASSERT_EQ(a <= b, all_le);
        ASSERT_EQ(a >= b, all_ge);
        ASSERT_EQ(a == b, all_eq);
        // Strict less-than needs at least one enabled transfer, while <=, >= and == hold when
        // there is none.
        ASSERT_EQ(a < b, any_enabled && all_lt);
    }
}

TEST(SlackVec, InPlaceOperationsAndText)
{
    RTM_SLACK_VEC v = make_vec({{10, 100}, {-20, 200}, {RTM_SLACK::MIN_SLACK}, {7, 1}}, {true, false, true, false});
    EXPECT_EQ(v.abs()[2].m_value, MAXV); // |-2^31| does not fit: saturated
    // Looks at raw values with a strict comparison: the enabled 10 is above 9 but not above 10.
    EXPECT_TRUE(v.has_value_above(9));
    EXPECT_FALSE(v.has_value_above(10));
    RTM_SLACK_VEC w = v;
    // Enabled entries change and disabled ones stay: 10 becomes 5 and -20 is untouched.
    w.subtract_from_enabled(5);
    EXPECT_EQ(w[0].m_value, 5);
    EXPECT_EQ(w[1].m_value, -20);
    EXPECT_EQ(w[2].m_value, ILLV); // saturated
    w.set_enabled_values(4);
    EXPECT_EQ(w[0].m_value, 4);
    EXPECT_EQ(w[3].m_value, 7);
    // The counterpart for disabled entries replaces the whole slack, divisor included.
    w.fill_disabled(RTM_SLACK(1, 9));
    EXPECT_EQ(w[1].m_divisor, 9);
    EXPECT_EQ(w[3].m_value, 1);
    // Sets each value to its own divisor, so the first entry with divisor 100 becomes 100.
    w.set_values_to_divisors();
    EXPECT_EQ(w[0].m_value, 100);
    w.apply_abs();
    RTM_SLACK_VEC big = make_vec({{MAXV, 1}, {-MAXV, 1}}, {true, true}).scale(2);
    EXPECT_EQ(big[0].m_value, MAXV);
    EXPECT_EQ(big[1].m_value, ILLV);
    // Disabled entries are printed like the others, without a mark. For {1, 2} the period is 1 ps,
    // which gives 1000000 MHz.
    EXPECT_EQ(make_vec({{100, 1000}, {1, 2}}, {true, false}).to_string(),
              "[(100, 1000, 0.100000, 1111.111111), (1, 2, 0.500000, 1000000.000000)]");
    EXPECT_EQ(RTM_SLACK_VEC().to_string(), "[]");
}

TEST(SlackVec, ComparisonsWithoutEnabledTransfersAndMismatches)
{
    const RTM_SLACK_VEC empty;
    // With nothing enabled a vector is not less than itself, yet it is equal; the same holds for
    // the two fully disabled vectors below despite their different values.
    EXPECT_FALSE(empty < empty);
    EXPECT_TRUE(empty <= empty && empty >= empty && empty == empty);
    const RTM_SLACK_VEC off = make_vec({{1, 1}, {2, 1}}, {false, false});
    const RTM_SLACK_VEC off2 = make_vec({{9, 1}, {0, 1}}, {false, false});
    EXPECT_FALSE(off < off2);
    EXPECT_TRUE(off <= off2 && off >= off2 && off == off2);

    const RTM_SLACK_VEC three(3, RTM_SLACK(0, 1));
    try {
        (void)(three == off);
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "a.m_slacks.size() == b.m_slacks.size()");
    }
    // Same length as off but with one flag different, so the size check passes and the flag check
    // is the one that fires.
    const RTM_SLACK_VEC on = make_vec({{1, 1}, {2, 1}}, {true, false});
    try {
        (void)RTM_SLACK_VEC::add(on, off);
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "a.m_ct_enabled == b.m_ct_enabled");
    }
    EXPECT_THROW((void)(off < on), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW((void)on.is_near_or_above(off), MSG_INTERNAL_ERROR_EXCEPTION);

    const RTM_SLACK_VEC target = make_vec({{100, 1000}, {100, 1000}}, {true, false});
    // Disabled entries do not count: -900 in second place does no harm, and 900 in the next line
    // cannot rescue the 97 that misses the tolerance.
    EXPECT_TRUE(make_vec({{98, 1000}, {-900, 1000}}, {true, false}).is_near_or_above(target));
    EXPECT_FALSE(make_vec({{97, 1000}, {900, 1000}}, {true, false}).is_near_or_above(target));
}

// Each super clock transfer receives the smallest slack of its members. The first member met
// decides whether it is enabled, so the order of the clock transfers matters.
TEST(SlackVec, FoldToSuperClockTransfers)
{
    // Clock transfers 0..5 in super clock transfers 0, 1, 0, 2, 1, 2; super clock transfer 3 is empty.
    const RTM_SUPER_CT_TABLE mapping({0, 1, 0, 2, 1, 2}, 4);
    RTM_SLACK_VEC v = make_vec({{50, 1000}, {40, 500}, {30, 1000}, {-5, 100}, {90, 1000}, {70, 700}},
                               {true, true, true, false, true, true});
    const RTM_SLACK_VEC f = v.to_super_ct_slacks(mapping);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].m_value, 30); // minimum of {50, 1000} and {30, 1000}
    // The comparison is between ratios, 0.08 against 0.09, and the winner keeps its own divisor.
    EXPECT_EQ(f[1].m_value, 40); // {40, 500} = 0.08 is below {90, 1000}
    EXPECT_EQ(f[1].m_divisor, 500);
    EXPECT_TRUE(f.is_ct_enabled(0) && f.is_ct_enabled(1));
    // Disabled first entry: the super clock transfer is disabled, holds that entry's slack, and its
    // later (enabled) transfer is not looked at.
    EXPECT_FALSE(f.is_ct_enabled(2));
    EXPECT_EQ(f[2].m_value, -5);
    EXPECT_EQ(f[2].m_divisor, 100);
    // A super clock transfer without members stays enabled at the maximum, the neutral value for a
    // minimum.
    EXPECT_TRUE(f.is_ct_enabled(3));
    EXPECT_TRUE(f[3] == RTM_SLACK::MAX_SLACK);

    // A disabled first entry at MAX_SLACK leaves MAX_SLACK.
    RTM_SLACK_VEC m = make_vec({{MAXV, 1}, {1, 1}}, {false, true});
    const RTM_SLACK_VEC fm = m.to_super_ct_slacks(RTM_SUPER_CT_TABLE({0, 0}, 1));
    EXPECT_FALSE(fm.is_ct_enabled(0));
    EXPECT_TRUE(fm[0] == RTM_SLACK::MAX_SLACK);

    // Enabled first, disabled second: internal error.
    RTM_SLACK_VEC bad = make_vec({{1, 1}, {2, 1}}, {true, false});
    try {
        (void)bad.to_super_ct_slacks(RTM_SUPER_CT_TABLE({0, 0}, 1));
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "result.is_ct_enabled(super_ct_index) == is_ct_enabled(ct_index)");
    }
    // Size mismatch: the clock-transfer count and the size, printed as on every platform.
    try {
        (void)bad.to_super_ct_slacks(RTM_SUPER_CT_TABLE({0, 0, 0}, 1));
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        // Here the condition text carries the actual numbers, three mapped transfers against a
        // vector of two, so both belong to the expected string.
        EXPECT_EQ(e.condition(), "num_cts=3 size()=2");
    }
    // The table has six entries, so 6 is the first index past its end.
    try {
        (void)mapping.get_super_ct(6);
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "ct_index = 6 size = 6");
    }
    // A mapping that names a super clock transfer beyond the count is refused, not written past.
    EXPECT_THROW((void)bad.to_super_ct_slacks(RTM_SUPER_CT_TABLE({0, 5}, 1)), MSG_INTERNAL_ERROR_EXCEPTION);
}
