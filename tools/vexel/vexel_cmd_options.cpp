// vexel options: prints the engine options whose values differ from their compiled-in defaults,
// as vexel.ini and -ini KEY=VALUE leave them (checked before, see vexel_ini.h), and checks a
// --settings file (read in a safe interpreter).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/support/cfg/cfg.h"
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

void collect(RTM_CFG_INI *opt, void *ctx)
{
    char value[64], dflt[160];
    opt->format_value(value, sizeof value);
    if (opt->get_kind() == RTM_CFG_INI::KIND_BOOL_DFLT) {
        // Its default is its master's value.
        auto *d = static_cast<RTM_CFG_BOOL_DFLT *>(opt);
        if (d->is_value_default())
            return;
        std::snprintf(dflt, sizeof dflt, "%s, the value of %s", d->get_master()->get_value() ? "on" : "off",
                      d->get_master()->get_name());
    } else {
        opt->format_declared_default(dflt, sizeof dflt);
        if (std::string(value) == dflt)
            return;
    }
    static_cast<std::vector<CHANGED> *>(ctx)->push_back({opt->get_name(), value, dflt});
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

    std::vector<CHANGED> changed;
    rtm_cfg_for_each(collect, &changed);
    std::sort(changed.begin(), changed.end(), [](const CHANGED &a, const CHANGED &b) { return a.name < b.name; });
    if (opts.json) {
        nlohmann::json j;
        j["registered"] = rtm_cfg_num_registered();
        j["changed"] = nlohmann::json::array();
        for (const CHANGED &c : changed)
            j["changed"].push_back({{"name", c.name}, {"value", c.value}, {"default", c.dflt}});
        std::fprintf(out, "%s\n", vexel_json_text(j).c_str());
        return 0;
    }
    std::fprintf(out, "Engine options that differ from their defaults: %zu of %d\n", changed.size(),
                 rtm_cfg_num_registered());
    for (const CHANGED &c : changed)
        std::fprintf(out, "  %s = %s (default %s)\n", c.name.c_str(), c.value.c_str(), c.dflt.c_str());
    return 0;
}
