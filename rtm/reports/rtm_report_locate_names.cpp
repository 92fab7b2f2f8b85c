// Locate names after the atom write-back: the "Element" cells of the critical-chain tables and
// the quoted names in the chains' locate texts name timing nodes while the engine works; once the
// retimed netlist is in the atom netlist they are rewritten to the atoms that the timing nodes now
// stand for, so that locating a chain element in the host's viewers finds the atom.
#include <string>

#include "host/support/atcl/atcl_text.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/store/rdb/rdb_object.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "reports/rtm_report.h"
#include "resolution/rtm_atom_mgr.h"

namespace {

// The element column of a chain table: the last header cell that reads "Element"; column 0 when
// none does.
size_t element_column(const RDB_TABLE_OBJECT &table)
{
    size_t column = 0;
    const RDB_TABLE_ROW *header = table.get_row(0);
    if (header != nullptr)
        for (size_t c = 0; c < header->size(); ++c)
            if (header->get_cell(c) != nullptr && header->get_cell(c)->get_text() == "Element")
                column = c;
    return column;
}

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

void update_path_object(RDB_PATH_OBJECT &path, const RTM_LOCATE_NAME_LOOKUP &lookup)
{
    std::string locate = path.get_gen_loc_path_str();
    if (RTM_CFG::RTM_LOCATE_VERBOSE)
        rtm_dbg_print("BC LOCATE BEFORE is %s", locate.c_str());
    RDB_TABLE_OBJECT *table = path.get_critical_chain_table();
    if (table == nullptr)
        return;
    const size_t column = element_column(*table);
    for (const auto &row : *table) {
        if (row->empty() || row->get_cell(column) == nullptr)
            continue;
        std::string t = row->get_cell(column)->get_text();
        const HDB_INSTANCE_NAME *iname = nullptr;
        if (lookup(t, iname) && iname != nullptr) {
            std::string s = iname->get_short_hpath(0);
            RDB_TABLE_LOCATION_SCHEMA_ELEMENT *cell = rdb_create_table_element_from_iname(iname);
            cell->set_string(s);
            row->replace_cell(column, cell);
            atcl_transform_string(t);
            atcl_transform_string(s);
            const std::string from = quoted(t), to = quoted(s);
            if (const size_t at = locate.find(from); at != std::string::npos)
                locate.replace(at, from.size(), to);
            path.set_gen_loc_path_str(locate);
            if (RTM_CFG::RTM_LOCATE_VERBOSE) {
                rtm_dbg_print("UPDATING TDB_NODE = %s to ATOM_NODE_NAME=%s", from.c_str(), to.c_str());
                rtm_dbg_print("BC LOCATE AFTER is %s", locate.c_str());
            }
        }
        // A register's data input or output: the atom's port.
        static const std::pair<const char *, const char *> suffixes[] = {{".d", "|d"}, {".q", "|q"}};
        for (const auto &[suffix, port] : suffixes) {
            const size_t n = std::char_traits<char>::length(suffix);
            if (t.size() < n || t.compare(t.size() - n, n, suffix) != 0)
                continue;
            const HDB_INSTANCE_NAME *port_iname = nullptr;
            if (!lookup(t.substr(0, t.size() - n), port_iname) || port_iname == nullptr)
                continue;
            const std::string short_path = port_iname->get_short_hpath(0);
            RDB_TABLE_LOCATION_SCHEMA_ELEMENT *cell = rdb_create_table_element_from_iname(port_iname);
            cell->set_string(short_path + port);
            row->replace_cell(column, cell);
            rtm_dbg_print("UPDATING TDB_NODE = %s to ATOM_NODE_NAME=%s%s", t.c_str(), short_path.c_str(), port);
        }
    }
}

} // namespace

void update_report_locate_names(RDB_FOLDER_OBJECT *folder, const RTM_LOCATE_NAME_LOOKUP &lookup)
{
    if (folder == nullptr)
        return;
    for (RDB_OBJECT *object : *folder) {
        if (object->is_folder())
            update_report_locate_names(static_cast<RDB_FOLDER_OBJECT *>(object), lookup);
        else if (object->get_type() == RDB_OBJECT_TYPE::PATH)
            update_path_object(*static_cast<RDB_PATH_OBJECT *>(object), lookup);
    }
}

RTM_LOCATE_NAME_LOOKUP rtm_atom_mgr_locate_lookup(const RTM_ATOM_MGR &atom_mgr)
{
    return [&atom_mgr](const std::string &tdb_node_name, const HDB_INSTANCE_NAME *&iname) {
        HDB_INSTANCE_NAME *found = nullptr;
        if (!atom_mgr.get_new_instance_name(tdb_node_name, &found))
            return false;
        iname = found;
        return true;
    };
}
