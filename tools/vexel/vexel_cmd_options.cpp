// vexel options: prints the engine options whose values differ from their compiled-in defaults,
// as vexel.ini and -ini KEY=VALUE leave them (checked before, see vexel_ini.h), and checks a
// --settings file (read in a safe interpreter). With --all: every engine option with its value and
// default, then the host's own keys.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_constants.h"
#include "host/flow/cmp/cmp_facade.h"
#include "config/rtm_cfg.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"

namespace {

struct CHANGED
{
    std::string name, value, dflt;
};

struct COLLECTED
{
    bool all = false;
    std::vector<CHANGED> options;
};

void collect(RTM_CFG_INI *opt, void *ctx)
{
    COLLECTED &c = *static_cast<COLLECTED *>(ctx);
    char value[64], dflt[160];
    opt->format_value(value, sizeof value);
    if (opt->get_kind() == RTM_CFG_INI::KIND_BOOL_DFLT) {
        // Its default is its master's value.
        auto *d = static_cast<RTM_CFG_BOOL_DFLT *>(opt);
        if (d->is_value_default() && !c.all)
            return;
        std::snprintf(dflt, sizeof dflt, "%s, the value of %s", d->get_master()->get_value() ? "on" : "off",
                      d->get_master()->get_name());
    } else {
        opt->format_declared_default(dflt, sizeof dflt);
        if (std::string(value) == dflt && !c.all)
            return;
    }
    c.options.push_back({opt->get_name(), value, dflt});
}

const char *kind_text(CFG_VALUE_KIND kind)
{
    switch (kind) {
    case CFG_BOOL:
        return "on or off";
    case CFG_INT:
        return "a whole number";
    case CFG_DOUBLE:
        return "a number";
    case CFG_TEXT:
        break;
    }
    return "a text";
}

// The keys the host reads besides the engine's options, each with what it takes.
std::vector<std::pair<std::string, std::string>> host_keys()
{
    std::vector<std::pair<std::string, std::string>> keys = {
        {MSG_INI_DEBUG, "a list of debug areas"},
        {"rtm_setup_models", "a list of timing models"},
        {"rtm_hold_models", "a list of timing models"},
        {"vexel_racad_mode", "default, bsyn or slack_map"}};
    // A known key listed above keeps its own description, once.
    for (const CFG_KEY_INFO &k : cfg_known_keys())
        if (std::none_of(keys.begin(), keys.end(), [&k](const auto &key) { return key.first == k.name; }))
            keys.emplace_back(k.name, kind_text(k.kind));
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

int vexel_cmd_options(const VEXEL_OPTIONS &opts, FILE *out, FILE *err)
{
    if (!opts.settings.empty()) {
        CMP_FACADE facade;
        std::string error;
        if (!facade.load_settings_file(opts.settings, error)) {
            std::fputs(vexel_error_line(error).c_str(), err);
            return 1; // a broken input file, as in every command; 2 is a bad command line
        }
    }
    for (const auto &kv : opts.ini)
        cfg_set_value(kv.first, kv.second);
    rtm_cfg_refresh_all();

    COLLECTED collected;
    collected.all = opts.all;
    rtm_cfg_for_each(collect, &collected);
    std::vector<CHANGED> &listed = collected.options;
    std::sort(listed.begin(), listed.end(), [](const CHANGED &a, const CHANGED &b) { return a.name < b.name; });
    const char *const key = opts.all ? "options" : "changed";
    if (opts.json) {
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("options");
        j["registered"] = rtm_cfg_num_registered();
        j[key] = nlohmann::ordered_json::array();
        for (const CHANGED &c : listed)
            j[key].push_back(nlohmann::ordered_json{{"name", c.name}, {"value", c.value}, {"default", c.dflt}});
        if (opts.all) {
            j["host_keys"] = nlohmann::ordered_json::array();
            for (const auto &[name, takes] : host_keys())
                j["host_keys"].push_back(nlohmann::ordered_json{{"name", name}, {"takes", takes}});
        }
        std::fprintf(out, "%s\n", vexel_json_text(j).c_str());
        return 0;
    }
    if (opts.all)
        std::fprintf(out, "Engine options: %d\n", rtm_cfg_num_registered());
    else
        std::fprintf(out, "Engine options that differ from their defaults: %zu of %d\n", listed.size(),
                     rtm_cfg_num_registered());
    for (const CHANGED &c : listed)
        std::fprintf(out, "  %s = %s (default %s)\n", c.name.c_str(), c.value.c_str(), c.dflt.c_str());
    if (opts.all) {
        const auto keys = host_keys();
        std::fprintf(out, "Host keys: %zu\n", keys.size());
        for (const auto &[name, takes] : keys)
            std::fprintf(out, "  %s (%s)\n", name.c_str(), takes.c_str());
    }
    return 0;
}
