// Readable message text from outside input.
#include "host/support/gen/gen_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), 0 when the bytes there are not one.
size_t utf8_sequence(std::string_view s, size_t i, unsigned &code)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = byte(i);
    size_t n;
    unsigned min;
    if (c < 0x80)
        return code = c, 1;
    // C0 and C1 could only begin overlong forms, F5 and above only codes past 0x10FFFF, and 80 to
    // BF are continuation bytes, so none of them starts a sequence.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, code = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, code = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, code = c & 0x07, min = 0x10000;
    else
        return 0;
    if (i + n > s.size())
        return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    for (size_t k = 1; k < n; ++k) {
        unsigned b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below the 0x800 that three bytes need), codes past
    // the end of Unicode and the surrogates.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

void append_hex(std::string &out, unsigned char b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

// A cut position at or before pos that does not split a UTF-8 sequence.
size_t char_boundary(const std::string &s, size_t pos)
{
    while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
        --pos;
    return pos;
}

// Keeps about two thirds of keep from the front and one third from the end; s must be longer than
// keep. With keep 120, a word of 200 ASCII bytes shows its first 80, "...(80 bytes)..." and its
// last 40. Both cuts may move back to a character's start, and the mark comes on top of keep.
std::string cut_middle(const std::string &s, size_t keep)
{
    size_t head = char_boundary(s, keep - keep / 3);
    size_t tail = char_boundary(s, s.size() - keep / 3);
    return s.substr(0, head) + "...(" + std::to_string(tail - head) + " bytes)..." + s.substr(tail);
}

} // namespace

std::string gen_escape_control(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned code = 0;
        size_t n = utf8_sequence(text, i, code);
        // A bad byte is escaped alone and the scan resumes at the next one, so a broken sequence
        // does not swallow the good text after it.
        if (n == 0) {
            append_hex(out, c);
            ++i;
        } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            // Three controls have short names; the others are escaped byte by byte, so U+0085
            // becomes \xC2\x85.
            if (code == '\n')
                out += "\\n";
            else if (code == '\t')
                out += "\\t";
            else if (code == '\r')
                out += "\\r";
            else
                for (size_t k = 0; k < n; ++k)
                    append_hex(out, static_cast<unsigned char>(text[i + k]));
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Cuts the long words first, putting every blank back where it was, then the whole text if it is
// still too long. Lengths are in bytes of the escaped text.
std::string gen_readable_text(std::string_view text, size_t max_word, size_t max_text)
{
    // Escaping first keeps every cut between whole characters of the text shown.
    std::string escaped = gen_escape_control(text);
    std::string out;
    out.reserve(escaped.size() < max_text * 2 ? escaped.size() : max_text * 2);
    size_t i = 0;
    while (i < escaped.size()) {
        size_t blank = escaped.find(' ', i);
        size_t end = blank == std::string::npos ? escaped.size() : blank;
        // A limit below 12 turns this cut off, and the one for the whole text below works the same
        // way.
        if (end - i > max_word && max_word >= 12)
            out += cut_middle(escaped.substr(i, end - i), max_word);
        else
            out.append(escaped, i, end - i);
        if (blank == std::string::npos)
            break;
        out += ' ';
        i = blank + 1;
    }
    if (out.size() > max_text && max_text >= 12)
        out = cut_middle(out, max_text);
    return out;
}

std::string gen_errno_text(int error_number)
{
    char buf[256];
    // The GNU strerror_r returns the text (possibly not in buf).
    const char *text = strerror_r(error_number, buf, sizeof buf);
    return text ? std::string(text) : "error " + std::to_string(error_number);
}

namespace {

std::string lower(const std::string &s)
{
    std::string l = s;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7F may be.
    for (char &c : l)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

// Edit distance of two short words (insertions, deletions, substitutions).
size_t edit_distance(const std::string &a, const std::string &b)
{
    // One row of the usual table is enough: after round i, row[j] is the distance from the first i
    // letters of a to the first j of b. diagonal holds the previous round's value at j - 1, which
    // the row has already overwritten. "cat" to "cut" gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

} // namespace

std::string gen_did_you_mean(const std::string &given, const std::vector<std::string> &names)
{
    const std::string g = lower(given);
    std::string best;
    // One more than the largest distance accepted: names under nine letters may differ by 2, a
    // name of nine letters by 3.
    size_t best_distance = std::max<size_t>(2, given.size() / 3) + 1;
    for (const std::string &name : names) {
        // The given name itself is no suggestion; one that differs only in case has distance 0 and
        // wins.
        if (name == given)
            continue;
        const size_t d = edit_distance(g, lower(name));
        // Strictly less, so the earlier name in the list wins a tie.
        if (d < best_distance) {
            best_distance = d;
            best = name;
        }
    }
    return best.empty() ? std::string() : " (did you mean '" + best + "'?)";
}
