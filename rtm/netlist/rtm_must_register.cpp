// Must-register rules for block sites.
#include "netlist/rtm_must_register.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "device/rtm_early_retime.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_ram.h"

namespace {

bool is_fp_dsp(const CDB_ATOM_NODE *a) { return CUT_HIPI_UTIL::is_a_mac(a) && a->is_fp_mac(); }
// For a MAC exactly one of the two DSP tests is true; for any other atom both are false.
bool is_fixed_point_dsp(const CDB_ATOM_NODE *a) { return CUT_HIPI_UTIL::is_a_mac(a) && !a->is_fp_mac(); }
bool is_ddio(const CDB_ATOM_NODE *a)
{
    return a->get_atom_type() == CDB_ATOM_TYPE::DDIO_IN || a->get_atom_type() == CDB_ATOM_TYPE::DDIO_OUT;
}

// Returns true whether or not it prints, so a caller can log and return false in one expression
// with "return !verbose_line(...)". The format must take the node id first and then the name, and
// slots must not be null when the option is on.
bool verbose_line(const char *format, RNL_NODE node, const RTM_HIPI_SLOT_MGR *slots)
{
    if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE)
        rtm_dbg_print(format, node.get_id(), rnl_node_name(node, *slots->get_rnl_netlist()).c_str());
    return true;
}

// The four option-guarded RAM rules and the write-enable-with-MIF rule; a message names the
// first rule that fails when the node is given.
bool ram_rules_pass(const CDB_ATOM_NODE *a, RNL_NODE node, const RTM_HIPI_SLOT_MGR *slots)
{
    // A null node switches the messages off, which lets rtm_ram_is_registrable pass null slots:
    // verbose_line, which dereferences them, is then not reached.
    const bool say = !node.is_null();
    auto fail = [&](const char *format) {
        if (say)
            verbose_line(format, node, slots);
        return false;
    };
    // Each option switches its own rule off when set. The order matters only for the message,
    // since the first failing rule is the one named.
    if (!RTM_CFG::RTM_RETIME_RAMS_WITH_MIF && rtm_ram_has_mif(a))
        return fail("RAM node %d (%s) can't register since it has a mif file.");
    if (!RTM_CFG::RTM_RETIME_ECC_RAMS && rtm_ram_is_ecc(a))
        return fail("RAM node %d (%s) can't register since it is in ECC mode.");
    if (!RTM_CFG::RTM_RETIME_MIXED_WIDTH_RAMS && rtm_ram_is_mixed_width(a))
        return fail("RAM node %d (%s) can't register since it is in Mixed Width mode.");
    if (!RTM_CFG::RTM_RETIME_FORWARDING_RAMS && rtm_ram_is_forwarding(a))
        return fail("RAM node %d (%s) can't register since it is in Forwarding mode.");
    // No option lifts this rule: a RAM with a MIF and an active write enable fails even when
    // RTM_RETIME_RAMS_WITH_MIF is on.
    if (rtm_ram_has_active_wren_and_mif(a))
        return fail("RAM node %d (%s) can't register since it has active wren and a mif.");
    return true;
}

} // namespace

bool rtm_classify_block_registering(RNL_NODE node, int anchor_id, const RTM_HIPI_SLOT_MGR *slots, bool early_retime)
{
    if (node.is_null() || !node.is_keeper())
        return false;
    // An anchor of -1 stands for no anchor and must not be looked up, so the byte is simply 0.
    const uint8_t k = anchor_id == -1 ? 0 : slots->get_keeper_byte_of_anchor(anchor_id);
    const CDB_ATOM_NODE *a = atom_of_rnl_node(node, *slots->get_rnl_netlist());
    if (!a)
        return false;
    // During early retiming er_data alone decides for such a register; the no-touch lock below is
    // not consulted.
    if (k == RTM_NODE_TYPE_FF && early_retime) {
        if (!er_data)
            MSG_INTERNAL_ERROR::report("er_data != nullptr", "RTM", __FILE__, __LINE__);
        return er_data->is_min_reg_ff(a);
    }
    // Stands ahead of the buried test, so a locked register must register whatever its anchor byte
    // says.
    if (node.is_reg() && rtm_atom_is_retimer_no_touch(a)) {
        verbose_line("Marking node %d (%s) as must register due to A2C constraint", node, slots);
        return true;
    }
    if (k != RTM_NODE_TYPE_BURIED)
        return false;
    // Picks whether the options cover this memory. With only RTM_RETIME_RAMS on, a LUTRAM or a
    // single-clock RAM applies, but a dual-clock RAM needs RTM_RETIME_ALL_RAMS too. An intrinsic
    // ROM applies through RTM_RETIME_ROMS alone.
    if (a->is_lutram() || a->is_ram()) {
        bool apply;
        if (RTM_CFG::RTM_RETIME_ROMS && (CUT_RAM_UTIL::is_intrinsic_rom(a) || CUT_HIPI_UTIL::is_lutram_intrinsic_rom(a)))
            apply = true;
        else if (RTM_CFG::RTM_RETIME_RAMS)
            apply = a->is_lutram() || !CUT_HIPI_UTIL::is_dual_clock_ram(a) || RTM_CFG::RTM_RETIME_ALL_RAMS;
        else
            apply = RTM_CFG::RTM_RETIME_ALL_RAMS;
        if (!apply)
            return false;
        if (!ram_rules_pass(a, node, slots))
            return false;
        verbose_line("node %d (%s) is buried ram/lutram... must register.", node, slots);
        return true;
    }
    // With RTM_RETIME_DSPS off, a MAC skips this whole block and the options inside it have no
    // effect.
    if (CUT_HIPI_UTIL::is_a_mac(a) && RTM_CFG::RTM_RETIME_DSPS) {
        const bool fp = is_fp_dsp(a);
        const bool fixed = is_fixed_point_dsp(a);
        if (!RTM_CFG::RTM_RETIME_FP_DSPS && fp)
            return !verbose_line("node %d (%s) is buried fp dsp... can't register.", node, slots);
        // The two chain options are separate: this one governs fixed-point DSPs, the next one
        // floating-point DSPs.
        if (!RTM_CFG::RTM_RETIME_DSP_CHAINS && fixed && rtm_dsp_is_in_chain(a))
            return !verbose_line("node %d (%s) is buried dsp in chain... can't register.", node, slots);
        if (!RTM_CFG::RTM_RETIME_FP_DSP_CHAINS && fp && rtm_dsp_is_in_chain(a))
            return !verbose_line("node %d (%s) is buried fp dsp in chain... can't register.", node, slots);
        verbose_line("node %d (%s) is buried dsp... must register.", node, slots);
        return true;
    }
    if (is_ddio(a) && RTM_CFG::RTM_RETIME_DDIO) {
        verbose_line("node %d (%s) is buried ddio... must register.", node, slots);
        return true;
    }
    return false;
}

// Wider than the classification: a register whose own slot type is buried counts even if the block
// rules said no. A buried register of an ECC RAM still gives true with RTM_RETIME_ECC_RAMS off.
bool rtm_is_must_register_node(RNL_NODE node, int anchor_id, const RTM_HIPI_SLOT_MGR *slots, bool early_retime)
{
    if (rtm_classify_block_registering(node, anchor_id, slots, early_retime))
        return true;
    return !node.is_null() && node.is_reg() && slots->get_node_type(node) == RTM_NODE_TYPE_BURIED;
}

// Applies the same three DSP options as the classification but not RTM_RETIME_DSPS, so a caller
// who needs that switch must test it as well.
bool rtm_dsp_is_registrable(const CDB_ATOM_NODE *a)
{
    if (!a || !CUT_HIPI_UTIL::is_a_mac(a))
        return false;
    const bool fp = is_fp_dsp(a), fixed = is_fixed_point_dsp(a);
    return (RTM_CFG::RTM_RETIME_FP_DSPS || !fp) && (RTM_CFG::RTM_RETIME_DSP_CHAINS || !fixed || !rtm_dsp_is_in_chain(a)) &&
           (RTM_CFG::RTM_RETIME_FP_DSP_CHAINS || !fp || !rtm_dsp_is_in_chain(a));
}

bool rtm_ram_is_registrable(const CDB_ATOM_NODE *a)
{
    // A dual-clock RAM is refused here whatever RTM_RETIME_ALL_RAMS says, and the RAM and ROM
    // switches are not read.
    if (!a || !(a->is_lutram() || (a->is_ram() && !CUT_HIPI_UTIL::is_dual_clock_ram(a))))
        return false;
    return ram_rules_pass(a, RNL_NODE(), nullptr);
}
