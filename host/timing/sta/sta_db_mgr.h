// Entry points of the host's static timing analysis: the database manager and its timer, the
// analysis corners, the full analysis that writes every edge's worst slack and feeds the
// timing-constraint callbacks, incremental mode, and the clock queries. A failed analysis is
// reported to the caller (false and a message in sta_get_last_error), never only logged.
// Used by the engine's timing analysis, vexel sta and the Tcl commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/timing/sta/sta_slack_calculator.h"

class STA_ANALYSIS_RESULT;
class STA_CLOCK_NETWORK_WATCH;
class STA_DB_MGR;
class TDC_ACCESSORIES_CALLBACK_INTERFACE;

class STA_TIMER
{
public:
    STA_TIMER();
    ~STA_TIMER();
    STA_TIMER(const STA_TIMER &) = delete;
    STA_TIMER &operator=(const STA_TIMER &) = delete;

    // The result of an up-to-date analysis of the current netlist covering these corner indices;
    // runs one (serialised) when needed. Null on failure.
    std::shared_ptr<const STA_ANALYSIS_RESULT> get_result(const std::vector<int> &corners);
    // Forces a new full analysis of the corners. False on failure.
    bool analyze(const std::vector<int> &corners);
    std::shared_ptr<const STA_ANALYSIS_RESULT> last_result() const;
    // Whether a clock is created on the node, by the result get_result gives for the database's
    // analysis corners. Parallel loops ask for every node: each thread keeps the marks of the
    // result it last saw and takes neither a lock nor a reference while that result stays
    // current for the netlist and the constraints (the marks do not depend on the corners).
    bool is_clock_source(const TDB_NODE *node, const STA_DB_MGR &db);
    // Whether the node lies on the clock network (a clock source, or a node a clock reaches
    // through combinational nodes). From the published result while it is current; after edits,
    // from the clock network of the analysis this question last ran, while no edit since can have
    // changed it (STA_CLOCK_NETWORK_WATCH); otherwise after a new analysis. A transform that asks
    // before each of its edits around thousands of registers runs one analysis, not one each.
    bool in_clock_network(const TDB_NODE *node, const STA_DB_MGR &db);
    // Analyses this timer ran (from nothing or from the previous one), over the process.
    uint64_t analysis_count() const { return m_analyses.load(); }

    // Incremental update, two calls in this order. The first collects the nodes that changed
    // since the previous analysis (recorded while incremental mode is on) and their start and end
    // points; the second brings the timing up to date.
    bool incremental_update_netlist();
    bool incremental_update_timing();
    const std::vector<TDB_NODE *> &get_incremental_start_points() const { return m_start_points; }
    const std::vector<TDB_NODE *> &get_incremental_end_points() const { return m_end_points; }
    std::string debug_print_end_points() const;

    const std::string &last_error() const { return m_error; }
    void reset();

    // Incremental-mode bookkeeping (STA_TIMER_ENGINE_INCREMENTAL_MODE).
    void note_changed_node(TDB_NODE_ID_TYPE id);
    // A run of edits made by one thread (a slot conversion edits thousands of nodes): while it
    // lasts that thread's notes are kept aside without the lock and handed over under one lock at
    // its end, in the order they were made, or sooner when the same thread asks the timer for
    // anything. Runs nest; a run opened while another thread has one open keeps taking the lock.
    void begin_edit_run();
    void end_edit_run();
    bool in_incremental_mode() const { return m_inc_depth > 0; }
    // An edit the timer cannot follow node by node (a corner changed, the netlist went away): the
    // next analysis starts from nothing.
    void note_untracked_edit();
    // Analyses whose tags were brought up to date from the previous analysis (every edit since it
    // recorded in incremental mode), instead of computed over the whole netlist.
    uint64_t incremental_analysis_count() const { return m_incremental_analyses.load(); }

private:
    friend class STA_TIMER_ENGINE_INCREMENTAL_MODE;
    bool analyze_locked(const std::vector<int> &corners);
    void record_changed_locked(TDB_NODE_ID_TYPE id);
    // Hands the calling thread's kept notes over, if it has an edit run open (m_mutex held).
    void flush_edit_run_locked();
    void publish();
    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<const STA_ANALYSIS_RESULT> m_result;
    // m_result as last set, for get_result's callers in parallel loops: a result that covers the
    // request is taken under a shared lock of its own, not under m_mutex.
    mutable std::shared_mutex m_published_mutex;
    std::shared_ptr<const STA_ANALYSIS_RESULT> m_published;
    // Its clock-source marks, and a number that changes with every publish (unique among timers).
    std::shared_ptr<const std::vector<uint8_t>> m_published_sources;
    std::atomic<uint64_t> m_epoch{0};
    std::string m_error;
    std::vector<TDB_NODE_ID_TYPE> m_changed;
    std::vector<TDB_NODE *> m_start_points, m_end_points;
    // The incremental update's marks of the nodes its walks reached, forward and backward, and of
    // the changed nodes, per node: the number of the update (walk) that reached or changed it.
    // Kept between updates, so that an update walks the cones of its changes and never the whole
    // netlist.
    std::vector<uint32_t> m_reached_forward, m_reached_backward, m_changed_mark;
    uint32_t m_walk = 0;
    // The next walk's number, the marks grown to `nodes` nodes.
    uint32_t next_walk(size_t nodes);
    int m_inc_depth = 0;
    // The nodes every edit since m_result touched, while m_edits_tracked says that incremental
    // mode recorded all of them (it was on, over m_observed only, from that analysis on): the next
    // analysis then starts from m_result.
    std::vector<TDB_NODE_ID_TYPE> m_edited;
    bool m_edits_tracked = false;
    const TDB_NETLIST *m_observed = nullptr;
    // The netlist's count of edits no observer hears of, as of m_result.
    uint64_t m_unobserved_at = 0;
    int m_observers = 0;
    std::atomic<uint64_t> m_incremental_analyses{0};
    std::atomic<uint64_t> m_analyses{0};
    std::unique_ptr<STA_CLOCK_NETWORK_WATCH> m_clock_watch;
    // The thread with an edit run open (none: a default id), its depth and its notes kept aside;
    // the depth and the notes are touched by that thread only.
    std::atomic<std::thread::id> m_run_thread{};
    int m_run_depth = 0;
    std::vector<TDB_NODE_ID_TYPE> m_run_notes;
};

// Opens an edit run of the current timer for the scope's lifetime.
class STA_TIMER_EDIT_RUN
{
public:
    STA_TIMER_EDIT_RUN();
    ~STA_TIMER_EDIT_RUN();
    STA_TIMER_EDIT_RUN(const STA_TIMER_EDIT_RUN &) = delete;
    STA_TIMER_EDIT_RUN &operator=(const STA_TIMER_EDIT_RUN &) = delete;

private:
    STA_TIMER *m_timer;
};

class STA_DB_MGR
{
public:
    // A new calculator owned by the caller.
    STA_SLACK_CALCULATOR *new_slack_calculator() const { return new STA_SLACK_CALCULATOR(); }
    STA_TIMER *get_timer() { return &m_timer; }
    TDB_NETLIST *get_tdb_netlist() const;
    // Makes sure the database belongs to the current netlist (the argument is accepted for the
    // callers that pass one).
    void initialize(bool = false);
    // False for nodes the timer cannot update incrementally (clock sources, clock network).
    bool is_ok_to_modify(const TDB_NODE *node) const;

    // Corners of full analyses: indices with their path-analysis kinds (1 setup, 2 hold, 3 both).
    void set_analysis_corners(const std::vector<int> &corners, const std::vector<int> &kinds);
    // The analysis corners, the current corner when none were set.
    std::vector<int> analysis_corners(int kind_mask = 3) const;

private:
    STA_TIMER m_timer;
    std::vector<int> m_corners, m_kinds;
};

STA_DB_MGR *sta_get_db_mgr(bool = true);
TDB_CORNER *sta_get_current_tdb_corner();
// Models the full analyses cover, with their kinds (parallel vectors). A model the current timing
// netlist has no corner for (not annotated) is left out with a warning, never made empty.
void sta_set_corners_for_analysis(const std::vector<TDB_TIMING_MODEL> &models, const std::vector<int> &kinds);
// Full analysis of the analysis corners: writes every edge's worst-case slack (setup when asked,
// else hold; TDB_NO_SLACK on untimed edges) and calls the installed timing-constraint callback
// per clock sub-domain. The filter and the four switches are accepted for the callers that pass
// them. False (with sta_get_last_error) when the analysis failed.
bool sta_sx2_compute_slack_for_tdc(bool setup, bool hold, const void *filter = nullptr, bool = true, bool = false,
                                   bool = true, bool = false);
const std::string &sta_get_last_error();
void sta_set_tdc_callback_pointer(TDC_ACCESSORIES_CALLBACK_INTERFACE *cb);
TDC_ACCESSORIES_CALLBACK_INTERFACE *sta_get_tdc_callback_pointer();
void sta_set_in_tdc_mode(bool on);
bool sta_is_in_tdc_mode();
bool sta_is_node_in_clock_network(const TDB_NODE *node);
bool sta_is_clock_source_thread_safe(const TDB_NODE *node);
// After a new timing netlist was built: forget the old analysis (arguments: facade, atom netlist).
void sta_initialize_after_tdb_build(void *facade = nullptr, void *atom_netlist = nullptr);
// After the constraints were read: resolve them on the netlist and analyse. False on failure.
bool sta_update_tdb_netlist_after_read_sdc(bool full = true, int = 0, bool = false);
void sta_delete_timing_structures();
void sta_reset_timing_structures(bool = false);

// Clock queries of the timing-constraint side.
class STA_TDC_CLOCK_INTERFACE
{
public:
    // True when a clock is defined on the node (a clock source); its clock ids go to clocks.
    static bool has_a_clock(const TDB_NODE *node, std::vector<int> *clocks = nullptr);
};

// While alive, the timer records the nodes that netlist edits touch, so that an incremental
// update can name the start and end points it affects.
class STA_TIMER_ENGINE_INCREMENTAL_MODE
{
public:
    STA_TIMER_ENGINE_INCREMENTAL_MODE();
    ~STA_TIMER_ENGINE_INCREMENTAL_MODE();
    STA_TIMER_ENGINE_INCREMENTAL_MODE(const STA_TIMER_ENGINE_INCREMENTAL_MODE &) = delete;
    STA_TIMER_ENGINE_INCREMENTAL_MODE &operator=(const STA_TIMER_ENGINE_INCREMENTAL_MODE &) = delete;

private:
    class OBSERVER;
    std::unique_ptr<OBSERVER> m_observer;
    TDB_NETLIST *m_netlist;
};
