// The JSON text vexel prints for --json. Names come from the design and may hold bytes that are
// not UTF-8; such bytes are replaced by U+FFFD instead of ending the dump with an exception.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

template <class JSON>
std::string vexel_json_text(const JSON &j)
{
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The format of a command's --json document, its first member "schema": "vexel-COMMAND/N", which
// the JSON Schema share/vexel/schema/COMMAND.schema.json describes. N grows when a member a script
// may read changes its meaning or type or goes; members added leave it as it is.
inline constexpr int VEXEL_JSON_SCHEMA_VERSION = 1;
inline std::string vexel_json_schema_id(const std::string &command)
{
    return "vexel-" + command + "/" + std::to_string(VEXEL_JSON_SCHEMA_VERSION);
}

// A file the run read or wrote, null when there is none.
inline nlohmann::json vexel_json_file(const std::string &path)
{
    return path.empty() ? nlohmann::json(nullptr) : nlohmann::json(path);
}
