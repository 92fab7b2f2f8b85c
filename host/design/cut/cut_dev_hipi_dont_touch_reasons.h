// The set of reasons why the retimer may not touch a register slot or node: a 64-bit set, bit N
// for reason N (0..58 used), with the texts reports print.
// Used by the engine's don't-touch manager, Fast Forward recommendations and the reports.
#pragma once

#include <cstdint>
#include <string>

class CUT_DEV_HIPI_DONT_TOUCH_REASONS
{
public:
    static constexpr int NUM_REASONS = 59;

    CUT_DEV_HIPI_DONT_TOUCH_REASONS() = default;
    explicit CUT_DEV_HIPI_DONT_TOUCH_REASONS(uint64_t bits) : m_bits(bits) {}

    uint64_t to_ullong() const { return m_bits; }
    bool test(int n) const { return n >= 0 && n < 64 && ((m_bits >> n) & 1u); }
    CUT_DEV_HIPI_DONT_TOUCH_REASONS &set(int n)
    {
        if (n >= 0 && n < 64)
            m_bits |= uint64_t(1) << n;
        return *this;
    }
    // Every reason (all 64 bits).
    CUT_DEV_HIPI_DONT_TOUCH_REASONS &set()
    {
        m_bits = ~uint64_t(0);
        return *this;
    }
    CUT_DEV_HIPI_DONT_TOUCH_REASONS &reset(int n)
    {
        if (n >= 0 && n < 64)
            m_bits &= ~(uint64_t(1) << n);
        return *this;
    }
    CUT_DEV_HIPI_DONT_TOUCH_REASONS &reset()
    {
        m_bits = 0;
        return *this;
    }
    bool none() const { return m_bits == 0; }
    bool any() const { return m_bits != 0; }
    int count() const { return __builtin_popcountll(m_bits); }
    CUT_DEV_HIPI_DONT_TOUCH_REASONS operator~() const { return CUT_DEV_HIPI_DONT_TOUCH_REASONS(~m_bits); }
    friend CUT_DEV_HIPI_DONT_TOUCH_REASONS operator&(CUT_DEV_HIPI_DONT_TOUCH_REASONS a, CUT_DEV_HIPI_DONT_TOUCH_REASONS b)
    {
        return CUT_DEV_HIPI_DONT_TOUCH_REASONS(a.m_bits & b.m_bits);
    }
    friend CUT_DEV_HIPI_DONT_TOUCH_REASONS operator|(CUT_DEV_HIPI_DONT_TOUCH_REASONS a, CUT_DEV_HIPI_DONT_TOUCH_REASONS b)
    {
        return CUT_DEV_HIPI_DONT_TOUCH_REASONS(a.m_bits | b.m_bits);
    }
    CUT_DEV_HIPI_DONT_TOUCH_REASONS &operator&=(CUT_DEV_HIPI_DONT_TOUCH_REASONS o)
    {
        m_bits &= o.m_bits;
        return *this;
    }
    CUT_DEV_HIPI_DONT_TOUCH_REASONS &operator|=(CUT_DEV_HIPI_DONT_TOUCH_REASONS o)
    {
        m_bits |= o.m_bits;
        return *this;
    }
    friend bool operator==(CUT_DEV_HIPI_DONT_TOUCH_REASONS a, CUT_DEV_HIPI_DONT_TOUCH_REASONS b) { return a.m_bits == b.m_bits; }
    friend bool operator!=(CUT_DEV_HIPI_DONT_TOUCH_REASONS a, CUT_DEV_HIPI_DONT_TOUCH_REASONS b) { return a.m_bits != b.m_bits; }

    // The reasons' texts joined with ", " in reason order ("" for none).
    std::string get_string() const;
    // The text of one reason ("Unknown reason" outside 0..58).
    static const char *get_type_string(int n);

private:
    uint64_t m_bits = 0;
};
