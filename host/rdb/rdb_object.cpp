// Report folders and tables.
#include "host/rdb/rdb_object.h"

#include "host/msg/msg_internal_error.h"

namespace {
// Puts report objects into folders and rows into tables, wrapping each raw pointer in a
// unique_ptr, so the caller must not delete it afterwards, and reads a cell back as text.
const char s_rdb_row_end_text[] = "RDB_ROW_END";
}

const char *const RDB_ROW_END = s_rdb_row_end_text;

void RDB_FOLDER_OBJECT::add_object_to_list(RDB_OBJECT *object)
{
    if (object == nullptr)
        MSG_INTERNAL_ERROR::report("object != nullptr", "RDB", __FILE__, __LINE__);
    m_objects.emplace_back(object);
}

void RDB_TABLE_OBJECT::add_row(RDB_TABLE_ROW *row)
{
    if (row == nullptr)
        MSG_INTERNAL_ERROR::report("row != nullptr", "RDB", __FILE__, __LINE__);
    m_rows.emplace_back(row);
}

std::string RDB_TABLE_OBJECT::get_cell_text(size_t row, size_t column) const
{
    // A missing row and a missing cell both become null here and end as an empty string.
    const RDB_TABLE_ROW *r = get_row(row);
    const RDB_TABLE_ELEMENT *cell = r ? r->get_cell(column) : nullptr;
    return cell ? cell->get_text() : std::string();
}

RDB_TABLE_OBJECT *rdb_create_rdb_tcl_table(const std::string &title) { return new RDB_TABLE_OBJECT(title); }
