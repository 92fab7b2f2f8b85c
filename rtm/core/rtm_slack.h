// Slack values of the engine.
//
// RTM_SLACK is a slack normalised to the clock period it belongs to: {m_value, m_divisor} in
// picoseconds, magnitude m_value / m_divisor. Slacks of different periods are ordered exactly by
// 64-bit cross-multiplication (a divisor below 2 counts as 1); sums and differences of slacks of
// one period stay integral, mixed periods go through double precision. Sentinels: MAX_SLACK
// (unbounded), MIN_SLACK (lowest value, start of the binary search) and ILLEGAL_SLACK (no valid
// slack, the lower saturation value, absorbing in addition and subtraction).
//
// RTM_SLACK_VEC holds one slack per clock transfer (or per super clock transfer) with an enabled
// bit each; the timing analysis, the binary search of slack targets and Fast Forward keep
// worst-case slacks, targets and bounds in it, compare whole vectors over the enabled transfers and
// fold per-clock-transfer vectors into per-super-clock-transfer vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h/ztl_bool_vector_sys.h"

class RTM_SLACK
{
public:
    static const RTM_SLACK MAX_SLACK;
    static const RTM_SLACK MIN_SLACK;
    static const RTM_SLACK ILLEGAL_SLACK;
    static constexpr int32_t s_max_value = 2147483647;
    static constexpr int32_t s_illegal_value = -2147483647;

    constexpr RTM_SLACK() = default;
    constexpr RTM_SLACK(int32_t value, int32_t divisor) : m_value(value), m_divisor(divisor) {}

    // {floor(x * d + 0.5), d}, saturated to [-2147483647, 2147483647].
    static RTM_SLACK from_double(double x, int32_t d);
    // m_value / m_divisor, or -2147483647.0 when the divisor is not positive.
    double to_double() const;

    // Ordering by cross-multiplication, a divisor below 2 counting as 1.
    bool operator<(const RTM_SLACK &b) const { return cross(*this, b) < cross(b, *this); }
    bool operator<=(const RTM_SLACK &b) const { return cross(*this, b) <= cross(b, *this); }
    bool operator>(const RTM_SLACK &b) const { return cross(*this, b) > cross(b, *this); }
    bool operator>=(const RTM_SLACK &b) const { return cross(*this, b) >= cross(b, *this); }
    // Equality with the stored divisors: {3, 0} != {3, 1}, {0, 0} == {0, 1}.
    bool operator==(const RTM_SLACK &b) const
    {
        return static_cast<int64_t>(m_value) * b.m_divisor == static_cast<int64_t>(b.m_value) * m_divisor;
    }
    bool operator!=(const RTM_SLACK &b) const { return !(*this == b); }

    // Built in this slack's period; see rtm_slack.cpp for the sentinel rules.
    RTM_SLACK operator+(const RTM_SLACK &b) const;
    RTM_SLACK operator-(const RTM_SLACK &b) const;

    // Weighted mean of a <= b, in a's period, kept within [a, b].
    static RTM_SLACK interpolate(const RTM_SLACK &a, const RTM_SLACK &b, int64_t weight_a, int64_t weight_b);

    // True when this slack plus two picoseconds of the target's period reaches the target.
    bool is_near_or_above(const RTM_SLACK &target) const;

    // The clock frequency in Hz this slack allows; all bits set when unbounded (value >= divisor),
    // 0 for a divisor that is not positive.
    uint64_t to_fmax_hz() const;
    // Sets m_value from a frequency in Hz, keeping m_divisor; ILLEGAL_SLACK's value for f = 0 or a
    // divisor that is not positive.
    void set_from_fmax_hz(uint64_t f);

    // "(value, divisor, real value, MHz)".
    std::string to_string() const;

    int32_t m_value = 0;
    int32_t m_divisor = 1;

private:
    static constexpr int64_t norm(int32_t d) { return d >= 2 ? d : 1; }
    static constexpr int64_t cross(const RTM_SLACK &a, const RTM_SLACK &b)
    {
        return static_cast<int64_t>(a.m_value) * norm(b.m_divisor);
    }
};

inline constexpr RTM_SLACK RTM_SLACK::MAX_SLACK{2147483647, 1};
inline constexpr RTM_SLACK RTM_SLACK::MIN_SLACK{-2147483647 - 1, 1};
inline constexpr RTM_SLACK RTM_SLACK::ILLEGAL_SLACK{-2147483647, 1};

// What folding a per-clock-transfer vector needs of the clock-transfer registry: the number of
// clock transfers and of super clock transfers, and the super clock transfer of each clock
// transfer. The registry of the retiming graphs implements it; RTM_SUPER_CT_TABLE is a plain one.
class RTM_SUPER_CT_MAPPING
{
public:
    virtual ~RTM_SUPER_CT_MAPPING() = default;
    virtual int get_num_ct() const = 0;
    virtual int get_num_superct() const = 0;
    // The super clock transfer of a clock transfer; an index outside the map is an internal error.
    virtual int get_super_ct(int ct_index) const = 0;
};

// A mapping held in a table indexed by clock-transfer id.
class RTM_SUPER_CT_TABLE : public RTM_SUPER_CT_MAPPING
{
public:
    RTM_SUPER_CT_TABLE(std::vector<int> ct_to_super_ct, int num_superct)
        : m_ct_to_parent_ct_mapper(std::move(ct_to_super_ct)), m_num_superct(num_superct)
    {
    }
    int get_num_ct() const override { return static_cast<int>(m_ct_to_parent_ct_mapper.size()); }
    int get_num_superct() const override { return m_num_superct; }
    int get_super_ct(int ct_index) const override;

private:
    std::vector<int> m_ct_to_parent_ct_mapper;
    int m_num_superct;
};

class RTM_SLACK_VEC
{
public:
    RTM_SLACK_VEC() = default;
    // n copies of fill, every transfer enabled.
    RTM_SLACK_VEC(uint32_t n, const RTM_SLACK &fill);

    uint32_t size() const { return static_cast<uint32_t>(m_slacks.size()); }
    RTM_SLACK &operator[](uint32_t i) { return m_slacks[i]; }
    const RTM_SLACK &operator[](uint32_t i) const { return m_slacks[i]; }
    bool is_ct_enabled(uint32_t i) const { return m_ct_enabled.at(i); }
    void set_ct_enabled(uint32_t i, bool on) { m_ct_enabled.set_range(i, i, on); }
    const ZTL_BOOL_VECTOR &enabled_bits() const { return m_ct_enabled; }

    // Element-wise builders; the enabled bits come from a (both operands must have the same size
    // and the same enabled bits).
    static RTM_SLACK_VEC subtract(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    static RTM_SLACK_VEC add(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    static RTM_SLACK_VEC min(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    static RTM_SLACK_VEC max(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    static RTM_SLACK_VEC interpolate(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b, int64_t weight_a,
                                     int64_t weight_b);
    // Values times k (64-bit, saturated to [-2147483647, 2147483647]), divisors kept.
    RTM_SLACK_VEC scale(int32_t k) const;
    RTM_SLACK_VEC abs() const;
    void apply_abs();
    void set_enabled_values(int32_t k);
    void subtract_from_enabled(int32_t k);
    void fill_disabled(const RTM_SLACK &s);
    void set_values_to_divisors();
    // Whether some element, enabled or not, has a value above k.
    bool has_value_above(int32_t k) const;

    // Comparisons over the enabled transfers; true when none is enabled, except <, which is then
    // false.
    friend bool operator==(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    friend bool operator<=(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    friend bool operator>=(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    friend bool operator<(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);

    // Every enabled element within two picoseconds of the target's, or above it.
    bool is_near_or_above(const RTM_SLACK_VEC &target) const;

    // One element per super clock transfer: the minimum over its clock transfers. A super clock
    // transfer is enabled when its first clock transfer is, and then all of them must be.
    RTM_SLACK_VEC to_super_ct_slacks(const RTM_SUPER_CT_MAPPING &domain_mgr) const;

    // "[" elements by RTM_SLACK::to_string, ", " between them "]", enabled or not.
    std::string to_string() const;

private:
    static void check_compatible(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    template <class FN>
    static RTM_SLACK_VEC combine(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b, FN &&fn);
    template <class FN>
    static bool all_enabled(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b, FN &&fn);

    std::vector<RTM_SLACK> m_slacks;
    ZTL_BOOL_VECTOR m_ct_enabled;
};
