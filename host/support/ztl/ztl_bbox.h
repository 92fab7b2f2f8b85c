// Axis-aligned bounding box of the host's template library: for each of D dimensions a low and a
// high coordinate of type T. The coordinate-space tag only keeps boxes of different spaces apart
// in the type system. BBOX<2, int> is four 32-bit integers: x low, y low, x high, y high.
#pragma once

#include <array>

namespace ZTL {

struct DEFAULT_COORDINATE_SPACE
{
};

template <int D, class T, class SPACE = DEFAULT_COORDINATE_SPACE>
class BBOX
{
public:
    BBOX() = default;
    BBOX(const std::array<T, D> &lo, const std::array<T, D> &hi) : m_lo(lo), m_hi(hi) {}

    const T &lo(int d) const { return m_lo[d]; }
    const T &hi(int d) const { return m_hi[d]; }
    void set_lo(int d, const T &v) { m_lo[d] = v; }
    void set_hi(int d, const T &v) { m_hi[d] = v; }

    friend bool operator==(const BBOX &a, const BBOX &b) { return a.m_lo == b.m_lo && a.m_hi == b.m_hi; }
    friend bool operator!=(const BBOX &a, const BBOX &b) { return !(a == b); }

private:
    std::array<T, D> m_lo{};
    std::array<T, D> m_hi{};
};

} // namespace ZTL
