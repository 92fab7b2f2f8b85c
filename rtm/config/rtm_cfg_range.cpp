// Value ranges and relations of the engine options (see config/rtm_cfg_range.h).
#include "config/rtm_cfg_range.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/rtm_cfg.h"

namespace {

// Judges option values that arrive as text, first one at a time and then against each other.
// rtm_cfg_check_value parses a text by the option's kind and starts from the limits of that kind,
// which rtm_cfg_value_range narrows when the table holds a row for the name.
// rtm_cfg_check_relations parses the same texts again without error checks, so it must run after
// each of them has passed the first check. Both refuse by returning false with the reason in why,
// and leave why alone on success.
struct RANGE
{
    const char *name;
    // Both bounds are allowed values. A double holds every 32-bit integer exactly, so one row type
    // serves whole and fractional options.
    double min, max;
};

// Each RTM_CFG_RANGE line of the .def file becomes one row here. #name turns the option's
// identifier into the string that lookups compare against, so the spelling there must match the
// key exactly.
const RANGE s_ranges[] = {
#define RTM_CFG_RANGE(name, min, max) {#name, min, max},
#include "config/rtm_cfg_ranges.def"
#undef RTM_CFG_RANGE
};

// %.0f keeps whole bounds readable: 2147483647 prints in full, where %g would give 2.14748e+09.
std::string number_text(double v, bool whole)
{
    char buf[64];
    if (whole)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

// On a miss min and max stay untouched; rtm_cfg_check_value relies on this to keep its preset
// limits. The comparison is case-sensitive.
bool rtm_cfg_value_range(const char *name, double *min, double *max)
{
    for (const RANGE &r : s_ranges)
        if (std::strcmp(r.name, name) == 0) {
            *min = r.min;
            *max = r.max;
            return true;
        }
    return false;
}

bool rtm_cfg_check_value(const char *name, const std::string &text, std::string &why)
{
    const RTM_CFG_INI *opt = rtm_cfg_find(name);
    if (opt == nullptr)
        return true;
    const RTM_CFG_INI::KIND kind = opt->get_kind();
    if (kind == RTM_CFG_INI::KIND_BOOL || kind == RTM_CFG_INI::KIND_BOOL_DFLT) {
        std::string l;
        // Folds A to Z only, independent of the locale, so "ON" and "On" both match "on".
        for (char c : text)
            l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        for (const char *ok : {"on", "off", "true", "false", "yes", "no", "1", "0"})
            if (l == ok)
                return true;
        why = "takes on or off, not '" + text + "'";
        return false;
    }
    const bool whole = kind == RTM_CFG_INI::KIND_INT;
    // Limits of the kind itself: the 32-bit integers or the finite floats. They stand unless the
    // table has a row for this option.
    double min = whole ? -2147483648.0 : -static_cast<double>(FLT_MAX);
    double max = whole ? 2147483647.0 : static_cast<double>(FLT_MAX);
    rtm_cfg_value_range(name, &min, &max);
    const std::string range = "from " + number_text(min, whole) + " to " + number_text(max, whole);
    double v = 0;
    char *end = nullptr;
    // strtoll sets errno on failure but does not clear it on success, so a stale ERANGE would turn
    // a good number into an overflow.
    errno = 0;
    if (whole) {
        // Base 0 takes prefixes: "0x10" is 16 and "010" is 8. Empty text skips the call and leaves
        // end null, which is why the next test looks at text.empty() before it reads *end.
        const long long n = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end != '\0') {
            why = "takes a whole number " + range + ", not '" + text + "'";
            return false;
        }
        // An overflowing text becomes an infinity with the sign of the clamped result, so the
        // range test below refuses it.
        v = errno == ERANGE ? (n < 0 ? -HUGE_VAL : HUGE_VAL) : static_cast<double>(n);
    } else {
        v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
        // A NaN compares false with both bounds and would slip through the range test, so it is
        // refused here. An overflow comes back from strtod as an infinity and fails that test.
        if (text.empty() || *end != '\0' || std::isnan(v)) {
            why = "takes a number " + range + ", not '" + text + "'";
            return false;
        }
    }
    if (v < min || v > max) {
        why = std::string(whole ? "takes a whole number " : "takes a number ") + range + ", not '" + text + "'";
        return false;
    }
    return true;
}

bool rtm_cfg_check_relations(const std::map<std::string, std::string> &given, std::string &why)
{
    // A given text wins over the option's current value, so giving one side of a relation tests it
    // against the other side as it stands now. Base 0 matches rtm_cfg_check_value.
    auto int_value = [&given](const RTM_CFG_INT &opt) -> long long {
        auto it = given.find(opt.get_name());
        return it != given.end() ? std::strtoll(it->second.c_str(), nullptr, 0) : opt.get_value();
    };
    auto bool_value = [&given](const RTM_CFG_BOOL &opt) -> bool {
        auto it = given.find(opt.get_name());
        if (it == given.end())
            return opt.get_value();
        std::string l;
        for (char c : it->second)
            l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // These four are the accepted spellings of on; the other accepted ones mean off.
        return l == "on" || l == "true" || l == "yes" || l == "1";
    };
    // The heuristic error histogram spans [min, max].
    const long long hist_min = int_value(RTM_CFG::RTM_HEURISTIC_ERROR_HIST_MIN);
    const long long hist_max = int_value(RTM_CFG::RTM_HEURISTIC_ERROR_HIST_MAX);
    if (hist_min > hist_max) {
        why = "RTM_HEURISTIC_ERROR_HIST_MIN (" + std::to_string(hist_min) +
              ") must not be above RTM_HEURISTIC_ERROR_HIST_MAX (" + std::to_string(hist_max) + ")";
        return false;
    }
    // The max-flow retimer prices a violation by its kind in a strict order (a relaxed hold or
    // architectural violation above a register move, an unrelaxed timing violation above those and
    // the register area, an unrelaxed non-timing one above all); it runs only with
    // RTM_FLOW_RETIMER_USE_MAX_FLOW, and the two cost options of the minimisations it leaves out
    // do not count.
    if (bool_value(RTM_CFG::RTM_FLOW_RETIMER_USE_MAX_FLOW)) {
        struct COST
        {
            const char *name;
            long long value;
        };
        const COST nontiming{"RTM_FLOW_RETIMER_NONTIMING_COST", int_value(RTM_CFG::RTM_FLOW_RETIMER_NONTIMING_COST)};
        const COST timing{"RTM_FLOW_RETIMER_TIMING_COST", int_value(RTM_CFG::RTM_FLOW_RETIMER_TIMING_COST)};
        const COST arch{"RTM_FLOW_RETIMER_ARCHITECTURAL_COST", int_value(RTM_CFG::RTM_FLOW_RETIMER_ARCHITECTURAL_COST)};
        const COST hold{"RTM_FLOW_RETIMER_HOLD_COST", int_value(RTM_CFG::RTM_FLOW_RETIMER_HOLD_COST)};
        // Either minimisation is enough to make the area cost count. With both off it is 0, so the
        // timing and non-timing costs must still be above 0.
        const bool area_counts = bool_value(RTM_CFG::RTM_MINIMIZE_REGISTER_AREA_IN_POST_FIT_RETIMER) ||
                                 bool_value(RTM_CFG::RTM_MINIMIZE_REGISTER_AREA_IN_EARLY_RETIMER);
        const COST area{"RTM_FLOW_RETIMER_REGISTER_AREA_COST",
                        area_counts ? int_value(RTM_CFG::RTM_FLOW_RETIMER_REGISTER_AREA_COST) : 0};
        const COST move{"RTM_FLOW_RETIMER_REGISTER_MOVE_COST",
                        bool_value(RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES)
                            ? int_value(RTM_CFG::RTM_FLOW_RETIMER_REGISTER_MOVE_COST)
                            : 0};
        struct ORDER
        {
            const COST &above, &below;
            bool or_equal;
        };
        // Example: move 1, area 5, hold 10, architectural 10, timing 100 and non-timing 100 pass,
        // since only the last pair may be equal. Timing 10 would fail against hold, because 10 is
        // not above 10. Hold and architectural have no order between them, nor has either with
        // area.
        const ORDER order[] = {{hold, move, false},      {arch, move, false},     {timing, area, false},
                               {timing, hold, false},    {timing, arch, false},   {nontiming, area, false},
                               {nontiming, hold, false}, {nontiming, arch, false}, {nontiming, timing, true}};
        for (const ORDER &o : order)
            if (o.or_equal ? o.above.value < o.below.value : o.above.value <= o.below.value) {
                why = std::string("with RTM_FLOW_RETIMER_USE_MAX_FLOW on, ") + o.above.name + " (" +
                      std::to_string(o.above.value) + ") must be " + (o.or_equal ? "at least" : "above") + " " +
                      o.below.name + " (" + std::to_string(o.below.value) + ")";
                return false;
            }
    }
    // Single-clock RAM pairing and the block connectivity constraints tie the same register pairs
    // their own ways; the engine runs one or the other.
    if (bool_value(RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH) &&
        bool_value(RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS)) {
        why = "RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH and RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS "
              "cannot both be on";
        return false;
    }
    return true;
}
