// The register stages of a DSP block (a multiplier): an input register on its operands, a pipeline
// register inside the multiplier (after its partial products, before the final sum) and an output
// register on its product, each used or not. The netlist says which through the block's parameters
// (designs/yosys/block_cells.v's vexel_mult_reg: input_reg, default "1"; pipeline_reg and
// output_reg, default "0"); a block without a connected clock has none. The import sets them as it
// packs registers into the block (host/flow/synth/synth_dsp_registers.h); the timing netlist
// builds a buried register per stage used (host/timing/pti), clocked by the block's clock.
#pragma once

class CDB_ATOM_NODE;

// The stages in the order the data pass them, and the two ends.
enum CUT_DSP_STAGE : int {
    CUT_DSP_INPUTS = 0,
    CUT_DSP_INPUT_REGISTER = 1,
    CUT_DSP_PIPELINE_REGISTER = 2,
    CUT_DSP_OUTPUT_REGISTER = 3,
    CUT_DSP_OUTPUTS = 4,
};

// The parameter names of the three stages.
inline constexpr const char *CUT_DSP_INPUT_REG_PARAM = "input_reg";
inline constexpr const char *CUT_DSP_PIPELINE_REG_PARAM = "pipeline_reg";
inline constexpr const char *CUT_DSP_OUTPUT_REG_PARAM = "output_reg";

struct CUT_DSP_STAGES
{
    bool input = false, pipeline = false, output = false;
    bool has(int stage) const
    {
        return stage == CUT_DSP_INPUT_REGISTER ? input : stage == CUT_DSP_PIPELINE_REGISTER ? pipeline
                                                    : stage == CUT_DSP_OUTPUT_REGISTER ? output : false;
    }
    bool any() const { return input || pipeline || output; }
    int count() const { return int(input) + int(pipeline) + int(output); }
};

// The stages a DSP block uses; none for another atom or a block whose clock is not connected.
CUT_DSP_STAGES cut_dsp_stages(const CDB_ATOM_NODE *atom);

// Whether a parameter value (as the netlist writes it, a string "1" quoted or a bit 1) is on.
bool cut_dsp_param_on(const char *value_or_null, bool absent);
