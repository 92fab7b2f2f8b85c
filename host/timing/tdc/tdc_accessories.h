// Timing-constraint services of the host: the accessories (timing netlist, synchronizers,
// timing-driven flag, atom-modification set-up, Tcl evaluation), the callback interface the
// full analysis feeds per clock sub-domain, the clock utility and the atom-netlist taint
// manager. Used by the engine's timing analysis, restrictions and depopulation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/timing/tdb/tdb_netlist.h"

// Fed by the full analysis: before, once per timed edge of each sub-domain, after each
// sub-domain, after. Slots in order: destructor, 1 on_tdc_netlist_change, 2 before, 3 after,
// 4 on_tdc_node, 5 on_tdc_clock, 6 on_tdc_edge, 7 before_tdc_sub_domain_analysis,
// 8 after_tdc_sub_domain_analysis, 9 query_default_false.
class TDC_ACCESSORIES_CALLBACK_INTERFACE
{
public:
    virtual ~TDC_ACCESSORIES_CALLBACK_INTERFACE() = default;
    virtual void on_tdc_netlist_change(TDB_NETLIST *) {}
    virtual void before_tdc_timing_analysis(TDB_NETLIST *) {}
    virtual void after_tdc_timing_analysis() {}
    virtual void on_tdc_node(int32_t /*slack*/, TDB_NODE *) {}
    virtual void on_tdc_clock(int /*clock_id*/) {}
    virtual void on_tdc_edge(int32_t /*slack*/, TDB_EDGE *) {}
    virtual void before_tdc_sub_domain_analysis(int /*src_clock*/, int /*dst_clock*/) {}
    // requirement (latch minus launch), worst slack of the sub-domain, domain type (0 setup,
    // 4 hold, which the engine does not process), edge count, uncertainty, multicycle flag,
    // source inverted, destination inverted, source clock, destination clock.
    virtual void after_tdc_sub_domain_analysis(int32_t /*requirement*/, int32_t /*wc_slack*/, int /*domain_type*/,
                                               int /*num_edges*/, int32_t /*uncertainty*/, int /*multicycle*/,
                                               int /*src_inverted*/, int /*dst_inverted*/, int /*src_clock*/,
                                               int /*dst_clock*/)
    {
    }
    virtual bool query_default_false() { return false; }
};

// Sub-domain kinds passed as the domain type.
constexpr int TDC_DOMAIN_TYPE_SETUP = 0;
constexpr int TDC_DOMAIN_TYPE_HOLD = 4;

// One synchronizer register: its timing node and whether it is the first of its chain.
struct TDC_SYNCHRONIZER_RECORD
{
    int32_t node_id;
    uint8_t is_first;
};
static_assert(sizeof(TDC_SYNCHRONIZER_RECORD) == 8);

// Parameters of the atom-modification set-up call.
struct TDC_AMM_PARAMS
{
    int32_t a = 1000;
    bool b = false;
    int32_t c = 1000, d = 1000, e = 1000;
};

class TDC_ACCESSORIES
{
public:
    TDB_NETLIST *get_tdb_netlist() const;
    // Synchronizer registers (kind 1: metastability chains): a new vector the caller frees, or
    // null when there are none.
    std::vector<TDC_SYNCHRONIZER_RECORD> *get_synchronizer_registers(int kind) const;
    bool is_timing_driven() const { return m_timing_driven; }
    void set_timing_driven(bool on) { m_timing_driven = on; }
    // Prepares the timing side for atom modifications. True on success.
    bool setup_atom_modification(void *facade, void *atom_netlist, const TDC_AMM_PARAMS &params, int, bool);
    // Evaluates a Tcl command in the host's interpreter (with the timing commands); returns the
    // Tcl result code, the result text in result.
    int evaluate_tcl_command(const std::string &command, std::string *result = nullptr);
    // Runs a post-analysis script when the file exists in the working directory; true when none
    // exists or it ran cleanly.
    bool run_post_analysis_script(const std::string &file_name);
    // The timing update the depopulation's QoR test asks for: a full setup analysis of the current
    // timing netlist, whose worst slack every edge keeps; no timing-constraint callback is called.
    // The four flags are accepted as the callers pass them. True on success.
    bool update_timing_netlist(bool, bool, bool, bool);
    // Forgets what the accessories hold for that netlist.
    void drop_data_for_netlist(TDB_NETLIST *nl);
    // The interpreter the commands run in (a Tcl_Interp*); one is made on first use when none
    // was given.
    void set_interp(void *interp) { m_interp = interp; }
    void *get_interp();

private:
    bool m_timing_driven = true;
    void *m_interp = nullptr;
    bool m_own_interp = false;
};

TDC_ACCESSORIES *tdc_get_accessories();

class TDC_CLOCK_UTIL
{
public:
    int get_num_clocks() const;
    void get_clock_list(std::vector<int> &ids) const;
    std::vector<int> get_clock_list() const;
    void get_clock_name(int clock_id, std::string &name) const;
    std::string get_clock_name(int clock_id) const;
    int32_t get_clock_period(int clock_id) const;
    // Same-clock setup requirement (the period).
    int32_t get_clock_setup_requirement(int clock_id) const { return get_clock_period(clock_id); }
    // Clocks of a node: those defined on it, or those that clock a register or latch.
    void get_clocks_of_node(const TDB_NODE *node, std::vector<int> &ids) const;
    // Clocks that clock a register or latch at its clock pin, without those defined on it (the
    // clock a divider register generates is not a clock of that register).
    void get_clocks_of_register(const TDB_NODE *node, std::vector<int> &ids) const;
    // Insertion delay of a clock at a register (earliest / latest), TDB_ILLEGAL_DELAY when the
    // clock does not reach it; null corner = current.
    int32_t get_min_clock_delay(const TDB_NODE *node, int clock_id, const TDB_CORNER *corner = nullptr) const;
    int32_t get_max_clock_delay(const TDB_NODE *node, int clock_id, const TDB_CORNER *corner = nullptr) const;
};

TDC_CLOCK_UTIL *tdc_get_clock_util();

class TDC_ATOM_NETLIST_TAINT_MANAGER
{
public:
    void indicate_that_atom_netlist_is_modified() { m_modified = true; }
    bool is_atom_netlist_modified() const { return m_modified; }
    void clear() { m_modified = false; }

private:
    bool m_modified = false;
};

TDC_ATOM_NETLIST_TAINT_MANAGER *tdc_get_atom_netlist_taint_manager();
