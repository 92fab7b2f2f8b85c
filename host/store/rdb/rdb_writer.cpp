// Report text and JSON.
#include "host/store/rdb/rdb_writer.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/store/rdb/rdb_object.h"

namespace {

using JSON = nlohmann::ordered_json;

// Returns at least one line: empty text gives one empty line, and a line break at the end adds an
// empty last line ("a\n" gives "a" and ""). write_table relies on this for a row height of at
// least 1.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (true) {
        const auto nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

// The two extra dashes per column cover the blanks around a cell: widths 4 and 6 give
// "+------+--------+".
std::string rule(const std::vector<size_t> &widths)
{
    std::string s = "+";
    for (size_t w : widths)
        s += std::string(w + 2, '-') + "+";
    return s + "\n";
}

std::string boxed(const std::string &text, size_t inner)
{
    std::string padded = text;
    // The maximum keeps resize from cutting a text that is longer than inner.
    padded.resize(std::max(inner, text.size()), ' ');
    return "; " + padded + " ;\n";
}

// Opens the section of an object that is not a table. There is no rule below the heading, because
// the object's text follows directly. The two extra dashes match the blanks that boxed puts around
// the text.
void write_heading(std::string &out, const std::string &heading)
{
    out += "+" + std::string(heading.size() + 2, '-') + "+\n";
    out += boxed(heading, heading.size());
}

void write_footer(std::string &out, const RDB_OBJECT &o)
{
    // Without this test an object with no footer would print a blank line, since split_lines
    // returns one line even for empty text.
    if (!o.get_footer().empty())
        for (const std::string &line : split_lines(o.get_footer()))
            out += line + "\n";
}

// Goes over the rows twice: the first pass finds the longest line of each column, the second
// prints. Heading, rules and rows are all laid out from the same final widths, so the widths must
// not change once the rule is built.
void write_table(std::string &out, const RDB_TABLE_OBJECT &t, const std::string &path)
{
    std::vector<size_t> widths(t.get_number_of_columns(), 0);
    for (const auto &row : t)
        for (size_t c = 0; c < row->size(); ++c) {
            // A row may be longer than the header; its extra columns start at width 0 and grow
            // like the others.
            if (widths.size() <= c)
                widths.push_back(0);
            for (const std::string &line : split_lines(row->get_cell(c)->get_text()))
                widths[c] = std::max(widths[c], line.size());
        }
    // A table without rows still gets one column. Otherwise the subtraction below would wrap
    // around and widths.back() would have no element to return.
    if (widths.empty())
        widths.push_back(0);
    // The heading spans the whole table; a longer heading widens the last column.
    size_t total = 0;
    // A column takes its width plus 3 characters: two blanks and a border. The heading has one
    // pair of blanks and its borders, so it gets the sum less 3. Widths 4 and 6 give 7 + 9 - 3 =
    // 13; a path of 20 characters then widens the last column by 7, from 6 to 13.
    for (size_t w : widths)
        total += w + 3;
    total -= 3;
    if (path.size() > total)
        widths.back() += path.size() - total;
    const std::string r = rule(widths);
    // The length of r counts its line break. For widths 4 and 6 r has 18 characters, 17 of them
    // visible: 15 dashes and two corners match that here, and so does the heading below with 13
    // characters of text and 4 of frame.
    out += "+" + std::string(r.size() - 3, '-') + "+\n";
    out += boxed(path, r.size() - 5);
    out += r;
    bool first = true;
    for (const auto &row : t) {
        std::vector<std::vector<std::string>> cells;
        size_t height = 1;
        for (size_t c = 0; c < widths.size(); ++c) {
            // A row shorter than the table is filled up with blank cells, so that the right border
            // stays in line.
            cells.push_back(c < row->size() ? split_lines(row->get_cell(c)->get_text()) : std::vector<std::string>{""});
            height = std::max(height, cells.back().size());
        }
        // A row takes as many output lines as its tallest cell has; cells with fewer lines are
        // continued with blanks.
        for (size_t h = 0; h < height; ++h) {
            std::string line = ";";
            for (size_t c = 0; c < widths.size(); ++c) {
                std::string text = h < cells[c].size() ? cells[c][h] : std::string();
                text.resize(widths[c], ' ');
                line += " " + text + " ;";
            }
            out += line + "\n";
        }
        // The rule after the first row sets the header apart from the data.
        if (first)
            out += r;
        first = false;
    }
    // A table with only a header is already closed by the rule under it, so a second one would be
    // doubled.
    if (t.get_number_of_rows() > 1)
        out += r;
    write_footer(out, t);
    out += "\n";
}

// Declared ahead because write_folder_objects and write_object call each other.
void write_object(std::string &out, const RDB_OBJECT &o, const std::string &prefix);

void write_folder_objects(std::string &out, const RDB_FOLDER_OBJECT &f, const std::string &prefix)
{
    for (const RDB_OBJECT *child : f)
        write_object(out, *child, prefix);
}

// Names add up in the prefix on the way down, so each printed heading is the object's whole path.
// The casts rest on the type that the constructor of each class fixes; a new class needs its own
// type and its own case here.
void write_object(std::string &out, const RDB_OBJECT &o, const std::string &prefix)
{
    const std::string path = prefix + o.get_name();
    switch (o.get_type()) {
    case RDB_OBJECT_TYPE::FOLDER:
    case RDB_OBJECT_TYPE::PATH_FOLDER:
        // A folder prints no heading; its name shows only at the front of its children's paths.
        // Table "Summary" in folder "Retime Stage" is headed "Retime Stage||Summary".
        write_folder_objects(out, static_cast<const RDB_FOLDER_OBJECT &>(o), path + RDB_PATH_SEPARATOR);
        // The footer of a folder comes after all its children, since it belongs to the group as a
        // whole.
        if (!o.get_footer().empty()) {
            write_footer(out, o);
            out += "\n";
        }
        break;
    case RDB_OBJECT_TYPE::TABLE:
        write_table(out, static_cast<const RDB_TABLE_OBJECT &>(o), path);
        break;
    case RDB_OBJECT_TYPE::PATH: {
        const auto &p = static_cast<const RDB_PATH_OBJECT &>(o);
        write_heading(out, path);
        write_footer(out, o);
        out += "\n";
        // The tables of a path are headed as if the path were a folder that holds them.
        for (const RDB_TABLE_OBJECT *t : p.get_tables())
            write_table(out, *t, path + RDB_PATH_SEPARATOR + t->get_name());
        break;
    }
    case RDB_OBJECT_TYPE::LEGAL:
        write_heading(out, path);
        out += static_cast<const RDB_LEGAL_OBJECT &>(o).get_text() + "\n\n";
        break;
    }
}

// ---------------------------------------------------------------- JSON

const char *kind_name(RDB_OBJECT_TYPE t)
{
    switch (t) {
    case RDB_OBJECT_TYPE::FOLDER:
        return "folder";
    case RDB_OBJECT_TYPE::PATH_FOLDER:
        return "path_folder";
    case RDB_OBJECT_TYPE::TABLE:
        return "table";
    case RDB_OBJECT_TYPE::PATH:
        return "path";
    case RDB_OBJECT_TYPE::LEGAL:
        return "legal";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so the compiler
    // can warn when a new type is not handled.
    return "folder";
}

// A cell with nothing but text becomes a bare JSON string, which keeps large tables short. Other
// cells become an object that leaves out members at their defaults. cell_from_json accepts both
// forms, so a change here needs its match there.
JSON cell_json(const RDB_TABLE_ELEMENT &c)
{
    const std::string kind = c.kind();
    if (kind == "string" && c.get_tooltip().empty() && c.get_fg_color() == RDB_COLOR_DEFAULT)
        return c.get_text();
    JSON j;
    j["text"] = c.get_text();
    // A string cell that has a tooltip or a colour gets no "kind"; the reader takes a missing kind
    // for a string.
    if (kind != "string")
        j["kind"] = kind;
    if (auto *cmd = dynamic_cast<const RDB_TABLE_TCL_CMD_ELEMENT *>(&c))
        j["command"] = cmd->get_command();
    if (auto *loc = dynamic_cast<const RDB_TABLE_LOCATION_SCHEMA_ELEMENT *>(&c))
        j["hierarchy_path"] = loc->get_hierarchy_path();
    if (!c.get_tooltip().empty())
        j["tooltip"] = c.get_tooltip();
    if (c.get_fg_color() != RDB_COLOR_DEFAULT)
        j["color"] = c.get_fg_color();
    return j;
}

// The header has no mark of its own: it is the first row by position, so the order of the rows
// must be kept. Rows keep their own lengths and are not filled up as in the text.
JSON table_json(const RDB_TABLE_OBJECT &t)
{
    JSON j;
    j["kind"] = "table";
    j["name"] = t.get_name();
    JSON rows = JSON::array();
    for (const auto &row : t) {
        JSON cells = JSON::array();
        for (size_t c = 0; c < row->size(); ++c)
            cells.push_back(cell_json(*row->get_cell(c)));
        rows.push_back(std::move(cells));
    }
    j["rows"] = std::move(rows);
    return j;
}

JSON object_json(const RDB_OBJECT &o)
{
    JSON j;
    switch (o.get_type()) {
    case RDB_OBJECT_TYPE::TABLE:
        j = table_json(static_cast<const RDB_TABLE_OBJECT &>(o));
        break;
    case RDB_OBJECT_TYPE::FOLDER:
    case RDB_OBJECT_TYPE::PATH_FOLDER: {
        const auto &f = static_cast<const RDB_FOLDER_OBJECT &>(o);
        j["kind"] = kind_name(o.get_type());
        j["name"] = o.get_name();
        JSON children = JSON::array();
        for (const RDB_OBJECT *child : f)
            children.push_back(object_json(*child));
        j["objects"] = std::move(children);
        if (o.get_type() == RDB_OBJECT_TYPE::PATH_FOLDER) {
            const auto &pf = static_cast<const RDB_PATH_FOLDER_OBJECT &>(o);
            // The summary table is already among the children, so only its name is written;
            // object_from_json looks it up again by that name.
            if (pf.get_path_summary_table())
                j["summary_table"] = pf.get_path_summary_table()->get_name();
        }
        break;
    }
    case RDB_OBJECT_TYPE::PATH: {
        const auto &p = static_cast<const RDB_PATH_OBJECT &>(o);
        j["kind"] = "path";
        j["name"] = o.get_name();
        j["locate"] = p.get_gen_loc_path_str();
        JSON tables = JSON::object();
        if (p.get_critical_chain_table())
            tables["critical_chain"] = table_json(*p.get_critical_chain_table());
        if (p.get_recommendations_table())
            tables["recommendations"] = table_json(*p.get_recommendations_table());
        JSON opt = JSON::array();
        for (size_t i = 0; i < p.get_number_of_optimizations_tables(); ++i)
            opt.push_back(table_json(*p.get_optimizations_analyzed_table(i)));
        // An empty list is left out, like the other tables that a path does not have.
        if (!opt.empty())
            tables["optimizations_analyzed"] = std::move(opt);
        if (p.get_negative_cycle_table())
            tables["negative_cycle"] = table_json(*p.get_negative_cycle_table());
        j["tables"] = std::move(tables);
        break;
    }
    case RDB_OBJECT_TYPE::LEGAL:
        j["kind"] = "legal";
        j["name"] = o.get_name();
        j["text"] = static_cast<const RDB_LEGAL_OBJECT &>(o).get_text();
        break;
    }
    // Shared by all kinds and left out at the defaults; the readers fall back to an empty string
    // and 0.
    if (!o.get_footer().empty())
        j["footer"] = o.get_footer();
    if (o.get_color() != RDB_COLOR_DEFAULT)
        j["color"] = o.get_color();
    return j;
}

// ---------------------------------------------------------------- JSON back into objects

struct BAD_REPORT
{
    // The bare reason; rdb_report_from_json catches it and puts "not a report: " in front.
    std::string what;
};

// The reference points into j, so it must not outlive the document. The check before at() makes a
// missing key fail with a message that names it.
const JSON &member(const JSON &j, const char *key)
{
    if (!j.is_object() || !j.contains(key))
        throw BAD_REPORT{std::string("missing \"") + key + "\""};
    return j.at(key);
}

std::string string_member(const JSON &j, const char *key)
{
    const JSON &v = member(j, key);
    if (!v.is_string())
        throw BAD_REPORT{std::string("\"") + key + "\" is not a string"};
    return v.get<std::string>();
}

// A value of the wrong type counts as missing and does not fail the read.
std::string optional_string(const JSON &j, const char *key)
{
    return j.is_object() && j.contains(key) && j.at(key).is_string() ? j.at(key).get<std::string>() : std::string();
}

// The fallback 0 equals RDB_COLOR_DEFAULT, so a missing colour reads as the default one.
int optional_int(const JSON &j, const char *key)
{
    return j.is_object() && j.contains(key) && j.at(key).is_number_integer() ? j.at(key).get<int>() : 0;
}

// The caller owns the new cell; table_from_json hands it straight to a row.
RDB_TABLE_ELEMENT *cell_from_json(const JSON &j)
{
    if (j.is_string())
        return new RDB_TABLE_STRING_ELEMENT(j.get<std::string>());
    // The required text is read before a cell is allocated, so a missing text cannot leak one.
    const std::string text = string_member(j, "text");
    const std::string kind = optional_string(j, "kind");
    RDB_TABLE_ELEMENT *cell = nullptr;
    if (kind == "tcl_cmd") {
        cell = new RDB_TABLE_TCL_CMD_ELEMENT(text, optional_string(j, "command"));
    } else if (kind == "location") {
        // JSON cannot hold the instance pointer, so a location cell that is read back has a null
        // instance name and carries only its text and hierarchy path.
        auto *loc = new RDB_TABLE_LOCATION_SCHEMA_ELEMENT(nullptr);
        loc->set_string(text);
        loc->set_hierarchy_path(optional_string(j, "hierarchy_path"));
        cell = loc;
    } else {
        // An unknown kind also ends up here and keeps its text, so one odd cell does not fail the
        // report.
        cell = new RDB_TABLE_STRING_ELEMENT(text);
    }
    cell->set_tooltip(optional_string(j, "tooltip"));
    cell->set_fg_color(optional_int(j, "color"));
    return cell;
}

RDB_TABLE_OBJECT *table_from_json(const JSON &j)
{
    // Held by a unique_ptr until the release at the end, so a throw on a bad row deletes the
    // half-read table.
    std::unique_ptr<RDB_TABLE_OBJECT> t(new RDB_TABLE_OBJECT(string_member(j, "name")));
    const JSON &rows = member(j, "rows");
    if (!rows.is_array())
        throw BAD_REPORT{"\"rows\" is not a list"};
    for (const JSON &row : rows) {
        if (!row.is_array())
            throw BAD_REPORT{"a row is not a list"};
        auto *r = new RDB_TABLE_ROW(row.size());
        // The row goes to the table before it is filled: if a later cell throws, the table deletes
        // the row together with the cells it already has.
        t->add_row(r);
        for (const JSON &cell : row)
            r->push_back(cell_from_json(cell));
    }
    t->set_footer(optional_string(j, "footer"));
    t->set_color(optional_int(j, "color"));
    return t.release();
}

RDB_OBJECT *object_from_json(const JSON &j, int depth)
{
    // Limits the recursion that input can cause. Top-level objects have depth 0 and each folder
    // level adds one, so depth 64 is still read and 65 is refused.
    if (depth > 64)
        throw BAD_REPORT{"folders nested too deeply"};
    const std::string kind = string_member(j, "kind");
    std::unique_ptr<RDB_OBJECT> o;
    if (kind == "table") {
        // Returns at once because table_from_json has already read the footer and colour.
        return table_from_json(j);
    } else if (kind == "folder" || kind == "path_folder") {
        std::unique_ptr<RDB_FOLDER_OBJECT> f;
        // A view of the folder that f owns; it stays null for a plain folder, which the test after
        // the loop uses.
        RDB_PATH_FOLDER_OBJECT *pf = nullptr;
        if (kind == "path_folder") {
            pf = new RDB_PATH_FOLDER_OBJECT(string_member(j, "name"));
            f.reset(pf);
        } else {
            f.reset(new RDB_FOLDER_OBJECT(string_member(j, "name")));
        }
        const JSON &objects = member(j, "objects");
        if (!objects.is_array())
            throw BAD_REPORT{"\"objects\" is not a list"};
        // Each child is adopted as soon as it is read, so a failure in a later one frees those
        // before it along with f.
        for (const JSON &child : objects)
            f->add_object_to_list(object_from_json(child, depth + 1));
        // Must come after the loop: both the search for the summary table and the numbering of the
        // paths work on the children.
        if (pf) {
            const std::string summary = optional_string(j, "summary_table");
            // The name comes from the input and may match an object of another type, so the type
            // is checked before the cast. Without a match the folder simply has no summary table.
            if (RDB_OBJECT *s = pf->find_object_by_path(summary); s && s->get_type() == RDB_OBJECT_TYPE::TABLE)
                pf->set_path_summary_table(static_cast<RDB_TABLE_OBJECT *>(s));
            pf->create_path_id_table();
        }
        o = std::move(f);
    } else if (kind == "path") {
        auto p = std::make_unique<RDB_PATH_OBJECT>(string_member(j, "name"));
        p->set_gen_loc_path_str(optional_string(j, "locate"));
        // string_member has shown above that j is an object. A path without tables is accepted,
        // but a single table that is present must be well formed, or table_from_json throws.
        if (j.contains("tables") && j.at("tables").is_object()) {
            const JSON &t = j.at("tables");
            if (t.contains("critical_chain"))
                p->set_critical_chain_table(table_from_json(t.at("critical_chain")));
            if (t.contains("recommendations"))
                p->set_recommendations_table(table_from_json(t.at("recommendations")));
            if (t.contains("optimizations_analyzed") && t.at("optimizations_analyzed").is_array())
                for (const JSON &x : t.at("optimizations_analyzed"))
                    p->set_optimizations_analyzed_table(table_from_json(x));
            if (t.contains("negative_cycle"))
                p->set_negative_cycle_table(table_from_json(t.at("negative_cycle")));
        }
        o = std::move(p);
    } else if (kind == "legal") {
        o = std::make_unique<RDB_LEGAL_OBJECT>(string_member(j, "name"));
    } else {
        // Unlike an unknown cell kind, an unknown object kind fails the whole report.
        throw BAD_REPORT{"unknown object kind \"" + kind + "\""};
    }
    o->set_footer(optional_string(j, "footer"));
    o->set_color(optional_int(j, "color"));
    return o.release();
}

} // namespace

// A folder given as the root is not named in the paths: its children start with an empty prefix
// and the title stands for it. Another object is written under its own name.
std::string rdb_report_text(const std::string &title, const RDB_OBJECT &object)
{
    std::string out = title + "\n" + std::string(title.size(), '=') + "\n\n";
    if (object.is_folder())
        write_folder_objects(out, static_cast<const RDB_FOLDER_OBJECT &>(object), "");
    else
        write_object(out, object, "");
    return out;
}

// A root folder is dissolved into the "objects" list, and a single object becomes a list of one,
// so the reader meets the same shape in both cases.
std::string rdb_report_json(const std::string &title, const RDB_OBJECT &object)
{
    JSON j;
    j["schema"] = "vexel-report/1"; // its JSON Schema: share/vexel/schema/report.schema.json
    j["title"] = title;
    JSON objects = JSON::array();
    if (object.is_folder()) {
        for (const RDB_OBJECT *child : static_cast<const RDB_FOLDER_OBJECT &>(object))
            objects.push_back(object_json(*child));
    } else {
        objects.push_back(object_json(object));
    }
    j["objects"] = std::move(objects);
    // Bytes that are not UTF-8 (names from outside input) are replaced rather than refused.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Reverses rdb_report_json: the title becomes the name of the new folder, which takes the listed
// objects. On failure folder is left untouched, but title may already hold the new text, since it
// is read first.
bool rdb_report_from_json(const std::string &json_text, std::string &title, std::unique_ptr<RDB_FOLDER_OBJECT> &folder,
                          std::string &error)
{
    // With exceptions turned off, a syntax error gives a discarded value, which the next line
    // tests.
    JSON j = JSON::parse(json_text, nullptr, false);
    if (j.is_discarded()) {
        error = "not a report: the text is not JSON";
        return false;
    }
    try {
        title = string_member(j, "title");
        const JSON &objects = member(j, "objects");
        if (!objects.is_array())
            throw BAD_REPORT{"\"objects\" is not a list"};
        auto f = std::make_unique<RDB_FOLDER_OBJECT>(title);
        for (const JSON &o : objects)
            f->add_object_to_list(object_from_json(o, 0));
        // Handed over only once every object has been read, so the caller never gets part of a
        // report.
        folder = std::move(f);
        return true;
    } catch (const BAD_REPORT &bad) {
        error = "not a report: " + bad.what;
        return false;
    } catch (const nlohmann::json::exception &e) {
        // Errors that the JSON library raises while values are read are turned into the same kind
        // of message, so they do not reach the caller as exceptions.
        error = std::string("not a report: ") + e.what();
        return false;
    }
}
