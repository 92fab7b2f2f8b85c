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

// A file the run read or wrote, null when there is none.
inline nlohmann::json vexel_json_file(const std::string &path)
{
    return path.empty() ? nlohmann::json(nullptr) : nlohmann::json(path);
}
