// Must-register rules for block sites: whether a register site must keep a register whatever the
// retimer decides (a register the user locked, one the early-retiming stage planted, the buried
// registers of RAM, LUTRAM, DSP and DDIO blocks that the options let the engine use), and the two
// option-only tests of DSP and RAM atoms. Read-only apart from debug lines. Used by the
// dual-graph builder (minimum register counts) and the don't-touch rules.
#pragma once

#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_NODE;
class RTM_HIPI_SLOT_MGR;

bool rtm_classify_block_registering(RNL_NODE node, int anchor_id, const RTM_HIPI_SLOT_MGR *slots, bool early_retime);
bool rtm_is_must_register_node(RNL_NODE node, int anchor_id, const RTM_HIPI_SLOT_MGR *slots, bool early_retime);
bool rtm_dsp_is_registrable(const CDB_ATOM_NODE *atom);
bool rtm_ram_is_registrable(const CDB_ATOM_NODE *atom);
