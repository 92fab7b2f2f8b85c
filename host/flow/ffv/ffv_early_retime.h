// The fitter's early-retime stage as the retiming engine sees it: the count of registers the early
// retimer moved (PLAN_EARLY_RETIME_STAGE) and the formal-verification hint manager
// (EARLY_RTM_FV_HINT_MANAGER) that collects, per register stage, which output of the netlist
// before early retiming corresponds to which output after it, and the names registers had before
// the retimer renamed them. Both are process-wide singletons; reset() puts them back to their
// initial state. Used by the engine's atom write-back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CDB_ATOM_OTERM;
class HDB_INSTANCE_NAME;

// One formal-verification relation: an output of the netlist before retiming (golden), the output
// that stands for it after retiming (revised), and whether a revised register that is not enabled
// is named by its short Q port.
struct RTM_OTERM_MAP_PAIR {
    CDB_ATOM_OTERM *golden_oterm = nullptr;
    CDB_ATOM_OTERM *revised_oterm = nullptr;
    bool short_q_suffix = false;
};

// Register stage (relation key) -> relations.
using RTM_FV_HINT_MAP = std::map<int, std::vector<RTM_OTERM_MAP_PAIR>>;

namespace FITTER::FFV {

class PLAN_EARLY_RETIME_STAGE
{
public:
    static PLAN_EARLY_RETIME_STAGE *get_instance();
    void set_num_cumulative_regs_moved(int64_t n) { m_num_cumulative_regs_moved = n; }
    int64_t get_num_cumulative_regs_moved() const { return m_num_cumulative_regs_moved; }
    void reset() { m_num_cumulative_regs_moved = 0; }

private:
    int64_t m_num_cumulative_regs_moved = 0;
};

class EARLY_RTM_FV_HINT_MANAGER
{
public:
    static EARLY_RTM_FV_HINT_MANAGER *get_instance();

    // Set while the fitter collects hints for its early-retime verification.
    bool m_collecting = false;

    // Takes a copy of the relations of one early-retiming run.
    void post_early_rtm_collect_hints(const RTM_FV_HINT_MAP &hints) { m_hints = hints; }
    // The retimer renamed a register from old_name to new_name.
    void update_golden_reg_iname(HDB_INSTANCE_NAME *new_name, HDB_INSTANCE_NAME *old_name)
    {
        m_renames.emplace_back(new_name, old_name);
    }

    const RTM_FV_HINT_MAP &get_hints() const { return m_hints; }
    const std::vector<std::pair<HDB_INSTANCE_NAME *, HDB_INSTANCE_NAME *>> &get_renames() const { return m_renames; }
    void reset()
    {
        m_collecting = false;
        m_hints.clear();
        m_renames.clear();
    }

private:
    RTM_FV_HINT_MAP m_hints;
    std::vector<std::pair<HDB_INSTANCE_NAME *, HDB_INSTANCE_NAME *>> m_renames; // {new, old}
};

} // namespace FITTER::FFV
