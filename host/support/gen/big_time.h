// Time values of the host's general-utility library: a duration parsed from a text such as
// "1.5ns", "200 ps" or "3.2" (a bare number in nanoseconds or seconds, as asked), held exactly in
// femtoseconds, and written back in a chosen unit. Used by the engine to normalise the time texts
// of its reports.
#pragma once

#include <cstdint>
#include <string>

class BIG_TIME
{
public:
    // Status of a text: 0 legal; 1 empty; 2 no number; 3 unknown unit; 4 out of range.
    static int is_legal(const std::string &text);

    BIG_TIME() = default;
    // An illegal text gives 0. bare_in_ns: a number without unit is in nanoseconds (else seconds).
    BIG_TIME(const std::string &text, bool bare_in_ns);

    int64_t get_femtoseconds() const { return m_fs; }

    // The value in the unit 10^-unit seconds (0 s, 3 ms, 6 us, 9 ns, 12 ps, 15 fs). precision 0
    // writes every digit the value needs (no trailing zeros), otherwise exactly that many
    // decimals, rounded half away from zero; with_unit appends " <unit>".
    std::string to_string(int unit, int precision, bool with_unit) const;

private:
    int64_t m_fs = 0;
};
