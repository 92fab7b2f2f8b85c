// The end check of a compile: its timing against a fresh analysis (see fresh_timing_check.h).
#include "host/flow/compile/fresh_timing_check.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_report.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_constraints.h"

namespace {

// Worst setup and hold slack through each atom term's node, and each clock's worst slacks.
struct SLACKS
{
    // The pair is setup slack first, then hold, and compare reads it in that order. Keys are the
    // addresses of atom terms, which serve both netlists because each is built over the same atom
    // netlist; the atoms must therefore stay unchanged between the two collections.
    std::map<const void *, std::pair<int32_t, int32_t>> terms; // by term
    std::map<const void *, std::string> names;
    std::map<std::string, std::pair<std::optional<int32_t>, std::optional<int32_t>>> clocks;
};

// Index 0 builds the fresh netlist and index 1 is loaded into it as the second corner, so both
// entries and their order matter to fresh_timing_check.
const std::vector<TDB_TIMING_MODEL> &models()
{
    static const std::vector<TDB_TIMING_MODEL> m{TDB_TIMING_MODEL::create_default_timing_model(0),
                                                 TDB_TIMING_MODEL::create_default_timing_model(1)};
    return m;
}

// Corners and constraints of the compile on the current netlist.
bool set_up_analysis(const std::string &sdc, std::string &error)
{
    sta_initialize_after_tdb_build();
    sta_set_corners_for_analysis(models(), {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    // This runs up to three times per check, so the constraints of the previous round are dropped
    // before the file is read again.
    tdc_get_constraints().clear();
    if (!sdc.empty() && !sta_read_sdc_file(sdc, error))
        return false; // the error names the file and line
    return true;
}

// Expects set_up_analysis to have run on the current timing netlist. Gathers the slacks per atom
// term with two calculators, one for long paths (setup) and one for short paths (hold), then adds
// the per-clock summaries.
bool collect(const CDB_ATOM_NETLIST &atoms, SLACKS &out, std::string &error)
{
    const TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (nl == nullptr) {
        error = "no timing netlist";
        return false;
    }
    STA_SLACK_CALCULATOR setup, hold;
    if (!setup.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, models()) ||
        !hold.set_analysis_types(STA_DO_SHORT_PATH_ANALYSIS, models())) {
        error = "timing analysis failed: " + sta_get_last_error();
        return false;
    }
    auto add = [&](const void *term, const TDB_NODE *node, const std::string &name) {
        // A term without a valid node gets no entry. If the other netlist has one for it, compare
        // counts the term in terms_only_one; if neither has, it is not counted at all.
        if (node == nullptr || !node->is_valid())
            return;
        out.terms[term] = {setup.get_slack_for_node(node), hold.get_slack_for_node(node)};
        out.names[term] = name;
    };
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER)) {
        for (CDB_ATOM_ITERM *t : a->iterms())
            add(t, nl->get_tdb_node_from_iterm(t), a->get_string_hpath() + "~" + t->get_pin_name());
        for (CDB_ATOM_OTERM *t : a->oterms())
            add(t, nl->get_tdb_node_from_oterm(t), a->get_string_hpath() + "~" + t->get_pin_name());
    }
    std::vector<STA_CLOCK_SUMMARY> sums;
    if (!sta_clock_summaries(sums, error))
        return false;
    for (const STA_CLOCK_SUMMARY &s : sums)
        out.clocks[s.name] = {s.setup_slack_ps, s.hold_slack_ps};
    return true;
}

std::string slack_text(int32_t s) { return s == STA_MAX_SLACK ? std::string("none") : std::to_string(s); }

void compare(const SLACKS &kept, const SLACKS &fresh, FRESH_TIMING_CHECK &out)
{
    auto example = [&](const std::string &line) {
        // The ten lines are shared by terms and clocks, and terms come first, so many differing
        // terms can crowd out the clock lines. The counters go on regardless.
        if (out.examples.size() < 10)
            out.examples.push_back(line);
    };
    for (const auto &[term, k] : kept.terms) {
        const auto f = fresh.terms.find(term);
        if (f == fresh.terms.end()) {
            ++out.terms_only_one;
            example(kept.names.at(term) + ": no timing node in the fresh netlist");
            continue;
        }
        ++out.terms_compared;
        if (k == f->second)
            continue;
        // Counts the term once even when both slacks differ. With kept 120/35 and fresh 100/35,
        // mismatches and setup_mismatches rise by one, hold_mismatches stays, and the difference
        // considered is 20 ps.
        ++out.mismatches;
        out.setup_mismatches += k.first != f->second.first ? 1 : 0;
        out.hold_mismatches += k.second != f->second.second ? 1 : 0;
        // STA_MAX_SLACK stands for no slack, so subtracting it would give a meaningless figure.
        // When just one side has a slack, the maximum is set to STA_MAX_SLACK itself.
        for (auto [a, b] : {std::make_pair(k.first, f->second.first), std::make_pair(k.second, f->second.second)})
            if (a != b && a != STA_MAX_SLACK && b != STA_MAX_SLACK)
                out.max_difference_ps = std::max<int32_t>(out.max_difference_ps, std::abs(a - b));
            else if (a != b)
                out.max_difference_ps = STA_MAX_SLACK;
        example(kept.names.at(term) + ": setup " + slack_text(k.first) + " / " + slack_text(f->second.first) +
                ", hold " + slack_text(k.second) + " / " + slack_text(f->second.second));
    }
    for (const auto &[term, f] : fresh.terms)
        if (!kept.terms.count(term)) {
            ++out.terms_only_one;
            example(fresh.names.at(term) + ": no timing node in the compile's netlist");
        }
    auto text = [](const std::optional<int32_t> &v) { return v ? std::to_string(*v) : std::string("none"); };
    for (const auto &[name, k] : kept.clocks) {
        const auto f = fresh.clocks.find(name);
        // Two unset slacks compare equal, so a clock without paths in either analysis is no
        // mismatch. In the text, "none" is a clock without that slack and "absent" a clock the
        // fresh analysis lacks.
        if (f != fresh.clocks.end() && f->second == k)
            continue;
        ++out.clock_mismatches;
        example("clock " + name + ": setup " + text(k.first) + " / " +
                (f == fresh.clocks.end() ? std::string("absent") : text(f->second.first)) + ", hold " +
                text(k.second) + " / " + (f == fresh.clocks.end() ? std::string("absent") : text(f->second.second)));
    }
}

} // namespace

bool fresh_timing_check(CMP_FACADE &facade, bool unit_delays, const std::string &sdc, FRESH_TIMING_CHECK &out,
                        std::string &error)
{
    out = FRESH_TIMING_CHECK{};
    const CDB_ATOM_NETLIST *atoms = facade.get_atom_netlist();
    if (atoms == nullptr) {
        error = "no design";
        return false;
    }
    // Both netlists analysed alike: the corners and constraints of the compile, set up anew.
    SLACKS kept, fresh;
    // Failing here needs no restoring, as the compile's netlist has not been taken out yet.
    if (!set_up_analysis(sdc, error) || !collect(*atoms, kept, error))
        return false;
    // The fresh netlist takes the current one's place while it is analysed.
    std::unique_ptr<TDB_NETLIST> compiled = TDB_MANAGER::get()->release_tdb_netlist();
    // The annotator's profile is a static setting, so the previous one is kept and put back
    // whether or not the fresh build succeeds.
    const PTI_DELAY_PROFILE profile = PTI_DELAY_ANNOTATOR::get_delay_profile();
    PTI_DELAY_ANNOTATOR::set_delay_profile(unit_delays ? PTI_DELAY_PROFILE::UNIT : PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(&facade, false);
    // The second corner is loaded only into a netlist that was built.
    bool ok = dat.start(PTI_INVOKE_BUILD, false, models()[0], false) &&
              dat.start(PTI_INVOKE_LOAD_CORNER, false, models()[1], false);
    if (!ok)
        error = "fresh timing netlist: " + dat.get_error();
    // A failed build skips the analysis, which keeps its error text.
    ok = ok && set_up_analysis(sdc, error) && collect(*atoms, fresh, error);
    PTI_DELAY_ANNOTATOR::set_delay_profile(profile);
    // The compile's netlist and its analysis again.
    TDB_MANAGER::get()->set_tdb_netlist(std::move(compiled));
    // A string of its own, so that restoring does not overwrite an error from the fresh analysis;
    // only a failed restore replaces it.
    std::string restore_error;
    if (!set_up_analysis(sdc, restore_error) || !sta_sx2_compute_slack_for_tdc(true, true)) {
        error = restore_error.empty() ? "timing analysis failed: " + sta_get_last_error() : restore_error;
        return false;
    }
    // A failure of the fresh analysis is reported only now, once the compile's netlist,
    // constraints and slacks are back for the caller.
    if (!ok)
        return false;
    out.ran = true;
    compare(kept, fresh, out);
    return true;
}
