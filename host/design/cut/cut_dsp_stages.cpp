// The register stages of a DSP block (see cut_dsp_stages.h).
#include "host/design/cut/cut_dsp_stages.h"

#include <string>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"

bool cut_dsp_param_on(const char *value, bool absent)
{
    if (!value)
        return absent;
    std::string v = value;
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    // A bit vector written by Yosys (00000000000000000000000000000001) or a plain digit.
    const size_t one = v.find_first_not_of('0');
    return one != std::string::npos && v.substr(one) == "1";
}

CUT_DSP_STAGES cut_dsp_stages(const CDB_ATOM_NODE *a)
{
    CUT_DSP_STAGES s;
    if (!a || !a->is_mac())
        return s;
    const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
    if (!clk || !clk->get_source(CDB_TRAVERSE_HIER))
        return s;
    auto param = [a](const char *name) {
        const std::string *v = a->get_param(name);
        return v ? v->c_str() : nullptr;
    };
    s.input = cut_dsp_param_on(param(CUT_DSP_INPUT_REG_PARAM), true);
    s.pipeline = cut_dsp_param_on(param(CUT_DSP_PIPELINE_REG_PARAM), false);
    s.output = cut_dsp_param_on(param(CUT_DSP_OUTPUT_REG_PARAM), false);
    s.input = s.input || !s.any(); // a clocked block registers at least its inputs
    return s;
}
