// Slack values: arithmetic with sentinels, frequency conversions, slack vectors and their fold to
// super clock transfers.
#include "core/rtm_slack.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/rtm_assert.h"

namespace {

constexpr double s_two_pow_64 = 18446744073709551616.0;

// Clamps to [-2147483647, 2147483647]. The lower end is the illegal value, so an exact result of
// -2147483648 also comes back as -2147483647, and arithmetic clamped here can't yield MIN_SLACK's
// value.
int32_t saturate(int64_t v)
{
    if (v > RTM_SLACK::s_max_value)
        return RTM_SLACK::s_max_value;
    if (v < RTM_SLACK::s_illegal_value)
        return RTM_SLACK::s_illegal_value;
    return static_cast<int32_t>(v);
}

// floor(x + 0.5) saturated like RTM_SLACK::from_double; not-a-number counts as no valid slack.
int32_t round_saturated(double x)
{
    // Halves round up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(x + 0.5);
    // Not-a-number has to be caught before the range tests: it fails both comparisons and would
    // reach the cast, whose result is then undefined.
    if (std::isnan(r))
        return RTM_SLACK::s_illegal_value;
    // The limits are compared as doubles, because casting a double outside the int32_t range is
    // undefined.
    if (r >= 2147483647.0)
        return RTM_SLACK::s_max_value;
    if (r <= -2147483647.0)
        return RTM_SLACK::s_illegal_value;
    return static_cast<int32_t>(r);
}

// Sum or difference of two slacks; the result is in a's period.
RTM_SLACK add_or_subtract(const RTM_SLACK &a, const RTM_SLACK &b, bool subtract)
{
    // Numerators of different periods can't be added directly, so the real values are combined and
    // rescaled to a's divisor: {3, 4} + {1, 2} is 1.25, which becomes {5, 4}.
    if (a.m_divisor != b.m_divisor) {
        const double x = subtract ? a.to_double() - b.to_double() : a.to_double() + b.to_double();
        return RTM_SLACK::from_double(x, a.m_divisor);
    }
    int32_t v;
    // The illegal value is tested before the unbounded one, so within one period illegal plus
    // unbounded stays illegal.
    if (a.m_value == RTM_SLACK::s_illegal_value || b.m_value == RTM_SLACK::s_illegal_value) {
        v = RTM_SLACK::s_illegal_value;
    } else if (a.m_value == RTM_SLACK::s_max_value || b.m_value == RTM_SLACK::s_max_value) {
        // Unbounded minus unbounded is defined as 0, so two unbounded slacks show no difference.
        v = subtract && a.m_value == b.m_value ? 0 : RTM_SLACK::s_max_value;
    } else {
        // Finite operands whose exact result leaves 32 bits saturate like the other paths.
        const int64_t exact = subtract ? static_cast<int64_t>(a.m_value) - b.m_value
                                       : static_cast<int64_t>(a.m_value) + b.m_value;
        // The sum is taken in 64 bits because 2000000000 + 2000000000 would overflow int32_t; here
        // it becomes 2147483647.
        v = saturate(exact);
    }
    return RTM_SLACK(v, a.m_divisor);
}

} // namespace

RTM_SLACK RTM_SLACK::from_double(double x, int32_t d)
{
    return RTM_SLACK(round_saturated(x * d), d);
}

double RTM_SLACK::to_double() const
{
    return m_divisor > 0 ? static_cast<double>(m_value) / m_divisor : -2147483647.0;
}

RTM_SLACK RTM_SLACK::operator+(const RTM_SLACK &b) const
{
    return add_or_subtract(*this, b, false);
}

RTM_SLACK RTM_SLACK::operator-(const RTM_SLACK &b) const
{
    return add_or_subtract(*this, b, true);
}

// Each weight pulls towards its own operand. With a = {100, 1000}, b = {200, 1000}, weight_a = 1
// and weight_b = 3, the mean is 0.175 and the result {175, 1000}.
RTM_SLACK RTM_SLACK::interpolate(const RTM_SLACK &a, const RTM_SLACK &b, int64_t weight_a, int64_t weight_b)
{
    RTM_ASSERT(a <= b);
    RTM_ASSERT(weight_a >= 0 && weight_b >= 0 && (weight_a + weight_b > 0));
    const double wa = static_cast<double>(weight_a);
    const double wb = static_cast<double>(weight_b);
    const double mean = (wb * b.to_double() + wa * a.to_double()) / (wa + wb);
    // Rounding to a's period can leave [a, b], hence the two tests below. With a = {0, 1}, b = {6,
    // 10} and all the weight on b, 0.6 rounds to {1, 1}, which is above b, so b itself is returned
    // with its divisor 10.
    const RTM_SLACK c(round_saturated(mean * a.m_divisor), a.m_divisor);
    if (c < a)
        return a;
    if (c > b)
        return b;
    return c;
}

// Against a target of {500, 1000}, {498, 1000} passes because 498 + 2 reaches 500, while {497,
// 1000} fails.
bool RTM_SLACK::is_near_or_above(const RTM_SLACK &target) const
{
    return *this + RTM_SLACK(2, target.m_divisor) >= target;
}

// The divisor is the period in picoseconds, and period minus slack is the shortest period that
// still works: {200, 1000} leaves 800 ps, so 1.25 GHz, and {-1000, 1000} needs 2000 ps, so 500
// MHz.
uint64_t RTM_SLACK::to_fmax_hz() const
{
    // This exit also keeps the difference below at 1 or more, so the division can't meet zero.
    if (m_value >= m_divisor)
        return std::numeric_limits<uint64_t>::max();
    if (m_divisor <= 0)
        return 0;
    // The subtraction is done in 64 bits because a strongly negative value would overflow int32_t.
    const double r = 1.0 / static_cast<double>(static_cast<int64_t>(m_divisor) - m_value);
    if (r > s_two_pow_64)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(std::floor(r * 1e12 + 0.5));
}

// Inverse of to_fmax_hz: with divisor 1000, 1250000000 Hz is a period of 800 ps and gives the
// value 200. A frequency too low for the range saturates to the illegal value.
void RTM_SLACK::set_from_fmax_hz(uint64_t f)
{
    if (f != 0 && m_divisor > 0)
        m_value = round_saturated(m_divisor - 1.0 / (static_cast<double>(f) / 1e12));
    else
        m_value = s_illegal_value;
}

std::string RTM_SLACK::to_string() const
{
    char buf[128];
    std::snprintf(buf, sizeof(buf), "(%d, %d, %f, %f)", m_value, m_divisor, to_double(),
                  static_cast<double>(to_fmax_hz()) / 1000000);
    return buf;
}

int RTM_SUPER_CT_TABLE::get_super_ct(int ct_index) const
{
    if (ct_index < 0 || static_cast<size_t>(ct_index) >= m_ct_to_parent_ct_mapper.size())
        RTM_INTERNAL_ERROR("ct_index = %d size = %ld", ct_index, static_cast<long>(m_ct_to_parent_ct_mapper.size()));
    return m_ct_to_parent_ct_mapper[ct_index];
}

RTM_SLACK_VEC::RTM_SLACK_VEC(uint32_t n, const RTM_SLACK &fill) : m_slacks(n, fill)
{
    m_ct_enabled.resize(n, true);
}

// Element i must mean the same transfer in both vectors, so size and enabled bits have to agree
// before elements are paired.
void RTM_SLACK_VEC::check_compatible(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    RTM_ASSERT(a.m_slacks.size() == b.m_slacks.size());
    RTM_ASSERT(a.m_ct_enabled == b.m_ct_enabled);
}

// Disabled elements are computed too, so fn must accept their values. It receives a's element
// first, which matters for subtract and for the period of the result.
template <class FN>
RTM_SLACK_VEC RTM_SLACK_VEC::combine(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b, FN &&fn)
{
    check_compatible(a, b);
    RTM_SLACK_VEC out;
    out.m_slacks.reserve(a.m_slacks.size());
    for (size_t i = 0; i < a.m_slacks.size(); ++i)
        out.m_slacks.push_back(fn(a.m_slacks[i], b.m_slacks[i]));
    out.m_ct_enabled = a.m_ct_enabled;
    return out;
}

// Stops at the first enabled pair that fails. With no enabled pair it returns true, which is why
// operator< treats that case itself.
template <class FN>
bool RTM_SLACK_VEC::all_enabled(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b, FN &&fn)
{
    check_compatible(a, b);
    for (uint32_t i = 0; i < a.size(); ++i) {
        if (a.m_ct_enabled[i] && !fn(a.m_slacks[i], b.m_slacks[i]))
            return false;
    }
    return true;
}

RTM_SLACK_VEC RTM_SLACK_VEC::subtract(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    return combine(a, b, [](const RTM_SLACK &x, const RTM_SLACK &y) { return x - y; });
}

RTM_SLACK_VEC RTM_SLACK_VEC::add(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    return combine(a, b, [](const RTM_SLACK &x, const RTM_SLACK &y) { return x + y; });
}

RTM_SLACK_VEC RTM_SLACK_VEC::min(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    return combine(a, b, [](const RTM_SLACK &x, const RTM_SLACK &y) { return y < x ? y : x; });
}

RTM_SLACK_VEC RTM_SLACK_VEC::max(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    return combine(a, b, [](const RTM_SLACK &x, const RTM_SLACK &y) { return y > x ? y : x; });
}

// RTM_SLACK::interpolate asserts x <= y, so a must not exceed b in the disabled elements either.
RTM_SLACK_VEC RTM_SLACK_VEC::interpolate(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b, int64_t weight_a,
                                         int64_t weight_b)
{
    return combine(a, b, [&](const RTM_SLACK &x, const RTM_SLACK &y) {
        return RTM_SLACK::interpolate(x, y, weight_a, weight_b);
    });
}

// Sentinels are multiplied like plain numbers: 2147483647 times -1 gives -2147483647, the illegal
// value.
RTM_SLACK_VEC RTM_SLACK_VEC::scale(int32_t k) const
{
    RTM_SLACK_VEC out;
    out.m_slacks.reserve(m_slacks.size());
    for (const RTM_SLACK &s : m_slacks)
        out.m_slacks.emplace_back(saturate(static_cast<int64_t>(s.m_value) * k), s.m_divisor);
    out.m_ct_enabled = m_ct_enabled;
    return out;
}

RTM_SLACK_VEC RTM_SLACK_VEC::abs() const
{
    RTM_SLACK_VEC out(*this);
    out.apply_abs();
    return out;
}

void RTM_SLACK_VEC::apply_abs()
{
    // The absolute value of -2147483648 (MIN_SLACK) does not fit: it becomes 2147483647.
    for (RTM_SLACK &s : m_slacks)
        s.m_value = saturate(std::llabs(static_cast<int64_t>(s.m_value)));
}

// Divisors stay as they are, so k is a number of picoseconds within each transfer's own period.
void RTM_SLACK_VEC::set_enabled_values(int32_t k)
{
    for (uint32_t i = 0; i < size(); ++i) {
        if (m_ct_enabled[i])
            m_slacks[i].m_value = k;
    }
}

// Unlike operator-, this doesn't keep an unbounded value: 2147483647 minus 5 becomes 2147483642.
void RTM_SLACK_VEC::subtract_from_enabled(int32_t k)
{
    for (uint32_t i = 0; i < size(); ++i) {
        if (m_ct_enabled[i])
            m_slacks[i].m_value = saturate(static_cast<int64_t>(m_slacks[i].m_value) - k);
    }
}

// Replaces value and divisor together, unlike the setters for enabled elements, which change the
// value alone.
void RTM_SLACK_VEC::fill_disabled(const RTM_SLACK &s)
{
    for (uint32_t i = 0; i < size(); ++i) {
        if (!m_ct_enabled[i])
            m_slacks[i] = s;
    }
}

// Makes each slack with a positive divisor equal to 1.0, a full period, which to_fmax_hz reports
// as unbounded.
void RTM_SLACK_VEC::set_values_to_divisors()
{
    for (RTM_SLACK &s : m_slacks)
        s.m_value = s.m_divisor;
}

bool RTM_SLACK_VEC::has_value_above(int32_t k) const
{
    for (const RTM_SLACK &s : m_slacks) {
        if (s.m_value > k)
            return true;
    }
    return false;
}

bool operator==(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    return RTM_SLACK_VEC::all_enabled(a, b, [](const RTM_SLACK &x, const RTM_SLACK &y) { return x == y; });
}

bool operator<=(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    return RTM_SLACK_VEC::all_enabled(a, b, [](const RTM_SLACK &x, const RTM_SLACK &y) { return x <= y; });
}

bool operator>=(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    return RTM_SLACK_VEC::all_enabled(a, b, [](const RTM_SLACK &x, const RTM_SLACK &y) { return x >= y; });
}

bool operator<(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    // Without this case all_enabled would return true, and both a < b and b < a would hold for
    // vectors with nothing enabled. The compatibility check still runs.
    if (a.m_slacks.empty() || !a.m_ct_enabled.any()) {
        RTM_SLACK_VEC::check_compatible(a, b);
        return false;
    }
    return RTM_SLACK_VEC::all_enabled(a, b, [](const RTM_SLACK &x, const RTM_SLACK &y) { return x < y; });
}

bool RTM_SLACK_VEC::is_near_or_above(const RTM_SLACK_VEC &target) const
{
    check_compatible(*this, target);
    // Copying the target gives the margin its periods and enabled bits. As the left operand of
    // add, it also puts the sum in the target's periods.
    RTM_SLACK_VEC two(target);
    two.set_enabled_values(2);
    const RTM_SLACK_VEC sum = add(two, *this);
    return sum >= target;
}

RTM_SLACK_VEC RTM_SLACK_VEC::to_super_ct_slacks(const RTM_SUPER_CT_MAPPING &domain_mgr) const
{
    const int num_cts = domain_mgr.get_num_ct();
    if (num_cts < 0 || static_cast<size_t>(num_cts) != m_slacks.size())
        RTM_INTERNAL_ERROR("num_cts=%d size()=%ld", num_cts, static_cast<long>(m_slacks.size()));
    const int num_superct = domain_mgr.get_num_superct();
    // Starting at MAX_SLACK lets the first smaller slack replace it; a super clock transfer
    // without members stays enabled and unbounded. Slacks 5, 3, 9 of one period mapped to 0, 0, 1
    // fold to 3 and 9.
    RTM_SLACK_VEC result(static_cast<uint32_t>(num_superct < 0 ? 0 : num_superct), RTM_SLACK::MAX_SLACK);
    ZTL_BOOL_VECTOR seen;
    seen.resize(result.size());
    for (uint32_t ct_index = 0; ct_index < size(); ++ct_index) {
        const int super_ct = domain_mgr.get_super_ct(static_cast<int>(ct_index));
        if (super_ct < 0 || static_cast<uint32_t>(super_ct) >= result.size())
            RTM_INTERNAL_ERROR("super_ct=%d num_superct=%d", super_ct, num_superct);
        const uint32_t super_ct_index = static_cast<uint32_t>(super_ct);
        // Once the first member has disabled the super clock transfer, later members are skipped,
        // without a check of their own bits.
        if (!result.is_ct_enabled(super_ct_index))
            continue;
        if (!seen[super_ct_index]) {
            if (!is_ct_enabled(ct_index))
                result.set_ct_enabled(super_ct_index, false);
            // The first member settles the enabled bit, and its slack is still folded in below
            // even when it is disabled.
            seen.set(super_ct_index);
        } else {
            RTM_ASSERT(result.is_ct_enabled(super_ct_index) == is_ct_enabled(ct_index));
        }
        if (m_slacks[ct_index] < result.m_slacks[super_ct_index])
            result.m_slacks[super_ct_index] = m_slacks[ct_index];
    }
    return result;
}

std::string RTM_SLACK_VEC::to_string() const
{
    std::string out = "[";
    for (size_t i = 0; i < m_slacks.size(); ++i) {
        if (i != 0)
            out += ", ";
        out += m_slacks[i].to_string();
    }
    out += "]";
    return out;
}
