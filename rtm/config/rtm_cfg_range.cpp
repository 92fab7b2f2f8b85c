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

struct RANGE
{
    const char *name;
    double min, max;
};

const RANGE s_ranges[] = {
#define RTM_CFG_RANGE(name, min, max) {#name, min, max},
#include "config/rtm_cfg_ranges.def"
#undef RTM_CFG_RANGE
};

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
        for (char c : text)
            l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        for (const char *ok : {"on", "off", "true", "false", "yes", "no", "1", "0"})
            if (l == ok)
                return true;
        why = "takes on or off, not '" + text + "'";
        return false;
    }
    const bool whole = kind == RTM_CFG_INI::KIND_INT;
    double min = whole ? -2147483648.0 : -static_cast<double>(FLT_MAX);
    double max = whole ? 2147483647.0 : static_cast<double>(FLT_MAX);
    rtm_cfg_value_range(name, &min, &max);
    const std::string range = "from " + number_text(min, whole) + " to " + number_text(max, whole);
    double v = 0;
    char *end = nullptr;
    errno = 0;
    if (whole) {
        const long long n = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end != '\0') {
            why = "takes a whole number " + range + ", not '" + text + "'";
            return false;
        }
        v = errno == ERANGE ? (n < 0 ? -HUGE_VAL : HUGE_VAL) : static_cast<double>(n);
    } else {
        v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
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
    auto int_value = [&given](const RTM_CFG_INT &opt) -> long long {
        auto it = given.find(opt.get_name());
        return it != given.end() ? std::strtoll(it->second.c_str(), nullptr, 0) : opt.get_value();
    };
    // The heuristic error histogram spans [min, max].
    const long long hist_min = int_value(RTM_CFG::RTM_HEURISTIC_ERROR_HIST_MIN);
    const long long hist_max = int_value(RTM_CFG::RTM_HEURISTIC_ERROR_HIST_MAX);
    if (hist_min > hist_max) {
        why = "RTM_HEURISTIC_ERROR_HIST_MIN (" + std::to_string(hist_min) +
              ") must not be above RTM_HEURISTIC_ERROR_HIST_MAX (" + std::to_string(hist_max) + ")";
        return false;
    }
    return true;
}
