// Rows of text cells for the engine's report tables.
//
// rdb_table_add_row(table, cell 1, ..., cell n, RDB_ROW_END) appends one row with a string cell per
// argument (C strings and std::string objects, in any mix). The row ends at the end marker
// RDB_ROW_END itself (the pointer, not an equal text). The first row of a table is its header and
// sets the column count; every row must match it. A table that is not writable, or a row of the
// wrong width, is a fatal internal error (the wrong row has been appended by then). Used by the
// statistics, retime-stage, Fast Forward and depopulation tables.
#pragma once

#include <string>

#include "host/support/msg/msg_internal_error.h"
#include "host/store/rdb/rdb_object.h"

namespace rdb_table_detail {

inline void add_cell(RDB_TABLE_ROW &row, bool &ended, const char *text)
{
    if (ended)
        return;
    if (text == RDB_ROW_END) {
        ended = true;
        return;
    }
    auto *cell = new RDB_TABLE_STRING_ELEMENT;
    cell->set_string(text);
    row.push_back(cell);
}

inline void add_cell(RDB_TABLE_ROW &row, bool &ended, const std::string &text)
{
    if (ended)
        return;
    auto *cell = new RDB_TABLE_STRING_ELEMENT;
    cell->set_string(text);
    row.push_back(cell);
}

} // namespace rdb_table_detail

template <class... ARGS>
RDB_TABLE_ROW *rdb_table_add_row(RDB_TABLE_OBJECT *table, const ARGS &...args)
{
    if (table == nullptr)
        MSG_INTERNAL_ERROR::report("table", "RTM", __FILE__, __LINE__);
    if (!table->is_writable())
        MSG_INTERNAL_ERROR::report("is_writable()", "RTM", __FILE__, __LINE__);
    auto *row = new RDB_TABLE_ROW(sizeof...(ARGS));
    bool ended = false;
    (rdb_table_detail::add_cell(*row, ended, args), ...);
    table->add_row(row);
    if (table->get_number_of_columns() != row->size())
        MSG_INTERNAL_ERROR::report("Error: Column count of the inserted row is different from the table defined value.",
                                   "RTM", __FILE__, __LINE__);
    return row;
}

// The two-cell form (statistics and depopulation register tables): rdb_table_add_row2(table, a, b,
// RDB_ROW_END).
template <class A, class B>
RDB_TABLE_ROW *rdb_table_add_row2(RDB_TABLE_OBJECT *table, const A &first, const B &second, const char *end)
{
    return rdb_table_add_row(table, first, second, end);
}
