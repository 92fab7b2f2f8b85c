/*
 * Checks the settings in two passes, the file's lines first and the command line's pairs second,
 * sending each key through one classifier that asks the engine's registry, then a few keys with
 * checks of their own, then the host's key table. Engine options that pass are merged into a map
 * where the later text replaces the earlier, and the relations between options are tested on that
 * map once both passes are done. The first error ends the check, so the warnings gathered up to
 * then may not be the full list.
 */
#include "tools/vexel/vexel_ini.h"

#include <map>

#include "config/rtm_cfg.h"
#include "config/rtm_cfg_range.h"
#include "device/rtm_corner_mgr.h"
#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_text.h"
#include "host/support/msg/msg_constants.h"
#include "host/support/msg/msg_debug.h"
#include "tools/vexel/vexel_options.h"

namespace {

enum KEY_STATE { KEY_UNKNOWN, KEY_OK, KEY_BAD_VALUE };

// Checks a key and its value; why tells what is wrong with the value.
KEY_STATE check(const std::string &key, const std::string &value, std::string &why)
{
    if (rtm_cfg_find(key.c_str()) != nullptr)
        return rtm_cfg_check_value(key.c_str(), value, why) ? KEY_OK : KEY_BAD_VALUE;
    if (key == MSG_INI_DEBUG)
        return msg_check_debug_setting(value, why) ? KEY_OK : KEY_BAD_VALUE;
    if (key == "rtm_setup_models" || key == "rtm_hold_models")
        return RTM_CORNER_MGR::check_ini_model_list(value, why) ? KEY_OK : KEY_BAD_VALUE;
    if (key == "vexel_racad_mode") {
        // The reason is written before the value is tested, so why may be filled even when the
        // result is KEY_OK; the callers read it only for KEY_BAD_VALUE.
        why = "unknown prediction mode '" + value + "' (default, bsyn or slack_map)";
        return value.empty() || value == "default" || value == "bsyn" || value == "slack_map" ? KEY_OK : KEY_BAD_VALUE;
    }
    if (const CFG_KEY_INFO *k = cfg_find_known_key(key))
        return cfg_check_value(k->kind, value, why, k->min, k->max) ? KEY_OK : KEY_BAD_VALUE;
    return KEY_UNKNOWN;
}

// Every key this build reads: the engine's options and the host's keys.
std::vector<std::string> known_keys()
{
    std::vector<std::string> keys = {MSG_INI_DEBUG, "rtm_setup_models", "rtm_hold_models", "vexel_racad_mode"};
    rtm_cfg_for_each(
        [](RTM_CFG_INI *opt, void *ctx) { static_cast<std::vector<std::string> *>(ctx)->push_back(opt->get_name()); },
        &keys);
    for (const CFG_KEY_INFO &k : cfg_known_keys())
        keys.push_back(k.name);
    return keys;
}

// The key meant when one is near, else where the keys are listed.
std::string hint(const std::string &key)
{
    const std::string meant = gen_did_you_mean(key, known_keys());
    return meant.empty() ? "; 'vexel options --all' lists the keys" : meant;
}

} // namespace

bool vexel_check_ini(const VEXEL_OPTIONS &opts, std::vector<std::string> &warnings, std::string &error)
{
    const std::string file = CFG_FILE_NAME;
    std::map<std::string, std::string> given; // engine option -> text, -ini over vexel.ini
    for (const CFG_FILE_LINE &l : cfg_file_lines()) {
        std::string where = file + ":" + std::to_string(l.line) + ": ";
        if (!l.problem.empty()) {
            error = where + l.problem;
            return false;
        }
        std::string why;
        switch (check(l.key, l.value, why)) {
        case KEY_OK:
            // Host keys are checked but not recorded, because given feeds the relation check of
            // the engine options alone.
            if (rtm_cfg_find(l.key.c_str()) != nullptr)
                given[l.key] = l.value;
            break;
        case KEY_UNKNOWN:
            warnings.push_back(where + "unknown INI key '" + l.key + "' (ignored)" + hint(l.key));
            break;
        case KEY_BAD_VALUE: error = where + "INI key " + l.key + " " + why; return false;
        }
    }
    // Comes after the file so that a key set in both keeps its -ini text. A bad value in the file
    // has already ended the check by now, even if -ini would replace it.
    for (const auto &[key, value] : opts.ini) {
        std::string why;
        switch (check(key, value, why)) {
        case KEY_OK:
            if (rtm_cfg_find(key.c_str()) != nullptr)
                given[key] = value;
            break;
        case KEY_UNKNOWN:
            error = "-ini " + key + ": unknown INI key (not an engine option nor a key this build reads)" + hint(key);
            return false;
        case KEY_BAD_VALUE: error = "-ini " + key + ": " + why; return false;
        }
    }
    std::string why;
    if (!rtm_cfg_check_relations(given, why)) {
        error = "INI settings: " + why;
        return false;
    }
    return true;
}
