// The additional pipelining table. See rtm_report_add_pipelining.h.
#include "reports/rtm_report_add_pipelining.h"

#include "h/rdb_table_sys.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/dtrait/dtrait.h"
#include "host/store/rdb/rdb_object.h"
#include "config/rtm_cfg.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_misc.h"

// Turns the add_pipelining groups into a table and files it in a report folder. The row builder
// depends only on the group map, the register switch and the callback, so it never touches the
// flow state itself. The report function supplies a callback that reads stage counts from the
// auto-pipeline trait, then copies the string rows into a table object. Both sides depend on the
// row width: four cells with registers, three without.
std::vector<std::vector<std::string>> rtm_additional_pipelining_rows(
    const RTM_ADD_PIPELINING_GROUP_MAP &groups, bool print_registers,
    const std::function<int64_t(const CDB_ATOM_NODE *)> &earlier)
{
    std::vector<std::vector<std::string>> rows;
    if (print_registers)
        rows.push_back({"Groups", "Maximum Additional Pipelining Limit", "Registers", "Additional Pipelining Added"});
    else
        rows.push_back({"Groups", "Maximum Additional Pipelining Limit", "Additional Pipelining Added"});
    bool first_group = true;
    for (const auto &entry : groups) {
        const RTM_ADD_PIPELINING_GROUP &group = entry.second;
        if (group.m_registers.empty())
            continue;
        // Empty groups are skipped before this test, so a blank row appears only between two
        // printed groups and never directly under the header.
        if (print_registers && !first_group)
            rows.push_back({"", "", "", ""});
        first_group = false;
        // The earlier count is read at the group's first register alone and added to the limit and
        // to every register. With m_value 3 and an earlier count of 2, the limit reads 5, and a
        // register with 1 stage here reads 3.
        const int64_t before = earlier(group.m_registers.begin()->first);
        const int64_t limit = group.m_value + before;
        std::string limit_text = std::to_string(limit);
        if (limit == 0)
            limit_text.append(" ( missing preserve, or ")
                .append("\"Netlist Optimizations\"")
                .append(" not turned off, or register is using secondary signal )");
        if (print_registers) {
            bool first_register = true;
            for (const auto &reg : group.m_registers) {
                rows.push_back({first_register ? entry.first : std::string(), first_register ? limit_text : std::string(),
                                reg.first->get_string_hpath(), std::to_string(reg.second + before)});
                first_register = false;
            }
        } else {
            // Without register rows, the first register's count stands for the whole group.
            rows.push_back({entry.first, limit_text, std::to_string(group.m_registers.begin()->second + before)});
        }
    }
    return rows;
}

void rtm_report_additional_pipelining(RTM_FLOW_STATE &fs, RDB_FOLDER_OBJECT *folder)
{
    if (folder == nullptr || fs.is_in_early_rtm() || !fs.m_add_pipelining_groups || fs.m_add_pipelining_groups->size() == 0)
        return;
    const DTRAIT::TRAIT_DEF *def = rtm_get_auto_pipeline_trait();
    DTRAIT::TRAIT_TABLE &traits = DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get();
    // Without a trait definition every atom counts 0; an atom that has no stored value gets the
    // trait's default.
    auto earlier = [&](const CDB_ATOM_NODE *atom) -> int64_t {
        if (def == nullptr)
            return 0;
        const uint64_t id = DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(const_cast<CDB_ATOM_NODE *>(atom));
        return traits.has_value_impl(def, id) ? static_cast<int64_t>(traits.get_value_impl(def, id))
                                              : static_cast<int64_t>(traits.default_value_impl(def));
    };
    const std::vector<std::vector<std::string>> rows = rtm_additional_pipelining_rows(
        *fs.m_add_pipelining_groups, RTM_CFG::RTM_ADD_PIPELINING_TABLE_PRINT_REGISTER, earlier);
    RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table("Additional Pipelining Stage Information");
    for (const std::vector<std::string> &row : rows) {
        if (row.size() == 4)
            rdb_table_add_row(table, row[0], row[1], row[2], row[3], RDB_ROW_END);
        else
            rdb_table_add_row(table, row[0], row[1], row[2], RDB_ROW_END);
    }
    folder->add_object_to_list(table);
}
