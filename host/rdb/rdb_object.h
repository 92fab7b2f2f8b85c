// The host's report database: report objects (folders and tables) that the compiler shows in its
// report panels. A folder owns the objects in its list, a table owns its rows and a row owns its
// cells; the first row of a table is its header, whose width is the table's column count.
// Used by the engine's reports (statistics, retime stage, Fast Forward, depopulation).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The end marker of a row's argument list; a cell list ends at this very pointer, not at an
// equal text.
extern const char *const RDB_ROW_END;

enum class RDB_OBJECT_TYPE
{
    FOLDER,
    TABLE,
};

class RDB_OBJECT
{
public:
    RDB_OBJECT(RDB_OBJECT_TYPE type, std::string name) : m_type(type), m_name(std::move(name)) {}
    RDB_OBJECT(const RDB_OBJECT &) = delete;
    RDB_OBJECT &operator=(const RDB_OBJECT &) = delete;
    virtual ~RDB_OBJECT() = default;

    RDB_OBJECT_TYPE get_type() const { return m_type; }
    const std::string &get_name() const { return m_name; }
    void set_name(const std::string &name) { m_name = name; }

private:
    RDB_OBJECT_TYPE m_type;
    std::string m_name;
};

class RDB_FOLDER_OBJECT : public RDB_OBJECT
{
public:
    explicit RDB_FOLDER_OBJECT(std::string name) : RDB_OBJECT(RDB_OBJECT_TYPE::FOLDER, std::move(name)) {}

    // Appends an object; the folder owns it from now on. A null object is an internal error.
    void add_object_to_list(RDB_OBJECT *object);
    size_t size() const { return m_objects.size(); }
    bool empty() const { return m_objects.empty(); }
    // The object at a list position, or null past the end.
    RDB_OBJECT *get_object(size_t index) const { return index < m_objects.size() ? m_objects[index].get() : nullptr; }

private:
    std::vector<std::unique_ptr<RDB_OBJECT>> m_objects;
};

// One cell of a table row.
class RDB_TABLE_ELEMENT
{
public:
    RDB_TABLE_ELEMENT() = default;
    RDB_TABLE_ELEMENT(const RDB_TABLE_ELEMENT &) = delete;
    RDB_TABLE_ELEMENT &operator=(const RDB_TABLE_ELEMENT &) = delete;
    virtual ~RDB_TABLE_ELEMENT() = default;
    // The text the cell shows.
    virtual std::string get_text() const = 0;
};

class RDB_TABLE_STRING_ELEMENT : public RDB_TABLE_ELEMENT
{
public:
    const std::string &get_string() const { return m_string; }
    void set_string(const char *text) { m_string = text ? text : ""; }
    void set_string(const std::string &text) { m_string = text; }
    std::string get_text() const override { return m_string; }

private:
    std::string m_string;
};

// A row of cells, owned by its table once added.
class RDB_TABLE_ROW
{
public:
    RDB_TABLE_ROW() = default;
    explicit RDB_TABLE_ROW(size_t reserve) { m_cells.reserve(reserve); }

    // Appends a cell; the row owns it.
    void push_back(RDB_TABLE_ELEMENT *cell) { m_cells.emplace_back(cell); }
    size_t size() const { return m_cells.size(); }
    RDB_TABLE_ELEMENT *get_cell(size_t index) const { return index < m_cells.size() ? m_cells[index].get() : nullptr; }

private:
    std::vector<std::unique_ptr<RDB_TABLE_ELEMENT>> m_cells;
};

class RDB_TABLE_OBJECT : public RDB_OBJECT
{
public:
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

private:
    bool m_writable = true;
    std::vector<std::unique_ptr<RDB_TABLE_ROW>> m_rows;
};

// A new table that the report panels show with the given title (the caller owns it until it is
// added to a folder).
RDB_TABLE_OBJECT *rdb_create_rdb_tcl_table(const std::string &title);
