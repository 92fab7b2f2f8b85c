// Report folders, tables, cells, path objects and the legal notice.
#include "host/store/rdb/rdb_object.h"

#include <algorithm>

#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/store/rdb/rdb_constants.h"

namespace {
// Builds and queries the report tree. Folders own their objects and tables own their rows: raw
// pointers handed to the add functions become owned there, and release_object hands ownership
// back, which is how rdb_reorder_objects rearranges a folder. Lookup walks the tree by name, one
// path part per folder level. Tables are printed as aligned text, and path objects list the tables
// they hold for a reader.
const char s_rdb_row_end_text[] = "RDB_ROW_END";

// A cell's text on one line: line breaks become blanks.
std::string one_line(const std::string &text)
{
    std::string s = text;
    // One character replaces one character, so the length stays the same; only '\n' is replaced,
    // and a '\r' or tab stays.
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}
} // namespace

// Points at a named array, whose address no equal string literal shares, so a comparison of
// pointers can tell this marker from a text that merely reads the same.
const char *const RDB_ROW_END = s_rdb_row_end_text;

// ---------------------------------------------------------------- folders

void RDB_FOLDER_OBJECT::add_object_to_list(RDB_OBJECT *object)
{
    if (object == nullptr)
        MSG_INTERNAL_ERROR::report("object != nullptr", "RDB", __FILE__, __LINE__);
    m_objects.emplace_back(object);
}

// The caller owns the returned object; an index past the end gives null and changes nothing.
RDB_OBJECT *RDB_FOLDER_OBJECT::release_object(size_t index)
{
    if (index >= m_objects.size())
        return nullptr;
    RDB_OBJECT *object = m_objects[index].release();
    // The slot was emptied first, so erasing it does not destroy the object. Later objects move
    // down by one index.
    m_objects.erase(m_objects.begin() + static_cast<std::ptrdiff_t>(index));
    return object;
}

RDB_OBJECT *RDB_FOLDER_OBJECT::find_object_by_path(const std::string &path) const
{
    const std::string sep = RDB_PATH_SEPARATOR;
    const size_t cut = path.find(sep);
    // Without a separator cut is npos, and substr then yields the whole path as the last name to
    // match.
    const std::string first = path.substr(0, cut);
    for (const auto &object : m_objects) {
        if (object->get_name() != first)
            continue;
        if (cut == std::string::npos)
            return object.get();
        // The first object with a matching name decides: if it is no folder but path parts remain,
        // the search ends, even if a later sibling has the same name.
        if (!object->is_folder())
            return nullptr;
        return static_cast<const RDB_FOLDER_OBJECT *>(object.get())->find_object_by_path(path.substr(cut + sep.size()));
    }
    return nullptr;
}

// Moves the named objects to the front in the order of names and keeps the others in their old
// order: a folder A, B, C, D with names C, A becomes C, A, B, D. Names not found are skipped.
void rdb_reorder_objects(RDB_FOLDER_OBJECT *folder, const std::vector<std::string> &names,
                         const std::vector<std::string> &second)
{
    (void)second;
    if (folder == nullptr)
        MSG_INTERNAL_ERROR::report("folder", "RDB", __FILE__, __LINE__);
    std::vector<RDB_OBJECT *> first;
    for (const std::string &name : names) {
        for (size_t i = 0; i < folder->size(); ++i) {
            if (folder->get_object(i)->get_name() == name) {
                first.push_back(folder->release_object(i));
                // Each name takes one object. The release has also shifted the indices, so the
                // scan must not simply go on.
                break;
            }
        }
    }
    std::vector<RDB_OBJECT *> rest;
    // Taking index 0 each time empties the folder while preserving the order of what is left.
    while (!folder->empty())
        rest.push_back(folder->release_object(0));
    for (RDB_OBJECT *o : first)
        folder->add_object_to_list(o);
    for (RDB_OBJECT *o : rest)
        folder->add_object_to_list(o);
}

// ---------------------------------------------------------------- cells and rows

RDB_TABLE_LOCATION_SCHEMA_ELEMENT::RDB_TABLE_LOCATION_SCHEMA_ELEMENT(const HDB_INSTANCE_NAME *iname)
    : RDB_TABLE_STRING_ELEMENT(iname ? iname->get_string_hpath() : std::string()), m_iname(iname),
      m_hierarchy_path(iname ? iname->get_string_hpath() : std::string())
{
}

// The caller owns the new element; a null iname gives one with empty text and path.
RDB_TABLE_LOCATION_SCHEMA_ELEMENT *rdb_create_table_element_from_iname(const HDB_INSTANCE_NAME *iname)
{
    return new RDB_TABLE_LOCATION_SCHEMA_ELEMENT(iname);
}

void RDB_TABLE_ROW::replace_cell(size_t index, RDB_TABLE_ELEMENT *cell)
{
    if (index >= m_cells.size())
        MSG_INTERNAL_ERROR::report("index < size()", "RDB", __FILE__, __LINE__);
    // Destroys the old cell and takes ownership of the new one, which must not be null if
    // write_text is to print the row.
    m_cells[index].reset(cell);
}

// ---------------------------------------------------------------- tables

void RDB_TABLE_OBJECT::add_row(RDB_TABLE_ROW *row)
{
    if (row == nullptr)
        MSG_INTERNAL_ERROR::report("row != nullptr", "RDB", __FILE__, __LINE__);
    m_rows.emplace_back(row);
}

std::string RDB_TABLE_OBJECT::get_cell_text(size_t row, size_t column) const
{
    const RDB_TABLE_ROW *r = get_row(row);
    const RDB_TABLE_ELEMENT *cell = r ? r->get_cell(column) : nullptr;
    // A missing row or cell reads the same as an empty cell.
    return cell ? cell->get_text() : std::string();
}

void RDB_TABLE_OBJECT::write_text(std::ostream &out) const
{
    std::vector<size_t> widths;
    for (const auto &row : m_rows)
        for (size_t c = 0; c < row->size(); ++c) {
            // Columns are visited from 0 upwards, so widths is never more than one entry short.
            if (widths.size() <= c)
                widths.push_back(0);
            widths[c] = std::max(widths[c], one_line(row->get_cell(c)->get_text()).size());
        }
    for (const auto &row : m_rows) {
        std::string line = ";";
        for (size_t c = 0; c < row->size(); ++c) {
            std::string text = one_line(row->get_cell(c)->get_text());
            // Only ever pads, because the first pass took the maximum over the same one_line
            // texts. With cells "A" and "Clock1" in a column the width is 6, and "A" gets five
            // blanks. Widths count bytes, not displayed characters.
            text.resize(widths[c], ' ');
            line += " " + text + " ;";
        }
        out << line << '\n';
    }
}

RDB_TABLE_OBJECT *rdb_create_rdb_tcl_table(const std::string &title) { return new RDB_TABLE_OBJECT(title); }

// ---------------------------------------------------------------- paths, legal notice

void RDB_PATH_OBJECT::set_optimizations_analyzed_table(RDB_TABLE_OBJECT *table)
{
    // Each call adds a further table despite the "set" in the name; null is ignored.
    if (table != nullptr)
        m_optimizations_tables.emplace_back(table);
}

std::vector<const RDB_TABLE_OBJECT *> RDB_PATH_OBJECT::get_tables() const
{
    std::vector<const RDB_TABLE_OBJECT *> tables;
    // Absent tables are left out, so a position in the result does not tell which table it is. The
    // pointers stay owned by this object.
    for (const RDB_TABLE_OBJECT *t : {m_critical_chain_table.get(), m_recommendations_table.get()})
        if (t)
            tables.push_back(t);
    for (const auto &t : m_optimizations_tables)
        tables.push_back(t.get());
    if (m_negative_cycle_table)
        tables.push_back(m_negative_cycle_table.get());
    return tables;
}

void RDB_PATH_FOLDER_OBJECT::create_path_id_table()
{
    // Starts afresh, so a repeated call does not add to old ids. Adding or releasing objects does
    // not renumber; call this again afterwards.
    m_path_ids.clear();
    for (RDB_OBJECT *o : *this)
        if (o->get_type() == RDB_OBJECT_TYPE::PATH)
            m_path_ids.push_back(std::to_string(m_path_ids.size() + 1));
}

RDB_LEGAL_OBJECT::RDB_LEGAL_OBJECT(const std::string &name)
    : RDB_OBJECT(RDB_OBJECT_TYPE::LEGAL, name), m_text(RDB_LEGAL_TEXT)
{
}
