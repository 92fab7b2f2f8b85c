// The table "Additional Pipelining Stage Information": per add_pipelining group how many stages
// were allowed and how many were added (earlier retiming stages included). Written into the
// retime stage's report folder by the post-retime step when add_pipelining is supported.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class RDB_FOLDER_OBJECT;
class RTM_ADD_PIPELINING_GROUP_MAP;
class RTM_FLOW_STATE;

// The table's rows, header first; earlier(atom) gives the stages that earlier retiming stages
// added at an atom. print_registers: one row per register (RTM_ADD_PIPELINING_TABLE_PRINT_REGISTER).
std::vector<std::vector<std::string>> rtm_additional_pipelining_rows(
    const RTM_ADD_PIPELINING_GROUP_MAP &groups, bool print_registers,
    const std::function<int64_t(const CDB_ATOM_NODE *)> &earlier);

// Adds the table to the folder (nothing in an early retiming or without groups).
void rtm_report_additional_pipelining(RTM_FLOW_STATE &fs, RDB_FOLDER_OBJECT *folder);
