// Reports of the report database: one report per (report name, report type), each with a main
// folder of report objects (rdb_object.h). The compile stages fill them; writing a report puts it
// on disk as two files in the project output directory (gen_get_project_output_directory):
//   <name>.<tag>.rpt   the report as plain text (rdb_writer.h)
//   <name>.<tag>.json  the same content as JSON, from which `vexel report` prints it again
// where <tag> is the type's file tag ("fit", "rtm", "taw"). Files are written through a temporary
// file (gen_write_file, not flushed to the disk: a report is written again as stages add to it):
// a failed write leaves the old file and is reported, never ignored.
// The reports live in one process-wide registry until freed; tests free what they made.
// RDB_REPORT_GEN writes any folder as such a pair of files under a title of its own (the early
// and strict retime report files). Used by the engine's report builder and by vexel.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class RDB_FOLDER_OBJECT;
class RDB_OBJECT;

// Labels of the report types.
enum RDB_REPORT_TYPE_LABELS : int
{
    RDB_REPORT_TYPE_LABEL_TAW = 4,     // timing-analysis warnings
    RDB_REPORT_TYPE_LABEL_STAGE = 8,   // the compile stage's report (holds the stage folders)
    RDB_REPORT_TYPE_LABEL_RTM = 15,    // the retiming report
};

// A report type: a label and the design snapshot the report belongs to (the default snapshot
// unless given).
struct RDB_REPORT_TYPE
{
    static constexpr int DEFAULT_SNAPSHOT = 0;
    explicit RDB_REPORT_TYPE(int label_ = RDB_REPORT_TYPE_LABEL_STAGE, int snapshot_ = DEFAULT_SNAPSHOT)
        : label(label_), snapshot(snapshot_)
    {
    }
    bool operator==(const RDB_REPORT_TYPE &o) const { return label == o.label && snapshot == o.snapshot; }
    bool operator!=(const RDB_REPORT_TYPE &o) const { return !(*this == o); }
    int label;
    int snapshot;
};

// The host's name of a report type ("Fitter", "Retimer", "Timing Analyzer"; "Report <label>" for
// others) and its file tag ("fit", "rtm", "taw"; "r<label>" for others).
std::string rdb_report_type_to_string(const RDB_REPORT_TYPE &type);
std::string rdb_report_type_file_tag(const RDB_REPORT_TYPE &type);

class RDB_REPORT
{
public:
    RDB_REPORT();
    ~RDB_REPORT();
    RDB_REPORT(const RDB_REPORT &) = delete;
    RDB_REPORT &operator=(const RDB_REPORT &) = delete;

    // ---- the registry
    // The report of that name and type, or null.
    static RDB_REPORT *get_report(const std::string &name, const RDB_REPORT_TYPE &type);
    // Registers a report (the registry owns it; one registered before under the key is deleted).
    static void add_report(const std::string &name, const RDB_REPORT_TYPE &type, RDB_REPORT *report);
    // Deletes the report of that key (nothing when there is none).
    static void free_report(const std::string &name, const RDB_REPORT_TYPE &type);
    // Deletes every report.
    static void free_all_reports();
    // The keys of the registered reports, in registration order.
    static std::vector<std::pair<std::string, RDB_REPORT_TYPE>> list_reports();

    // ---- writing
    // Writes the report of that key to its two files. False when there is no such report or a file
    // could not be written (get_last_write_error tells why).
    static bool write_report(const std::string &name, const RDB_REPORT_TYPE &type);
    // Writes every report of that name (every report for the empty name). False when a file could
    // not be written.
    static bool write_all_reports(const std::string &name);
    // The text file of a report key (the JSON file has the extension "json").
    static std::string get_report_file_path(const std::string &name, const RDB_REPORT_TYPE &type);
    // The error of the last failed write ("" after a successful one).
    static const std::string &get_last_write_error();

    // ---- the main folder
    RDB_FOLDER_OBJECT *get_main_folder() const { return m_main_folder.get(); }
    // The main folder, which must exist (internal error "main_folder").
    RDB_FOLDER_OBJECT *get_main_folder_r() const;
    // Gives the report its main folder (a folder given before is deleted).
    void add_main_folder(RDB_FOLDER_OBJECT *folder);

private:
    std::unique_ptr<RDB_FOLDER_OBJECT> m_main_folder;
};

// Writes one object (a folder, most often) as a report of its own.
class RDB_REPORT_GEN
{
public:
    RDB_REPORT_GEN(const RDB_OBJECT *object, std::string title) : m_object(object), m_title(std::move(title)) {}
    // Writes the text to path and the JSON beside it (path with the extension "json"; ".rpt" ends
    // become ".json"). The flag is accepted for callers that pass it. False with error on failure.
    bool write_report_files(const std::string &path, bool overwrite, std::string *error = nullptr) const;

private:
    const RDB_OBJECT *m_object;
    std::string m_title;
};

// The JSON file beside a text report file.
std::string rdb_json_path_of(const std::string &rpt_path);
