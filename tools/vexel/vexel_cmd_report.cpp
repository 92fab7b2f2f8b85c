// `vexel report FILE [--json]`: prints a report that `vexel retime` (or any run) wrote into its
// output directory. Every report is written twice, as text and as JSON; the JSON is read back into
// report objects (so a damaged file is told apart from a report) and printed as text again, or as
// JSON with --json; with --html FILE it writes the report as a page (tools/vexel/vexel_html.h)
// instead of printing it. A ".rpt" without its JSON beside it is printed as it stands when it opens as a
// report does; any other file is refused.
#include "tools/vexel/vexel_cmd_report.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "host/store/rdb/rdb_writer.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_html.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"

namespace {

bool read_text(const std::filesystem::path &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

// Whether text opens as a written report does: a title line and a line of '=' as long under it.
bool looks_like_report(const std::string &text)
{
    const size_t title_end = text.find('\n');
    if (title_end == std::string::npos || title_end == 0)
        return false;
    const size_t rule_end = text.find('\n', title_end + 1);
    const std::string rule = text.substr(title_end + 1, rule_end == std::string::npos ? std::string::npos
                                                                                      : rule_end - title_end - 1);
    return rule == std::string(title_end, '=');
}

} // namespace

int vexel_cmd_report(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    const std::filesystem::path file(opts.design);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        err << vexel_error_line("cannot read the report '" + opts.design + "': no such file");
        return 1;
    }
    if (file.extension() != ".rpt" && file.extension() != ".json") {
        err << vexel_error_line(opts.design + ": not a report (a run writes its reports as FILE.rpt and FILE.json)");
        return 1;
    }
    if (!opts.html.empty() && !vexel_check_output_file(opts, opts.html, err))
        return 1;
    const bool is_json = file.extension() == ".json";
    const std::filesystem::path json_path = is_json ? file : std::filesystem::path(rdb_json_path_of(file.string()));
    std::string text;
    if (!is_json && !std::filesystem::is_regular_file(json_path, ec)) {
        if (opts.json || !opts.html.empty()) {
            err << vexel_error_line("the report '" + opts.design + "' has no JSON file beside it");
            return 1;
        }
        if (!read_text(file, text)) {
            err << vexel_error_line("cannot read the report '" + opts.design + "'");
            return 1;
        }
        if (!looks_like_report(text)) {
            err << vexel_error_line(opts.design + ": not a report (a report opens with its title, underlined)");
            return 1;
        }
        out << text;
        return 0;
    }
    if (!read_text(json_path, text)) {
        err << vexel_error_line("cannot read the report '" + json_path.string() + "'");
        return 1;
    }
    std::string title, error;
    std::unique_ptr<RDB_FOLDER_OBJECT> folder;
    if (!rdb_report_from_json(text, title, folder, error)) {
        err << vexel_error_line("'" + json_path.string() + "' is " + error);
        return 1;
    }
    if (!opts.html.empty()) {
        std::error_code same;
        if (std::filesystem::equivalent(opts.html, file, same) || std::filesystem::equivalent(opts.html, json_path, same)) {
            err << vexel_error_line(opts.html + ": --html names the report it reads, which it would overwrite");
            return 1;
        }
        VEXEL_HTML_PAGE page;
        page.command = "report";
        page.file = opts.design;
        page.design = title;
        page.reports.push_back({title, std::shared_ptr<RDB_FOLDER_OBJECT>(folder.release())});
        std::string error;
        if (!vexel_html_write(opts.html, page, error)) {
            err << vexel_error_line(error);
            return 1;
        }
        if (!opts.json) {
            out << "wrote the report page " << opts.html << "\n";
            return 0;
        }
        out << rdb_report_json(title, *page.reports.front().folder);
        return 0;
    }
    out << (opts.json ? rdb_report_json(title, *folder) : rdb_report_text(title, *folder));
    return 0;
}
