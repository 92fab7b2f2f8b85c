// The host's report database: report objects that the compiler shows in its report panels.
//
// A folder holds an ordered list of objects (folders, tables, path folders, path objects, the
// legal notice) and owns them; a table owns its rows and a row owns its cells; a path object owns
// the tables handed to it. The first row of a table is its header, whose width is the table's
// column count. Every object carries a name and a footer (lines under it) and a colour; cells are
// plain strings, Tcl-command cells (a text and the command a click runs) and location cells (a
// text and the instance it cross-probes to), each with an optional tooltip and foreground colour.
// Objects are found in a folder by path ("Retime Stage||Summary"). Reports and their files are in
// rdb_report.h. Used by the engine's reports (statistics, retime stage, critical chains, Fast
// Forward, depopulation) and by vexel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class HDB_INSTANCE_NAME;

// The end marker of a row's argument list; a cell list ends at this very pointer, not at an
// equal text.
extern const char *const RDB_ROW_END;
// Separator of the levels of an object path.
inline constexpr const char *RDB_PATH_SEPARATOR = "||";

enum class RDB_OBJECT_TYPE
{
    FOLDER,
    TABLE,
    PATH_FOLDER,
    PATH,
    LEGAL,
};

// Colours of objects and cells (values of the report database's colour enumeration).
enum RDB_COLOR_NAME : int
{
    RDB_COLOR_DEFAULT = 0,
    RDB_COLOR_RED = 1,
    RDB_COLOR_GREEN = 16,
};

class RDB_OBJECT
{
public:
    RDB_OBJECT(RDB_OBJECT_TYPE type, std::string name) : m_type(type), m_name(std::move(name)) {}
    RDB_OBJECT(const RDB_OBJECT &) = delete;
    RDB_OBJECT &operator=(const RDB_OBJECT &) = delete;
    virtual ~RDB_OBJECT() = default;

    RDB_OBJECT_TYPE get_type() const { return m_type; }
    bool is_folder() const { return m_type == RDB_OBJECT_TYPE::FOLDER || m_type == RDB_OBJECT_TYPE::PATH_FOLDER; }
    const std::string &get_name() const { return m_name; }
    void set_name(const std::string &name) { m_name = name; }
    // Lines shown under the object ("\n" between lines).
    const std::string &get_footer() const { return m_footer; }
    void set_footer(const std::string &footer) { m_footer = footer; }
    int get_color() const { return m_color; }
    void set_color(int color) { m_color = color; }

private:
    RDB_OBJECT_TYPE m_type;
    std::string m_name;
    std::string m_footer;
    int m_color = RDB_COLOR_DEFAULT;
};

class RDB_FOLDER_OBJECT : public RDB_OBJECT
{
public:
    explicit RDB_FOLDER_OBJECT(std::string name) : RDB_OBJECT(RDB_OBJECT_TYPE::FOLDER, std::move(name)) {}

    // Appends an object; the folder owns it from now on. A null object is an internal error.
    void add_object_to_list(RDB_OBJECT *object);
    void push_back(RDB_OBJECT *object) { add_object_to_list(object); }
    size_t size() const { return m_objects.size(); }
    bool empty() const { return m_objects.empty(); }
    // Deletes every object of the folder.
    void clear() { m_objects.clear(); }
    // The object at a list position, or null past the end.
    RDB_OBJECT *get_object(size_t index) const { return index < m_objects.size() ? m_objects[index].get() : nullptr; }
    // Takes the object at a position out of the folder (the caller owns it); null past the end.
    RDB_OBJECT *release_object(size_t index);
    // The object at a path of names below this folder ("A||B": object B of folder A), the first of
    // equal names at each level; null when a level is missing or is no folder.
    RDB_OBJECT *find_object_by_path(const std::string &path) const;

    // Iteration over the objects in list order.
    class ITERATOR
    {
    public:
        ITERATOR(const RDB_FOLDER_OBJECT *folder, size_t index) : m_folder(folder), m_index(index) {}
        RDB_OBJECT *operator*() const { return m_folder->get_object(m_index); }
        ITERATOR &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const ITERATOR &o) const { return m_index != o.m_index; }
        bool operator==(const ITERATOR &o) const { return m_index == o.m_index; }

    private:
        const RDB_FOLDER_OBJECT *m_folder;
        size_t m_index;
    };
    ITERATOR begin() const { return ITERATOR(this, 0); }
    ITERATOR end() const { return ITERATOR(this, m_objects.size()); }

    // The mark of a compile stage's own folder: the report writer shows a marked folder as a
    // section of its own (with its objects numbered), other folders as plain groups.
    bool is_stage_folder() const { return m_stage_folder; }
    void set_stage_folder(bool on) { m_stage_folder = on; }

protected:
    RDB_FOLDER_OBJECT(RDB_OBJECT_TYPE type, std::string name) : RDB_OBJECT(type, std::move(name)) {}

private:
    std::vector<std::unique_ptr<RDB_OBJECT>> m_objects;
    bool m_stage_folder = false;
};

// ---------------------------------------------------------------- table cells

class RDB_TABLE_ELEMENT
{
public:
    RDB_TABLE_ELEMENT() = default;
    RDB_TABLE_ELEMENT(const RDB_TABLE_ELEMENT &) = delete;
    RDB_TABLE_ELEMENT &operator=(const RDB_TABLE_ELEMENT &) = delete;
    virtual ~RDB_TABLE_ELEMENT() = default;
    // The text the cell shows.
    virtual std::string get_text() const = 0;
    // "string", "tcl_cmd" or "location": the cell's kind in written reports.
    virtual const char *kind() const = 0;
    const std::string &get_tooltip() const { return m_tooltip; }
    void set_tooltip(const std::string &tooltip) { m_tooltip = tooltip; }
    int get_fg_color() const { return m_fg_color; }
    void set_fg_color(int color) { m_fg_color = color; }

private:
    std::string m_tooltip;
    int m_fg_color = RDB_COLOR_DEFAULT;
};

class RDB_TABLE_STRING_ELEMENT : public RDB_TABLE_ELEMENT
{
public:
    RDB_TABLE_STRING_ELEMENT() = default;
    explicit RDB_TABLE_STRING_ELEMENT(std::string text) : m_string(std::move(text)) {}
    const std::string &get_string() const { return m_string; }
    void set_string(const char *text) { m_string = text ? text : ""; }
    void set_string(const std::string &text) { m_string = text; }
    std::string get_text() const override { return m_string; }
    const char *kind() const override { return "string"; }

private:
    std::string m_string;
};

// A link: its text opens another report section or runs a command in the host's Tcl shell.
class RDB_TABLE_TCL_CMD_ELEMENT : public RDB_TABLE_STRING_ELEMENT
{
public:
    RDB_TABLE_TCL_CMD_ELEMENT(std::string text, std::string command)
        : RDB_TABLE_STRING_ELEMENT(std::move(text)), m_command(std::move(command))
    {
    }
    const std::string &get_command() const { return m_command; }
    const char *kind() const override { return "tcl_cmd"; }

private:
    std::string m_command;
};

// A cell that cross-probes to an instance of the design: its text and the instance's hierarchy
// path (the instance name's full path unless set otherwise).
class RDB_TABLE_LOCATION_SCHEMA_ELEMENT : public RDB_TABLE_STRING_ELEMENT
{
public:
    explicit RDB_TABLE_LOCATION_SCHEMA_ELEMENT(const HDB_INSTANCE_NAME *iname);
    const HDB_INSTANCE_NAME *get_instance_name() const { return m_iname; }
    const std::string &get_hierarchy_path() const { return m_hierarchy_path; }
    void set_hierarchy_path(const std::string &path) { m_hierarchy_path = path; }
    const char *kind() const override { return "location"; }

private:
    const HDB_INSTANCE_NAME *m_iname;
    std::string m_hierarchy_path;
};

// A new location cell of an instance (null: a cell that locates nothing); its text is the
// instance's full hierarchy path until set otherwise.
RDB_TABLE_LOCATION_SCHEMA_ELEMENT *rdb_create_table_element_from_iname(const HDB_INSTANCE_NAME *iname);

// ---------------------------------------------------------------- tables

// A row of cells, owned by its table once added.
class RDB_TABLE_ROW
{
public:
    RDB_TABLE_ROW() = default;
    explicit RDB_TABLE_ROW(size_t reserve) { m_cells.reserve(reserve); }

    // Appends a cell; the row owns it.
    void push_back(RDB_TABLE_ELEMENT *cell) { m_cells.emplace_back(cell); }
    size_t size() const { return m_cells.size(); }
    bool empty() const { return m_cells.empty(); }
    RDB_TABLE_ELEMENT *get_cell(size_t index) const { return index < m_cells.size() ? m_cells[index].get() : nullptr; }
    // Deletes the cell at index and puts cell in its place (index past the end: internal error).
    void replace_cell(size_t index, RDB_TABLE_ELEMENT *cell);

private:
    std::vector<std::unique_ptr<RDB_TABLE_ELEMENT>> m_cells;
};

class RDB_TABLE_OBJECT : public RDB_OBJECT
{
public:
    // Display flags of a table.
    static constexpr uint8_t FLAG_SHOW_TITLE_ROW = 16; // the title is shown as a row above the header
    static constexpr uint8_t FLAG_HEADER_ROW = 32;     // the first row is shown as a header

    explicit RDB_TABLE_OBJECT(std::string title) : RDB_OBJECT(RDB_OBJECT_TYPE::TABLE, std::move(title)) {}

    // Rows may be added while the table is writable (until the host freezes it for writing out).
    bool is_writable() const { return m_writable; }
    void set_writable(bool writable) { m_writable = writable; }
    // Appends a row; the table owns it. A null row is an internal error.
    void add_row(RDB_TABLE_ROW *row);
    // The width of the header (first) row; 0 while the table has no rows.
    size_t get_number_of_columns() const { return m_rows.empty() ? 0 : m_rows.front()->size(); }
    // Rows including the header.
    size_t get_number_of_rows() const { return m_rows.size(); }
    RDB_TABLE_ROW *get_row(size_t index) const { return index < m_rows.size() ? m_rows[index].get() : nullptr; }
    // The text of a cell, empty for a missing one.
    std::string get_cell_text(size_t row, size_t column) const;

    // Iteration over the rows (header first).
    using ROWS = std::vector<std::unique_ptr<RDB_TABLE_ROW>>;
    ROWS::const_iterator begin() const { return m_rows.begin(); }
    ROWS::const_iterator end() const { return m_rows.end(); }

    uint8_t get_flags() const { return m_flags; }
    void set_flag(uint8_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    // How many rows the panel shows before it scrolls (-1: the host's default; 0: all).
    int get_row_display_setting() const { return m_row_display; }
    void set_row_display_setting(int rows) { m_row_display = rows; }
    bool get_uniform_row_heights() const { return m_uniform_row_heights; }
    void set_uniform_row_heights(bool on) { m_uniform_row_heights = on; }

    // The table as text: one line per row, header first, cells in padded columns between ";"
    // (a cell's line breaks become blanks). No title and no footer.
    void write_text(std::ostream &out) const;

private:
    bool m_writable = true;
    uint8_t m_flags = FLAG_SHOW_TITLE_ROW | FLAG_HEADER_ROW;
    int m_row_display = -1;
    bool m_uniform_row_heights = true;
    ROWS m_rows;
};

// A new table that the report panels show with the given title (the caller owns it until it is
// added to a folder).
RDB_TABLE_OBJECT *rdb_create_rdb_tcl_table(const std::string &title);

// ---------------------------------------------------------------- paths, legal notice

// One reported path (a critical chain): the tables that describe it and its locate text, the
// host location object in Tcl form that cross-probes the path in the viewers.
class RDB_PATH_OBJECT : public RDB_OBJECT
{
public:
    explicit RDB_PATH_OBJECT(std::string name) : RDB_OBJECT(RDB_OBJECT_TYPE::PATH, std::move(name)) {}

    // Each setter takes the table over (a table set before is deleted; null clears).
    RDB_TABLE_OBJECT *get_critical_chain_table() const { return m_critical_chain_table.get(); }
    void set_critical_chain_table(RDB_TABLE_OBJECT *table) { m_critical_chain_table.reset(table); }
    RDB_TABLE_OBJECT *get_recommendations_table() const { return m_recommendations_table.get(); }
    void set_recommendations_table(RDB_TABLE_OBJECT *table) { m_recommendations_table.reset(table); }
    RDB_TABLE_OBJECT *get_negative_cycle_table() const { return m_negative_cycle_table.get(); }
    void set_negative_cycle_table(RDB_TABLE_OBJECT *table) { m_negative_cycle_table.reset(table); }
    // Optimizations-analyzed tables: every call adds one (cumulative, then difference).
    void set_optimizations_analyzed_table(RDB_TABLE_OBJECT *table);
    size_t get_number_of_optimizations_tables() const { return m_optimizations_tables.size(); }
    RDB_TABLE_OBJECT *get_optimizations_analyzed_table(size_t index) const
    {
        return index < m_optimizations_tables.size() ? m_optimizations_tables[index].get() : nullptr;
    }
    const std::string &get_gen_loc_path_str() const { return m_gen_loc_path_str; }
    void set_gen_loc_path_str(const std::string &text) { m_gen_loc_path_str = text; }
    // The tables in the order a report shows them.
    std::vector<const RDB_TABLE_OBJECT *> get_tables() const;

private:
    std::unique_ptr<RDB_TABLE_OBJECT> m_critical_chain_table;
    std::unique_ptr<RDB_TABLE_OBJECT> m_recommendations_table;
    std::unique_ptr<RDB_TABLE_OBJECT> m_negative_cycle_table;
    std::vector<std::unique_ptr<RDB_TABLE_OBJECT>> m_optimizations_tables;
    std::string m_gen_loc_path_str;
};

// A folder of path objects with a summary table that has one row per path (the summary table is
// an object of the folder itself), and the table of path ids that links rows to paths.
class RDB_PATH_FOLDER_OBJECT : public RDB_FOLDER_OBJECT
{
public:
    explicit RDB_PATH_FOLDER_OBJECT(std::string name) : RDB_FOLDER_OBJECT(RDB_OBJECT_TYPE::PATH_FOLDER, std::move(name)) {}

    // The summary table (an object of this folder, not owned separately).
    RDB_TABLE_OBJECT *get_path_summary_table() const { return m_summary_table; }
    void set_path_summary_table(RDB_TABLE_OBJECT *table) { m_summary_table = table; }
    // Numbers the path objects of the folder in list order (1, 2, ...): the id of summary row i.
    void create_path_id_table();
    const std::vector<std::string> &get_path_ids() const { return m_path_ids; }

private:
    RDB_TABLE_OBJECT *m_summary_table = nullptr;
    std::vector<std::string> m_path_ids;
};

// The legal notice every report begins with.
class RDB_LEGAL_OBJECT : public RDB_OBJECT
{
public:
    explicit RDB_LEGAL_OBJECT(const std::string &name);
    const std::string &get_text() const { return m_text; }

private:
    std::string m_text;
};

// Orders a folder: the objects named in names come first, in that order (the first object of each
// name); the others follow in their old order. The second list is accepted for callers that pass
// one (always empty in this database).
void rdb_reorder_objects(RDB_FOLDER_OBJECT *folder, const std::vector<std::string> &names,
                         const std::vector<std::string> &second);
