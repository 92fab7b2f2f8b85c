// The compile's side of the engine's generic database (model "generic_rtm" in the output
// folder's design database): the additional reset cycles per clock that the early retime and the
// retime stage store. Every compile of a project starts from an empty map: what the previous
// compile of the same output folder stored is read first (and reported), then replaced by what
// this compile stores, never added to. The file on disk changes only when this compile's engine
// writes it, so a compile that stops early leaves the previous values in place.
// Used by the compile commands (vexel retime, fit, fast-forward, hold-paths and vexel_compile).
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

// Entries of the current design's stored database, by name; empty when none is stored.
std::map<std::string, int> vexel_generic_db_entries();
// Starts a compile of the current design (the facade's design must exist): returns what the
// previous compile stored and empties the loaded map.
std::map<std::string, int> vexel_generic_db_begin_compile();
// {"previous_compile": {...}, "stored": {...}} of the JSON summaries.
nlohmann::ordered_json vexel_reset_cycles_json(const std::map<std::string, int> &previous,
                                               const std::map<std::string, int> &stored);
// One summary line: "  additional reset cycles: CLK 2 (previous compile: CLK 2)"; "  additional
// reset cycles: none" when neither compile needs any.
std::string vexel_reset_cycles_text(const std::map<std::string, int> &previous, const std::map<std::string, int> &stored);
