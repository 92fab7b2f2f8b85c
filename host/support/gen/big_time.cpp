// Parsing and printing of time values.
#include "host/support/gen/big_time.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

// Names are stored in lower case because parse() lowers the unit text before comparing, so "NS"
// and "ns" both match.
struct UNIT
{
    const char *name;
    int exponent; // 10^-exponent seconds
};
constexpr UNIT s_units[] = {{"s", 0}, {"ms", 3}, {"us", 6}, {"ns", 9}, {"ps", 12}, {"fs", 15}};

// Works in integers so the scale factors stay exact. An n of zero or less gives 1, and n must not
// exceed 18 or the int64_t overflows; the callers here need at most 15.
int64_t pow10(int n)
{
    int64_t v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

const char *unit_name(int exponent)
{
    for (const UNIT &u : s_units)
        if (u.exponent == exponent)
            return u.name;
    return nullptr;
}

// Parses text; status as BIG_TIME::is_legal, femtoseconds into fs when legal.
int parse(const std::string &text, bool bare_in_ns, int64_t &fs)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    if (b == e)
        return 1;
    const std::string body = text.substr(b, e - b);
    char *end = nullptr;
    // strtold stops at the first character that is not part of the number, so for "1.5ns" end
    // points at "ns", and the rest of the body is taken as the unit.
    const long double number = std::strtold(body.c_str(), &end);
    if (end == body.c_str())
        return 2;
    std::string unit(end);
    size_t k = 0;
    while (k < unit.size() && std::isspace(static_cast<unsigned char>(unit[k])))
        ++k;
    unit = unit.substr(k);
    for (char &c : unit)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int exponent = -1;
    if (unit.empty())
        exponent = bare_in_ns ? 9 : 0;
    for (const UNIT &u : s_units)
        if (unit == u.name)
            exponent = u.exponent;
    if (exponent < 0)
        return 3;
    // Scales to femtoseconds: "1.5ns" has exponent 9, so 1.5 * 10^6 = 1500000.
    const long double value = number * static_cast<long double>(pow10(15 - exponent));
    // The bound lies just under the int64_t maximum of about 9.22e18, so llround cannot overflow.
    // The finite test is needed because strtold also accepts "inf" and "nan", and a NaN would pass
    // the comparison.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18L)
        return 4;
    fs = static_cast<int64_t>(std::llround(value));
    return 0;
}

} // namespace

int BIG_TIME::is_legal(const std::string &text)
{
    int64_t fs = 0;
    return parse(text, true, fs);
}

BIG_TIME::BIG_TIME(const std::string &text, bool bare_in_ns)
{
    int64_t fs = 0;
    if (parse(text, bare_in_ns, fs) == 0)
        m_fs = fs;
}

std::string BIG_TIME::to_string(int unit, int precision, bool with_unit) const
{
    const char *name = unit_name(unit);
    if (name == nullptr) {
        unit = 9;
        name = "ns";
    }
    const int decimals = 15 - unit;
    const int64_t scale = pow10(decimals);
    const bool negative = m_fs < 0;
    // Negating in unsigned arithmetic keeps the most negative int64_t well defined.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(m_fs) : static_cast<uint64_t>(m_fs);
    int shown = decimals;
    // Rounding happens on the integer before it is split, so a carry reaches the whole part:
    // 1999999 fs in ns with precision 2 has drop 10000, becomes 2000000 and prints as "2.00".
    if (precision > 0 && precision < decimals) {
        const uint64_t drop = static_cast<uint64_t>(pow10(decimals - precision));
        magnitude = (magnitude + drop / 2) / drop * drop;
        shown = precision;
    }
    std::string out = std::to_string(magnitude / static_cast<uint64_t>(scale));
    std::string frac = decimals > 0 ? std::to_string(magnitude % static_cast<uint64_t>(scale)) : std::string();
    // Restores the leading zeros that to_string loses: 1005000 fs in ns leaves 5000, which must
    // read "005000" to give 1.005.
    if (decimals > 0)
        frac = std::string(static_cast<size_t>(decimals) - frac.size(), '0') + frac;
    frac = frac.substr(0, static_cast<size_t>(shown));
    if (precision == 0)
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
    else if (precision > decimals)
        frac += std::string(static_cast<size_t>(precision - decimals), '0');
    if (!frac.empty())
        out += "." + frac;
    // The sign is added after rounding, so a small negative value that rounds to zero prints
    // without a minus.
    if (negative && magnitude != 0)
        out = "-" + out;
    if (with_unit)
        out += std::string(" ") + name;
    return out;
}
