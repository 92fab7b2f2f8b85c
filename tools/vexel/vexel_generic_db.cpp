// The compile's side of the engine's generic database (see vexel_generic_db.h).
#include "tools/vexel/vexel_generic_db.h"

#include "flow/rtm_generic_database.h"

// Copies the engine's name-to-cycles map out of its generic database and renders two such copies
// as JSON or as one line of text. A compile calls vexel_generic_db_begin_compile before the
// engine's stages, since it empties the map, and vexel_generic_db_entries after them to read what
// they stored.
std::map<std::string, int> vexel_generic_db_entries()
{
    std::map<std::string, int> out;
    if (RTM_GENERIC_DATABASE *db = rtm_get_generic_rtm_db())
        for (const auto &entry : db->get_c_cycle_map())
            out[entry.first] = entry.second;
    return out;
}

// Without a database the result is empty, just as for an empty map, so callers can't tell the two
// apart.
std::map<std::string, int> vexel_generic_db_begin_compile()
{
    std::map<std::string, int> previous;
    if (RTM_GENERIC_DATABASE *db = rtm_get_generic_rtm_db()) {
        // Copy before the clear below, which would otherwise lose the earlier compile's cycles.
        for (const auto &entry : db->get_c_cycle_map())
            previous[entry.first] = entry.second;
        // The loaded model stays with the model service: the engine's stages of this compile read
        // and write this (now empty) map.
        db->get_c_cycle_map().clear();
    }
    return previous;
}

nlohmann::ordered_json vexel_reset_cycles_json(const std::map<std::string, int> &previous,
                                               const std::map<std::string, int> &stored)
{
    // Made as objects up front so that an empty map gives {} and not null.
    nlohmann::ordered_json p = nlohmann::ordered_json::object(), s = nlohmann::ordered_json::object();
    for (const auto &[name, cycles] : previous)
        p[name] = cycles;
    for (const auto &[name, cycles] : stored)
        s[name] = cycles;
    return {{"previous_compile", p}, {"stored", s}};
}

std::string vexel_reset_cycles_text(const std::map<std::string, int> &previous, const std::map<std::string, int> &stored)
{
    if (previous.empty() && stored.empty())
        return "  additional reset cycles: none\n";
    auto list = [](const std::map<std::string, int> &m) {
        std::string t;
        for (const auto &[name, cycles] : m)
            t += (t.empty() ? "" : ", ") + name + " " + std::to_string(cycles);
        // Reached when just one map is empty: stored {a: 2, b: 0} with no previous entries prints
        // "a 2, b 0 (previous compile: none)".
        return t.empty() ? std::string("none") : t;
    };
    return "  additional reset cycles: " + list(stored) + " (previous compile: " + list(previous) + ")\n";
}
