// RAM and DSP block internals: the buried registers of a block's timing cell, how they are joined,
// the retiming RAM mode of a RAM or LUTRAM (RTM_RAM_MODE), the RAM feature questions (MIF,
// ECC, forwarding, mixed width) and the edge tests that recognise edges inside a block. Timing
// nodes are host nodes; a node's register-site kind comes from the slot manager. Read-only: the
// edge tests run inside the parallel dual-graph passes. Used by the must-register rules, the
// retimability analysis, the emitter-accepter traversal and the block constraints.
#pragma once

#include <cstdint>
#include <vector>

#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RTM_HIPI_SLOT_MGR;

enum RTM_RAM_MODE : uint8_t {
    RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_BRAM = 0,
    RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_LUTRAM = 1,
    RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_BRAM = 2,
    RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM = 3,
    RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM_PACKED_OREG = 4,
    RTM_RAM_MODE_TRUE_DUAL_PORT_AB_CLKS_BRAM = 5,
    RTM_RAM_MODE_TRUE_DUAL_PORT_IO_CLKS_BRAM = 6,
    RTM_RAM_MODE_UNSUPPORTED = 7,
};
const char *rtm_ram_mode_name(RTM_RAM_MODE mode);

// ---- buried nodes and short paths
void rtm_get_buried_reg_nodes_of_cell(const TDB_NETLIST_CELL *cell, const TDB_NETLIST *nl,
                                      const RTM_HIPI_SLOT_MGR *slots, std::vector<TDB_NODE *> &out);
void rtm_get_buried_nodes_of_cell(const TDB_NETLIST_CELL *cell, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots,
                                  std::vector<TDB_NODE *> &out);
TDB_NODE *rtm_get_single_buried_reg_of_atom(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl,
                                            const RTM_HIPI_SLOT_MGR *slots);
bool rtm_get_buried_reg_pair_of_atom(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots,
                                     TDB_NODE *&first, TDB_NODE *&second);
bool rtm_reaches_within_two_hops(const TDB_NODE *a, const TDB_NODE *b);
bool rtm_same_or_reaches_within_two_hops(const TDB_NODE *a, const TDB_NODE *b);
bool rtm_edge_on_short_path(const TDB_EDGE *edge, const TDB_NODE *x, const TDB_NODE *y);
bool rtm_node_has_fanin_from_port(const TDB_NODE *node, int input_port);
bool rtm_node_fans_out_to_port(const TDB_NODE *node, int output_port);
bool rtm_check_buried_pair_connected(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots);
void rtm_collect_cell_internal_edges(const TDB_NETLIST_CELL *cell, const TDB_NETLIST *nl, std::vector<TDB_EDGE *> &out);
TDB_NODE *rtm_find_unconnected_buried_peer(const TDB_NODE *node, const RTM_HIPI_SLOT_MGR *slots);

// ---- clocks and features
const CDB_ATOM_OTERM *rtm_lutram_port110_reg_clock(const CDB_ATOM_NODE *atom);
const CDB_ATOM_OTERM *rtm_port42_fanout_reg_clock(const CDB_ATOM_NODE *atom);
bool rtm_lutram_single_reg_matches(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots);
bool rtm_dsp_is_in_chain(const CDB_ATOM_NODE *atom);
bool rtm_ram_has_mif(const CDB_ATOM_NODE *atom);
bool rtm_ram_has_active_wren_and_mif(const CDB_ATOM_NODE *atom);
bool rtm_ram_is_ecc(const CDB_ATOM_NODE *atom);
bool rtm_ram_is_forwarding(const CDB_ATOM_NODE *atom);
bool rtm_ram_is_mixed_width(const CDB_ATOM_NODE *atom);

// ---- RAM modes and block edges
RTM_RAM_MODE rtm_get_ram_mode(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots);
RTM_RAM_MODE rtm_get_ram_mode_of_edge(RNL_EDGE edge, const RTM_HIPI_SLOT_MGR *slots);
bool rtm_is_ram_internal_edge(RNL_EDGE edge, const RTM_HIPI_SLOT_MGR *slots);
void rtm_get_ram_in_out_regs(const TDB_EDGE *edge, TDB_NODE *&in_reg, TDB_NODE *&out_reg,
                             const RTM_HIPI_SLOT_MGR *slots);
void rtm_get_ram_write_read_nodes(const TDB_EDGE *edge, TDB_NODE *&read_node, TDB_NODE *&write_node,
                                  const RTM_HIPI_SLOT_MGR *slots);
bool rtm_edge_joins_buried_pair(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots);
bool rtm_edge_on_out_to_in_reg_path(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots);
bool rtm_edge_on_read_to_write_path(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots);
bool rtm_edge_on_write_to_read_path(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots);
