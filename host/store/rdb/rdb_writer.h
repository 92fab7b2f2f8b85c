// The report writers: a report (a title and its objects) as plain text and as JSON, and the JSON
// read back into report objects.
//
// Text: the title, then every object in list order. A table is a bordered block headed by its path
// in the report ("Retime Stage||Critical Chain Summary"), its first row (the header) set apart by
// a rule, a cell's line breaks continuing on the next lines of its column; its footer follows.
// Folders contribute their objects; a path object is headed by its path and shows its tables.
// JSON: {"title", "objects": [...]} where each object has "kind" (folder, path_folder, table,
// path, legal), "name", "footer", "color" and its content (objects, rows of cells, tables, the
// locate text, the legal text); a cell is its text, or an object with "text" and whatever else it
// carries (kind, command, tooltip, hierarchy path, colour).
// Used by the report database's files and by `vexel report`.
#pragma once

#include <memory>
#include <string>

class RDB_FOLDER_OBJECT;
class RDB_OBJECT;

// The report as text; object is a folder (its objects are the report's) or a single object.
std::string rdb_report_text(const std::string &title, const RDB_OBJECT &object);
// The same content as JSON text (indented).
std::string rdb_report_json(const std::string &title, const RDB_OBJECT &object);

// Reads JSON text written by rdb_report_json: the title and a folder holding the objects. False
// with error ("not a report: ...") when the text is not such a report.
bool rdb_report_from_json(const std::string &json_text, std::string &title, std::unique_ptr<RDB_FOLDER_OBJECT> &folder,
                          std::string &error);
