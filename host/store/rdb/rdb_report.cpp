// The registry of reports and their files.
#include "host/store/rdb/rdb_report.h"

#include <mutex>

#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_writer.h"

namespace {

// One registered report under its key. The unique_ptr keeps the report at a fixed address, so a
// pointer from get_report survives when the vector moves its entries, and erasing an entry deletes
// its report.
struct ENTRY
{
    std::string name;
    RDB_REPORT_TYPE type;
    std::unique_ptr<RDB_REPORT> report;
};

// The registry functions below take the lock themselves and std::mutex is not recursive, so a
// holder of the lock must not call them.
struct REGISTRY
{
    std::mutex lock;
    std::vector<ENTRY> entries;
    std::string last_error;
};

// The registry is built on the first call, so its use does not depend on the order in which static
// objects are initialised.
REGISTRY &registry()
{
    static REGISTRY s_registry;
    return s_registry;
}

// The caller holds r.lock. The pointer is good only until entries changes, since a push_back or an
// erase may move the entries.
ENTRY *find_entry(REGISTRY &r, const std::string &name, const RDB_REPORT_TYPE &type)
{
    for (ENTRY &e : r.entries)
        if (e.name == name && e.type == type)
            return &e;
    return nullptr;
}

// The title a written report carries.
std::string report_title(const std::string &name, const RDB_REPORT_TYPE &type)
{
    // Name "top" with the stage label gives "Fitter Report for top".
    return rdb_report_type_to_string(type) + " Report for " + name;
}

} // namespace

std::string rdb_report_type_to_string(const RDB_REPORT_TYPE &type)
{
    switch (type.label) {
    case RDB_REPORT_TYPE_LABEL_TAW:
        return "Timing Analyzer";
    case RDB_REPORT_TYPE_LABEL_STAGE:
        return "Fitter";
    case RDB_REPORT_TYPE_LABEL_RTM:
        return "Retimer";
    default:
        return "Report " + std::to_string(type.label);
    }
}

std::string rdb_report_type_file_tag(const RDB_REPORT_TYPE &type)
{
    switch (type.label) {
    case RDB_REPORT_TYPE_LABEL_TAW:
        return "taw";
    case RDB_REPORT_TYPE_LABEL_STAGE:
        return "fit";
    case RDB_REPORT_TYPE_LABEL_RTM:
        return "rtm";
    default:
        return "r" + std::to_string(type.label);
    }
}

std::string rdb_json_path_of(const std::string &rpt_path)
{
    const std::string ext = ".rpt";
    // The length test comes first because the subtraction would wrap around for a path shorter
    // than ".rpt". "top.fit.rpt" has 11 characters, so its tail is compared from position 7 and
    // the result is "top.fit.json"; "notes.txt" becomes "notes.txt.json".
    if (rpt_path.size() >= ext.size() && rpt_path.compare(rpt_path.size() - ext.size(), ext.size(), ext) == 0)
        return rpt_path.substr(0, rpt_path.size() - ext.size()) + ".json";
    return rpt_path + ".json";
}

// Defined here because the header only forward-declares RDB_FOLDER_OBJECT: the unique_ptr needs
// the complete type to delete the folder.
RDB_REPORT::RDB_REPORT() = default;
RDB_REPORT::~RDB_REPORT() = default;

RDB_FOLDER_OBJECT *RDB_REPORT::get_main_folder_r() const
{
    if (!m_main_folder)
        MSG_INTERNAL_ERROR::report("main_folder", "RDB", __FILE__, __LINE__);
    return m_main_folder.get();
}

void RDB_REPORT::add_main_folder(RDB_FOLDER_OBJECT *folder) { m_main_folder.reset(folder); }

// The registry keeps ownership: the pointer is dead once the key is freed or registered again.
RDB_REPORT *RDB_REPORT::get_report(const std::string &name, const RDB_REPORT_TYPE &type)
{
    REGISTRY &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    ENTRY *e = find_entry(r, name, type);
    return e ? e->report.get() : nullptr;
}

void RDB_REPORT::add_report(const std::string &name, const RDB_REPORT_TYPE &type, RDB_REPORT *report)
{
    if (report == nullptr)
        MSG_INTERNAL_ERROR::report("report", "RDB", __FILE__, __LINE__);
    REGISTRY &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (ENTRY *e = find_entry(r, name, type)) {
        // Replacing in place keeps the keys unique and leaves the key at its old position in
        // list_reports.
        e->report.reset(report);
        return;
    }
    r.entries.push_back(ENTRY{name, type, std::unique_ptr<RDB_REPORT>(report)});
}

void RDB_REPORT::free_report(const std::string &name, const RDB_REPORT_TYPE &type)
{
    REGISTRY &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
        if (it->name == name && it->type == type) {
            // The erase invalidates the iterator, so the loop must end here; keys are unique, so
            // there is no second match to look for.
            r.entries.erase(it);
            return;
        }
}

void RDB_REPORT::free_all_reports()
{
    REGISTRY &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.entries.clear();
    r.last_error.clear();
}

// Returns copies, so a caller can loop over the keys without the lock and call functions that take
// it.
std::vector<std::pair<std::string, RDB_REPORT_TYPE>> RDB_REPORT::list_reports()
{
    REGISTRY &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<std::pair<std::string, RDB_REPORT_TYPE>> keys;
    for (const ENTRY &e : r.entries)
        keys.emplace_back(e.name, e.type);
    return keys;
}

std::string RDB_REPORT::get_report_file_path(const std::string &name, const RDB_REPORT_TYPE &type)
{
    FIO_PATH path(name + "." + rdb_report_type_file_tag(type) + ".rpt");
    const std::string dir = gen_get_project_output_directory();
    if (!dir.empty())
        path.cd(dir);
    return path.str();
}

// The reference is to the registry's own string, whose text changes with the next write; copy it
// to keep it.
const std::string &RDB_REPORT::get_last_write_error() { return registry().last_error; }

bool RDB_REPORT::write_report(const std::string &name, const RDB_REPORT_TYPE &type)
{
    REGISTRY &r = registry();
    // get_report locks for itself, so the lock is taken only later, around each store to
    // last_error. Building the text and writing the files run without it.
    RDB_REPORT *report = get_report(name, type);
    if (report == nullptr || !report->get_main_folder()) {
        std::lock_guard<std::mutex> guard(r.lock);
        r.last_error = "no report \"" + report_title(name, type) + "\"";
        return false;
    }
    std::string error;
    const bool ok = RDB_REPORT_GEN(report->get_main_folder(), report_title(name, type))
                        .write_report_files(get_report_file_path(name, type), true, &error);
    std::lock_guard<std::mutex> guard(r.lock);
    // After a success error is empty, which clears the message of an earlier failure.
    r.last_error = error;
    return ok;
}

// Carries on after a failure, so that one bad report does not keep the others from being written.
// Each write_report overwrites last_error, so the first failure is set aside and stored again at
// the end.
bool RDB_REPORT::write_all_reports(const std::string &name)
{
    bool ok = true;
    std::string first_error;
    for (const auto &key : list_reports()) {
        if (!name.empty() && key.first != name)
            continue;
        if (!write_report(key.first, key.second) && first_error.empty()) {
            ok = false;
            first_error = get_last_write_error();
        }
    }
    REGISTRY &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.last_error = first_error;
    return ok;
}

bool RDB_REPORT_GEN::write_report_files(const std::string &path, bool overwrite, std::string *error) const
{
    (void)overwrite;
    if (m_object == nullptr) {
        if (error)
            *error = path + ": nothing to write";
        return false;
    }
    // A report is written again whenever a stage adds to it: the files are replaced whole, but
    // not flushed to the disk each time.
    std::string e = gen_write_file(path, rdb_report_text(m_title, *m_object), GEN_FILE_SYNC::NONE);
    // The JSON is tried only once the text file is written, so e holds the first failure.
    if (e.empty())
        e = gen_write_file(rdb_json_path_of(path), rdb_report_json(m_title, *m_object), GEN_FILE_SYNC::NONE);
    if (error)
        *error = e;
    return e.empty();
}
