#include "tools/vexel/vexel_ini.h"

#include <cfloat>

#include "config/rtm_cfg.h"
#include "host/cfg/cfg.h"
#include "tools/vexel/vexel_options.h"

namespace {

enum KEY_STATE { KEY_UNKNOWN, KEY_OK, KEY_BAD_VALUE };

// Checks a key and its value; why tells what is wrong with the value.
KEY_STATE check(const std::string &key, const std::string &value, std::string &why)
{
    if (RTM_CFG_INI *opt = rtm_cfg_find(key.c_str())) {
        bool ok = true;
        switch (opt->get_kind()) {
        case RTM_CFG_INI::KIND_BOOL:
        case RTM_CFG_INI::KIND_BOOL_DFLT: ok = cfg_check_value(CFG_BOOL, value, why); break;
        case RTM_CFG_INI::KIND_INT: ok = cfg_check_value(CFG_INT, value, why); break;
        case RTM_CFG_INI::KIND_FLOAT: ok = cfg_check_value(CFG_DOUBLE, value, why, 0, 0, FLT_MAX); break;
        }
        return ok ? KEY_OK : KEY_BAD_VALUE;
    }
    if (const CFG_KEY_INFO *k = cfg_find_known_key(key))
        return cfg_check_value(k->kind, value, why, k->min, k->max) ? KEY_OK : KEY_BAD_VALUE;
    return KEY_UNKNOWN;
}

} // namespace

bool vexel_check_ini(const VEXEL_OPTIONS &opts, std::vector<std::string> &warnings, std::string &error)
{
    const std::string file = CFG_FILE_NAME;
    for (const CFG_FILE_LINE &l : cfg_file_lines()) {
        std::string where = file + ":" + std::to_string(l.line) + ": ";
        if (!l.problem.empty()) {
            error = where + l.problem;
            return false;
        }
        std::string why;
        switch (check(l.key, l.value, why)) {
        case KEY_OK: break;
        case KEY_UNKNOWN: warnings.push_back(where + "unknown INI key '" + l.key + "' (ignored)"); break;
        case KEY_BAD_VALUE: error = where + "INI key " + l.key + " " + why; return false;
        }
    }
    for (const auto &[key, value] : opts.ini) {
        std::string why;
        switch (check(key, value, why)) {
        case KEY_OK: break;
        case KEY_UNKNOWN:
            error = "-ini " + key + ": unknown INI key (not an engine option nor a key this build reads)";
            return false;
        case KEY_BAD_VALUE: error = "-ini " + key + ": " + why; return false;
        }
    }
    return true;
}
