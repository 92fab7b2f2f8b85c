// Timing corners of a retiming run and per-corner delay records.
#include "device/rtm_corner_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/support/cfg/cfg.h"
#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_text.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "config/rtm_zsf.h"

// Chooses the timing models a retiming run analyses, makes sure their corners are loaded in the
// host netlist, and gives each one a dense index. The facade constructor goes through init, which
// picks the models once and then loads, verifies and prints the corners; the netlist constructor
// adopts what is already loaded. The selected models and corners sit in two parallel vectors, so
// position i means the same corner in both and in each MC_MICRO_DELAYS table. Those tables take
// their size from the static count below, which must be set before the first table is built. The
// last functions convert between host seconds and integer picoseconds.
uint64_t MC_MICRO_DELAYS::s_num_corners = 0;

namespace {

// Speed-grade values of the host that select the VID options.
constexpr int SPEED_GRADE_VID1 = 1;
constexpr int SPEED_GRADE_VID3 = 12;

bool contains(const std::vector<TDB_TIMING_MODEL> &v, const TDB_TIMING_MODEL &m)
{
    return std::find(v.begin(), v.end(), m) != v.end();
}

// Hold counts as off only when both kinds of hold constraints are disabled; with just one of them
// disabled, hold models are still chosen and analysed.
bool hold_is_off()
{
    return RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS && RTM_CFG::RTM_HOLD_DISABLE_STATIC_CONSTRAINTS;
}

// Results rotate through four buffers per thread, so a pointer stays valid until the fourth later
// call on that thread. This lets one print take two names, as set_current_model does; copy the
// text to keep it longer.
const char *name_of(const TDB_TIMING_MODEL &m)
{
    // One buffer per call site would do; the debug strings are short and used at once.
    thread_local std::string s_buf[4];
    thread_local int s_next = 0;
    std::string &b = s_buf[s_next++ & 3];
    b = m.get_debug_string();
    return b.c_str();
}

// The model with the VID voltage of its speed grade when it has one; found tells whether it does.
TDB_TIMING_MODEL with_vid(const TDB_TIMING_MODEL &m, bool &found)
{
    int v = TDB_TIMING_MODEL::get_vid_voltage(m.get_speed_grade());
    // A voltage of 0, or one the host does not class as a VID voltage, means there is no variant.
    // The result is then an unchanged copy, so callers must look at found rather than compare
    // models.
    found = v != 0 && TDB_TIMING_MODEL::is_vid_voltage(v);
    TDB_TIMING_MODEL out = m;
    if (found)
        out.set_voltage(v);
    return out;
}

// Changes the model in place only when a VID voltage exists; otherwise the model stays as it was
// and only a debug line tells of it.
void apply_vid(TDB_TIMING_MODEL &m)
{
    bool found = false;
    TDB_TIMING_MODEL v = with_vid(m, found);
    if (found) {
        m = v;
        rtm_dbg_print("Using VID corner for %s\n", name_of(m));
    } else {
        rtm_dbg_print("VID is requested but not found for %s\n", name_of(m));
    }
}

// Splits at every ',' keeping empty pieces.
std::vector<std::string> split_commas(const std::string &s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        // For "a,,b" the first comma is at 1 and gives "a", the next search starts at 2 and gives
        // an empty piece, and the last one finds no comma and gives "b". An empty string gives one
        // empty piece.
        size_t p = s.find(',', start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return out;
        start = p + 1;
    }
}

// The INI override list of the key. A piece that names no model is the user's mistake: it is
// reported as an error message and the result is false (the list is then of no use).
bool apply_ini_list(const char *key, const char *label, std::vector<TDB_TIMING_MODEL> &list,
                    const std::vector<TDB_TIMING_MODEL> &all)
{
    std::string value = cfg_get_value(key);
    // An unset key leaves the list untouched, which the caller sees as an empty list and fills
    // with its own defaults.
    if (value.empty())
        return true;
    for (const std::string &piece : split_commas(value)) {
        // The match is exact and nothing is trimmed, so in "a, b" the second name looked up starts
        // with a space.
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const TDB_TIMING_MODEL &m) { return m.get_debug_string() == piece; });
        if (it == all.end()) {
            MSG_E msg;
            msg.fill_args("INI setting %1!s!=%2!s!: there is no timing model \"%3!s!\"/ERTM_INI_MODEL_NOT_FOUND", key,
                          gen_readable_text(value), gen_readable_text(piece));
            msg.post();
            rtm_dbg_print("INI model lookup failed: Could not find model %s from INI %s\n",
                          gen_readable_text(piece).c_str(), gen_readable_text(value).c_str());
            return false;
        }
        // The first model of the list is marked as default because the run later takes front() as
        // its setup or hold model. The test of list.empty() therefore has to come before the push.
        rtm_dbg_print("%s corner INI override: %s%s\n", label, name_of(*it), list.empty() ? " (default)" : "");
        list.push_back(*it);
    }
    return true;
}

std::string node_name(const TDB_NETLIST *nl, const TDB_NODE *n)
{
    // A null node gives an empty name, so the delay report can print an edge that lacks an end.
    std::string s;
    if (n)
        n->get_string_name(nl, s);
    return s;
}

void push_kind(ZTL_SMALL_VECTOR<int> &v, int kind)
{
    // The vector is extended by a range of ints, so the single value is passed as a range of
    // length one.
    v.append(&kind, &kind + 1);
}

void print_list(const char *title, const std::vector<TDB_TIMING_MODEL> &models)
{
    rtm_dbg_print("%s:\n", title);
    for (const auto &m : models)
        rtm_dbg_print("    %s\n", name_of(m));
}

} // namespace

// ---------------------------------------------------------------- construction

RTM_CORNER_MGR::RTM_CORNER_MGR(CMP_FACADE *facade, bool is_in_early_rtm, const RTM_ZSF *zsf)
    : m_is_in_early_rtm(is_in_early_rtm), m_facade(facade), m_zsf(zsf)
{
    // The list file is written only after a successful init, since it prints the chosen setup and
    // hold models, which are not set when the choice fails.
    if (init() && cfg_is_on("fdrgn_write_rtm_view_to_disk", false))
        write_corner_list();
}

RTM_CORNER_MGR::RTM_CORNER_MGR(TDB_NETLIST *netlist) : m_tdb_netlist(netlist)
{
    RTM_ASSERT(netlist != nullptr);
    m_corner_mgr = &netlist->get_corner_manager();
    // Model and corner are pushed in the same step, which keeps the two vectors parallel. Each
    // model whose type is not SLOW goes to the hold list.
    for (auto &[model, corner] : m_corner_mgr->models_and_corners()) {
        m_models.push_back(model);
        m_corners.push_back(corner);
        (model.get_type() == TDB_TIMING_MODEL::SLOW ? m_setup_models : m_hold_models).push_back(model);
    }
    // The front() calls below need at least one model; once this holds, the two fallbacks make
    // sure that neither the setup nor the hold list is empty.
    RTM_CHECK_TEXT(!m_models.empty(), "!m_models.empty()");
    if (m_setup_models.empty())
        m_setup_models = m_models;
    if (m_hold_models.empty())
        m_hold_models = m_models;
    m_setup_model = m_default_model = m_setup_models.front();
    m_hold_model = m_hold_models.front();
    build_analysis_list();
    resolve_indices();
    // The count is static and shared by all tables, so it is set only once the corners are known.
    // Tables built earlier keep their old size.
    MC_MICRO_DELAYS::s_num_corners = m_corners.size();
}

bool RTM_CORNER_MGR::init()
{
    GEN_PROFILER profiler("RTM", "init");
    TDB_MANAGER *mgr = TDB_MANAGER::get();
    m_tdb_netlist = mgr ? mgr->get_tdb_netlist() : nullptr;
    RTM_CHECK_TEXT(m_tdb_netlist != nullptr, "m_tdb_netlist");
    m_corner_mgr = &m_tdb_netlist->get_corner_manager();
    // On a repeated call the model lists are already filled, so the choice is skipped and only the
    // corners are loaded and looked up again. That keeps the corner indices stable across a
    // rebuild of the netlist.
    if (m_models.empty() && !choose_models()) {
        // No corner is loaded or changed; the caller ends the operation.
        m_failed = true;
        return false;
    }
    load_selected_corners();
    print_corner_info();
    // This has to follow the loading, which makes the default corner current: the comparison takes
    // the current corner as its reference.
    if (RTM_CFG::RTM_CORNER_MGR_DEBUG)
        compare_corner_delays();
    return true;
}

// ---------------------------------------------------------------- model choice

bool RTM_CORNER_MGR::choose_models()
{
    // An early run uses one model whatever this setting says. Otherwise a value of 1 or more asks
    // for that many models, and an unset or smaller value leads to the setup/hold choice, the only
    // branch that can return false.
    int n = cfg_get_int_value("rtm_load_num_corners", -1);
    if (m_is_in_early_rtm)
        build_model_list(1);
    else if (n < 1)
        return build_setup_hold_model_list();
    else
        build_model_list(n);
    return true;
}

void RTM_CORNER_MGR::build_model_list(int load_num_corners)
{
    rtm_dbg_print("Building list of %d models to use\n", load_num_corners);
    RTM_CHECK_TEXT(load_num_corners > 0, "load_num_corners > 0");
    m_models.clear();
    std::vector<TDB_TIMING_MODEL> all_models = TDB_TIMING_MODEL::get_list_of_all_timing_models(DEV_PART_INVALID);
    std::vector<TDB_TIMING_MODEL> loaded = m_corner_mgr->get_loaded_timing_models();
    TDB_TIMING_MODEL default_slow_model = TDB_TIMING_MODEL::create_default_timing_model(0);
    RTM_CHECK_TEXT(contains(all_models, default_slow_model),
                   "std::find(all_models.begin(), all_models.end(), default_slow_model) != all_models.end()");
    auto pairs = m_corner_mgr->models_and_corners();
    m_default_model = default_slow_model;
    // When the default slow model is not loaded but other corners are, the first loaded one
    // becomes the default, so no delay annotation has to run for it.
    if (!contains(loaded, default_slow_model) && !pairs.empty())
        m_default_model = pairs.front().first;
    m_models.push_back(m_default_model);
    // The list is filled by priority: the default model, then loaded models, then the rest of the
    // part's models. For a count of 3 with the default and one other model loaded, only the third
    // place comes from the full list.
    for (const auto &[model, corner] : pairs)
        if (static_cast<int>(m_models.size()) < load_num_corners && !contains(m_models, model))
            m_models.push_back(model);
    for (const auto &model : all_models)
        if (static_cast<int>(m_models.size()) < load_num_corners && !contains(m_models, model))
            m_models.push_back(model);
    // Sorting fixes the corner index by model order and not by the priority above, so the default
    // model need not be at index 0. Use m_default_index to find it.
    std::sort(m_models.begin(), m_models.end());
    m_setup_models = {m_default_model};
    m_setup_model = m_default_model;
    TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    // Hold gets the default fast model only if at least two corners were asked for and the fast
    // one made it into the list; otherwise hold shares the default model with setup.
    if (load_num_corners >= 2 && !m_models.empty() && contains(m_models, fast))
        m_hold_models = {fast};
    else
        m_hold_models = {m_default_model};
    m_hold_model = m_hold_models.front();
    RTM_CHECK_TEXT(static_cast<int>(m_models.size()) <= load_num_corners, "m_models.size() <= load_num_corners");
    RTM_CHECK_TEXT(static_cast<int>(m_setup_models.size()) <= load_num_corners,
                   "m_setup_models.size() <= load_num_corners");
    RTM_CHECK_TEXT(static_cast<int>(m_hold_models.size()) <= load_num_corners,
                   "m_hold_models.size() <= load_num_corners");
    build_analysis_list();
}

bool RTM_CORNER_MGR::build_setup_hold_model_list()
{
    rtm_dbg_print("Building list of setup/hold models to use\n");
    m_models.clear();
    m_setup_models.clear();
    m_hold_models.clear();
    // On failure the chooser has emptied both lists and m_models is still empty, so no later step
    // can work with half a selection.
    if (!choose_setup_hold_models(m_setup_models, m_hold_models, m_facade, m_zsf))
        return false;
    RTM_CHECK_TEXT(!m_setup_models.empty(), "!m_setup_models.empty()");
    m_setup_model = m_default_model = m_setup_models.front();
    if (m_hold_models.empty())
        m_hold_models = {m_default_model};
    m_hold_model = m_hold_models.front();
    // Setup models come first and hold models follow only if they are new, so each shared model
    // has a single corner. Setup {S, C} and hold {C, F} give {S, C, F} with indices 0, 1 and 2,
    // and the default model is at index 0.
    m_models = m_setup_models;
    for (const auto &m : m_hold_models)
        if (!contains(m_models, m))
            m_models.push_back(m);
    build_analysis_list();
    return true;
}

TDB_TIMING_MODEL RTM_CORNER_MGR::get_slow_cold_model()
{
    TDB_TIMING_MODEL slow_cold = TDB_TIMING_MODEL::create_default_timing_model(0);
    // Only the temperature is replaced; speed grade and voltage remain those of the slow model.
    slow_cold.set_temperature(TDB_TIMING_MODEL::create_default_timing_model(1).get_temperature());
    return slow_cold;
}

bool RTM_CORNER_MGR::check_ini_model_list(const std::string &value, std::string &why)
{
    if (value.empty())
        return true;
    // The facade argument is not used by the callee, so null gives the same list that
    // choose_setup_hold_models searches. A name accepted here is therefore found there for the
    // same part.
    const std::vector<TDB_TIMING_MODEL> all = get_all_models_with_vid(nullptr);
    for (const std::string &piece : split_commas(value)) {
        if (std::any_of(all.begin(), all.end(), [&](const TDB_TIMING_MODEL &m) { return m.get_debug_string() == piece; }))
            continue;
        why = "there is no timing model '" + gen_readable_text(piece) + "' (models:";
        for (const TDB_TIMING_MODEL &m : all)
            why += " " + m.get_debug_string();
        why += ")";
        return false;
    }
    return true;
}

std::vector<TDB_TIMING_MODEL> RTM_CORNER_MGR::get_all_models_with_vid(CMP_FACADE *)
{
    std::vector<TDB_TIMING_MODEL> plain = TDB_TIMING_MODEL::get_list_of_all_timing_models(DEV_PART_INVALID);
    std::vector<TDB_TIMING_MODEL> out;
    for (const auto &m : plain) {
        out.push_back(m);
        bool found = false;
        TDB_TIMING_MODEL v = with_vid(m, found);
        // A variant that is already one of the plain models is not added again; it appears at its
        // own place in the list.
        if (found && !contains(plain, v))
            out.push_back(v);
    }
    return out;
}

bool RTM_CORNER_MGR::is_vid_part()
{
    const DEV_DEVICE *dev_device = DMGR_UTILITY::get_current_device();
    RTM_CHECK_TEXT(dev_device != nullptr, "dev_device");
    const DEV_BASIC_INFO &basic_info = dev_device->get_basic_info();
    int part = basic_info.get_device_enum();
    // An invalid part number answers false before the trait lookup is tried.
    return part != DEV_PART_INVALID && DEV_PART_MANAGER::test_part_trait_of(part, DEV_PART_TRAIT_VID);
}

bool RTM_CORNER_MGR::choose_setup_hold_models(std::vector<TDB_TIMING_MODEL> &setup,
                                              std::vector<TDB_TIMING_MODEL> &hold, CMP_FACADE *facade,
                                              const RTM_ZSF *zsf)
{
    rtm_dbg_print("Getting setup/hold models to use\n");
    setup.clear();
    hold.clear();
    std::vector<TDB_TIMING_MODEL> all_models = get_all_models_with_vid(facade);
    TDB_TIMING_MODEL default_slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    RTM_CHECK_TEXT(contains(all_models, default_slow),
                   "std::find(all_models.begin(), all_models.end(), default_slow) != all_models.end()");
    TDB_TIMING_MODEL default_fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    TDB_TIMING_MODEL slow_cold = get_slow_cold_model();

    // The setup key is read first, and a bad name there stops the hold key from being read, so one
    // call posts at most one error. Both lists are cleared on failure, even when the setup names
    // were fine.
    if (!apply_ini_list("rtm_setup_models", "Setup", setup, all_models) ||
        !apply_ini_list("rtm_hold_models", "Hold", hold, all_models)) {
        setup.clear();
        hold.clear();
        return false;
    }

    // Without a ZSF object the choice falls back to single-corner timing.
    const bool multi_corner = zsf != nullptr && zsf->get_multi_corner_timing();
    // The two lists get their defaults independently, so overriding only the setup models still
    // leaves the hold models to the rules below, and the other way round.
    if (setup.empty()) {
        setup.push_back(default_slow);
        if (multi_corner && RTM_CFG::RTM_SLOW_COLD_FOR_SETUP) {
            rtm_dbg_print("Use slow cold %s for setup\n", name_of(slow_cold));
            TDB_TIMING_MODEL extra_setup_model = slow_cold;
            int grade = default_slow.get_speed_grade();
            // The general VID switch applies to any speed grade, while the VID1 and VID3 switches
            // apply only when the default slow model has the matching grade. None of them has an
            // effect on a part without the VID trait.
            if (is_vid_part() && (RTM_CFG::RTM_VID_FOR_SETUP || (RTM_CFG::RTM_VID3_FOR_SETUP && grade == SPEED_GRADE_VID3) ||
                                  (RTM_CFG::RTM_VID1_FOR_SETUP && grade == SPEED_GRADE_VID1)))
                apply_vid(extra_setup_model);
            RTM_CHECK_TEXT(contains(all_models, extra_setup_model),
                           "std::find(all_models.begin(), all_models.end(), extra_setup_model) != all_models.end()");
            // Pushed second on purpose of order: front() must remain the default slow model,
            // because callers take it as the setup and default model.
            setup.push_back(extra_setup_model);
        }
    }
    // With hold off the list still gets the first setup model, so it is never empty. Without a
    // hold override this adds no corner to load, and build_analysis_list gives it no short path
    // analysis.
    if (hold_is_off()) {
        hold.push_back(setup.front());
    } else if (hold.empty()) {
        if (multi_corner) {
            TDB_TIMING_MODEL hold_model = RTM_CFG::RTM_SLOW_COLD_FOR_HOLD ? slow_cold : default_fast;
            if (is_vid_part() && RTM_CFG::RTM_VID_FOR_HOLD) {
                // The copy is taken before the voltage changes. If the VID variant differs and has
                // the VID3 grade, both models are used, and the plain one is pushed first, so it
                // becomes the main hold model.
                TDB_TIMING_MODEL non_vid_hold_model = hold_model;
                apply_vid(hold_model);
                if (RTM_CFG::RTM_VID3_AND_NON_VID3_FOR_HOLD && hold_model.get_speed_grade() == SPEED_GRADE_VID3 &&
                    hold_model != non_vid_hold_model) {
                    RTM_CHECK_TEXT(contains(all_models, non_vid_hold_model),
                                   "std::find(all_models.begin(), all_models.end(), non_vid_hold_model) != "
                                   "all_models.end()");
                    hold.push_back(non_vid_hold_model);
                }
            }
            RTM_CHECK_TEXT(contains(all_models, hold_model),
                           "std::find(all_models.begin(), all_models.end(), hold_model) != all_models.end()");
            hold.push_back(hold_model);
        } else {
            // Single-corner timing checks hold on the default slow model, even when the setup
            // models came from an override.
            hold.push_back(default_slow);
        }
    }
    return true;
}

// Entry i of m_analysis_types belongs to entry i of m_analysis_models, so both must be cleared and
// extended together. Setup {S, C} and hold {C, F} give S long path, C long and short path, and F
// short path.
void RTM_CORNER_MGR::build_analysis_list()
{
    m_analysis_models.clear();
    m_analysis_types.resize(0);
    for (const auto &m : m_setup_models) {
        m_analysis_models.push_back(m);
        push_kind(m_analysis_types, STA_DO_LONG_PATH_ANALYSIS);
    }
    if (hold_is_off()) {
        rtm_dbg_print("Skipping short path analysis because hold is off.\n");
        return;
    }
    for (const auto &m : m_hold_models) {
        auto it = std::find(m_analysis_models.begin(), m_analysis_models.end(), m);
        if (it != m_analysis_models.end()) {
            // A hold model that is already listed for setup has its kind widened instead of being
            // added again, so its corner is analysed in one pass for both checks.
            m_analysis_types[static_cast<uint32_t>(it - m_analysis_models.begin())] = STA_DO_LONG_AND_SHORT_PATH_ANALYSIS;
        } else {
            m_analysis_models.push_back(m);
            push_kind(m_analysis_types, STA_DO_SHORT_PATH_ANALYSIS);
        }
    }
}

// ---------------------------------------------------------------- loading

void RTM_CORNER_MGR::load_selected_corners()
{
    // Taken before anything is loaded, so that the unloading step below considers only corners
    // that were there when the call began.
    std::vector<TDB_TIMING_MODEL> loaded_before = m_corner_mgr->get_loaded_timing_models();
    m_corners.clear();
    for (const auto &m : m_models) {
        // A corner that is already loaded is reused as it stands; the annotator runs only for
        // missing ones.
        if (!m_corner_mgr->is_loaded(m)) {
            rtm_dbg_print("Loading corner %s\n", name_of(m));
            PTI_DELAY_ANNOTATOR annotator(m_facade, true);
            annotator.set_retimer_mode(true);
            bool dat_rc = annotator.start(2, false, m, false);
            RTM_CHECK_TEXT(dat_rc, "dat_rc");
        }
        // Pushed in the order of m_models, and for each model whether or not it was just loaded;
        // this is what makes the corner index valid.
        m_corners.push_back(m_corner_mgr->get_internal_corner(m));
    }
    // Needs the complete m_corners, because it turns each model's index into a corner pointer.
    resolve_indices();
    if (RTM_CFG::RTM_CORNER_MGR_VERBOSE) {
        rtm_dbg_print("Setup corner: %s\n", name_of(m_setup_model));
        rtm_dbg_print("Hold corner: %s\n", name_of(m_hold_model));
        rtm_dbg_print("Default corner: %s\n", name_of(m_default_model));
    }
    // The switch comes before the unloading. The default model is one of the selected models, so
    // the corner that is current from here on is not among those erased.
    if (m_default_corner != m_corner_mgr->get_current_internal_corner())
        m_corner_mgr->change_corner(m_default_model);
    // Corners loaded before the run but not selected leave the host's netlist (the compile loads
    // again what its own analysis needs after the engine).
    for (const TDB_TIMING_MODEL &m : loaded_before)
        if (!contains(m_models, m)) {
            rtm_dbg_print("Unloading unused corner %s\n", name_of(m));
            m_corner_mgr->erase_corner(m);
        }
    // Read again after loading and unloading. The checks below confirm that each stored pointer
    // still belongs to its model and that erasing the other corners left the index mapping intact.
    std::vector<TDB_TIMING_MODEL> loaded_models = m_corner_mgr->get_loaded_timing_models();
    RTM_CHECK_TEXT(m_corners.size() == m_models.size(), "m_corners.size() == m_models.size()");
    for (size_t i = 0; i < m_models.size(); ++i) {
        RTM_CHECK_TEXT(m_corners[i] && m_corners[i]->get_timing_model() == m_models[i],
                       "m_corner_mgr->get_model_for_corner(m_corners[i]) == m_models[i]");
        RTM_CHECK_TEXT(m_corner_mgr->get_internal_corner(m_models[i]) != nullptr,
                       "m_corner_mgr->get_internal_corner(m_models[i]) != nullptr");
        RTM_CHECK_TEXT(m_corner_mgr->get_internal_corner(m_models[i]) == m_corners[i],
                       "m_corner_mgr->get_internal_corner(m_models[i]) == m_corners[i]");
        RTM_CHECK_TEXT(contains(loaded_models, m_models[i]),
                       "std::find(loaded_models.begin(), loaded_models.end(), m_models[i]) != loaded_models.end()");
    }
    RTM_CHECK_TEXT(contains(loaded_models, m_setup_model),
                   "std::find(loaded_models.begin(), loaded_models.end(), m_setup_model) != loaded_models.end()");
    RTM_CHECK_TEXT(contains(loaded_models, m_hold_model),
                   "std::find(loaded_models.begin(), loaded_models.end(), m_hold_model) != loaded_models.end()");
    RTM_CHECK_TEXT(contains(loaded_models, m_default_model),
                   "std::find(loaded_models.begin(), loaded_models.end(), m_default_model) != loaded_models.end()");
}

// Call this after any change to m_models or m_corners. The indices are found first, by model
// equality, and the corner pointers are then read at those indices.
void RTM_CORNER_MGR::resolve_indices()
{
    m_setup_index = get_model_index(m_setup_model);
    m_hold_index = get_model_index(m_hold_model);
    m_default_index = get_model_index(m_default_model);
    m_setup_corner = get_corner(static_cast<int>(m_setup_index));
    m_hold_corner = get_corner(static_cast<int>(m_hold_index));
    m_default_corner = get_corner(static_cast<int>(m_default_index));
}

// ---------------------------------------------------------------- queries

const TDB_CORNER *RTM_CORNER_MGR::get_corner(int i) const
{
    RTM_CHECK_TEXT(i >= 0 && i < static_cast<int>(m_corners.size()), "i < m_corners.size()");
    return m_corners[i];
}

const TDB_TIMING_MODEL &RTM_CORNER_MGR::get_model(int i) const
{
    RTM_CHECK_TEXT(i >= 0 && i < static_cast<int>(m_models.size()), "i < m_models.size()");
    return m_models[i];
}

size_t RTM_CORNER_MGR::get_model_index(const TDB_TIMING_MODEL &model) const
{
    auto it = std::find(m_models.begin(), m_models.end(), model);
    RTM_CHECK_TEXT(it != m_models.end(), "it != m_models.end()");
    return static_cast<size_t>(it - m_models.begin());
}

const std::vector<TDB_TIMING_MODEL> &RTM_CORNER_MGR::get_models(int flags) const
{
    switch (flags) {
    case 1: return m_setup_models;
    case 2: return m_hold_models;
    case 3: return m_analysis_models;
    default: break;
    }
    RTM_CHECK_TEXT(false, "hold");
    return m_models;
}

void RTM_CORNER_MGR::set_current_model(const TDB_TIMING_MODEL &model)
{
    const TDB_CORNER *current = m_corner_mgr->get_current_internal_corner();
    // Models are compared by value, and a request for the corner that is already current returns
    // without a host call.
    if (current && current->get_timing_model() == model)
        return;
    if (RTM_CFG::RTM_CORNER_MGR_VERBOSE)
        rtm_dbg_print("Changing corner from %s to %s\n", current ? name_of(current->get_timing_model()) : "<none>",
                      name_of(model));
    m_corner_mgr->change_corner(model);
}

void RTM_CORNER_MGR::set_current_corner(const TDB_CORNER *corner)
{
    // Only selected corners are accepted, searched by pointer. The position found is then used to
    // get the model, relying on the two vectors being parallel.
    auto it = std::find(m_corners.begin(), m_corners.end(), corner);
    RTM_CHECK_TEXT(it != m_corners.end(), "it != m_corners.end()");
    size_t i = static_cast<size_t>(it - m_corners.begin());
    RTM_CHECK_TEXT(i < m_models.size(), "i < m_models.size()");
    set_current_model(m_models[i]);
}

void RTM_CORNER_MGR::push_corner()
{
    // The current corner may be null or may not be one of the selected corners; it is saved as it
    // is. Each push needs one pop, and nested pairs unwind in reverse order.
    m_corner_stack.push_back(m_corner_mgr->get_current_internal_corner());
    set_current_corner(m_default_corner);
}

void RTM_CORNER_MGR::pop_corner()
{
    RTM_CHECK_TEXT(!m_corner_stack.empty(), "!m_corner_stack.empty()");
    TDB_CORNER *saved = m_corner_stack.back();
    m_corner_stack.pop_back();
    // The host is called directly because set_current_corner would reject a saved corner outside
    // m_corners. If none was current at the push, the present corner stays. A saved corner must
    // still be loaded at this point.
    if (saved)
        m_corner_mgr->change_corner(saved);
}

// ---------------------------------------------------------------- outputs

void RTM_CORNER_MGR::print_corner_info() const
{
    rtm_dbg_print("Timing corner information:\n");
    print_list("  All models (base)", TDB_TIMING_MODEL::get_list_of_all_timing_models(DEV_PART_INVALID));
    print_list("  All models (with vid)", get_all_models_with_vid(m_facade));
    print_list("  Loaded models", m_corner_mgr->get_loaded_timing_models());
    print_list("  Selected models", m_models);
    print_list("  Setup models", m_setup_models);
    print_list("  Hold models", m_hold_models);
    if (m_analysis_models.empty()) {
        rtm_dbg_print("Doing default corner analysis\n");
    } else {
        rtm_dbg_print("Doing analysis with:\n");
        for (size_t i = 0; i < m_analysis_models.size(); ++i) {
            int kind = m_analysis_types[static_cast<uint32_t>(i)];
            const char *text = kind == 1 ? "long_path" : kind == 2 ? "short_path" : kind == 3 ? "long_and_short_path" : "<unknown>";
            rtm_dbg_print("    %s: %s\n", name_of(m_analysis_models[i]), text);
        }
    }
    rtm_dbg_print("Setup corner: %s\n", name_of(m_setup_model));
    rtm_dbg_print("Hold corner: %s\n", name_of(m_hold_model));
    rtm_dbg_print("Default corner: %s\n", name_of(m_default_model));
    const TDB_CORNER *current = m_corner_mgr->get_current_internal_corner();
    rtm_dbg_print("  Current model: %s\n", current ? name_of(current->get_timing_model()) : "<none>");
}

void RTM_CORNER_MGR::write_corner_list() const
{
    std::string path = fio_get_unc_full_path("rtm_corner_list");
    FILE *f = std::fopen(path.c_str(), "w");
    // The list is an extra output, so a file that cannot be opened is skipped and the run goes on.
    if (!f)
        return;
    std::fprintf(f, "DEFAULT_SETUP: %s\n", name_of(m_setup_model));
    std::fprintf(f, "DEFAULT_HOLD: %s\n", name_of(m_hold_model));
    for (const auto &m : m_setup_models)
        std::fprintf(f, "ALL_SETUP: %s\n", name_of(m));
    for (const auto &m : m_hold_models)
        std::fprintf(f, "ALL_HOLD: %s\n", name_of(m));
    // Written whether or not the slow cold model was selected. name_of copies the text into its
    // own buffer, so passing a temporary model works.
    std::fprintf(f, "SLOW_COLD: %s\n", name_of(get_slow_cold_model()));
    std::fclose(f);
}

void RTM_CORNER_MGR::compare_corner_delays() const
{
    // Both thresholds are static and read on the first call, so later changes of the settings have
    // no effect in the same process.
    static const int s_pct = cfg_get_int_value("rtm_compare_corner_delays_threshold", 25);
    static const int s_abs = cfg_get_int_value("rtm_compare_corner_delays_abs_threshold", 20);
    TDB_CORNER *current = m_corner_mgr->get_current_internal_corner();
    if (!current)
        return;
    auto reported = [&](int32_t a, int32_t b) {
        if (a == b)
            return false;
        // Tolerances apply only when both corners have a delay; if just one of them has none, the
        // pair is always reported.
        if (a != MC_NO_DELAY && b != MC_NO_DELAY) {
            // The subtraction is done in 64 bits, since two int32 values of opposite sign can
            // differ by more than an int32 holds.
            int64_t diff = std::llabs(static_cast<int64_t>(a) - b);
            if (diff <= s_abs)
                return false;
            // The percentage is relative to the current corner's delay. With limits 25 and 20,
            // delays 200 and 230 differ by 30, which is 15 percent, and stay quiet, while 100 and
            // 130 give 30 percent and are reported. A zero delay skips this test, which also
            // avoids dividing by zero.
            if (a != 0 && b != 0 && s_pct >= diff * 100 / std::llabs(static_cast<int64_t>(a)))
                return false;
        }
        return true;
    };
    // The labels must stay in the order in which the delays are fetched into a and b below,
    // because k indexes all three arrays.
    static const char *const s_labels[4] = {"max_rise", "min_rise", "max_fall", "min_fall"};
    for (const auto &[model, corner] : m_corner_mgr->models_and_corners()) {
        if (corner == current)
            continue;
        rtm_dbg_print("Comparing edge delays for corner %s and %s\n", name_of(current->get_timing_model()),
                      name_of(model));
        for (int id = 0; id < m_tdb_netlist->get_edge_count(); ++id) {
            // Edge ids may have gaps; an id without a live edge gives null and is skipped.
            TDB_EDGE *e = m_tdb_netlist->get_live_edge(id);
            if (!e)
                continue;
            int32_t a[4], b[4];
            e->get_4_delays(a[0], a[1], a[2], a[3], current);
            e->get_4_delays(b[0], b[1], b[2], b[3], corner);
            for (int k = 0; k < 4; ++k)
                if (reported(a[k], b[k]))
                    rtm_dbg_print("    *** delay %d vs %d; type %s; edge %d: %s -> %s: \n", a[k], b[k], s_labels[k], id,
                                  node_name(m_tdb_netlist, e->get_src_node()).c_str(),
                                  node_name(m_tdb_netlist, e->get_dst_node()).c_str());
        }
    }
}

// ---------------------------------------------------------------- per-corner delays

MC_MICRO_DELAYS::MC_MICRO_DELAYS()
{
    // A table built before the corner count is set would have no records, so this stops it early.
    RTM_CHECK_TEXT(s_num_corners > 0, "s_num_corners > 0");
    m_records.assign(s_num_corners, MICRO_DELAY());
}

MC_MICRO_DELAYS::MC_MICRO_DELAYS(const MICRO_DELAY &record)
{
    RTM_CHECK_TEXT(s_num_corners > 0, "s_num_corners > 0");
    m_records.assign(s_num_corners, record);
}

const MICRO_DELAY &MC_MICRO_DELAYS::operator[](uint64_t index) const
{
    // Both limits are tested because the table was sized at construction and the static count may
    // have changed since.
    RTM_CHECK_TEXT(index < s_num_corners && index < m_records.size(), "index < s_num_corners");
    return m_records[index];
}

MICRO_DELAY &MC_MICRO_DELAYS::operator[](uint64_t index)
{
    RTM_CHECK_TEXT(index < s_num_corners && index < m_records.size(), "index < s_num_corners");
    return m_records[index];
}

void MC_MICRO_DELAYS::get(int index, int32_t &d1, int32_t &d2, int32_t &d3, int32_t &d4) const
{
    // Negative values are caught before the cast to unsigned, which would turn -1 into a huge
    // index.
    RTM_CHECK_TEXT(index >= 0, "index < s_num_corners");
    const MICRO_DELAY &r = (*this)[static_cast<uint64_t>(index)];
    d1 = r.max_rise;
    d2 = r.min_rise;
    d3 = r.max_fall;
    d4 = r.min_fall;
}

// The arguments come in the host's order, while MICRO_DELAY takes both minimums first. Values 10,
// 4, 12, 5 are stored as min_rise 4, min_fall 5, max_rise 10 and max_fall 12, and get returns them
// as 10, 4, 12, 5.
void MC_MICRO_DELAYS::set(int index, int32_t d1, int32_t d2, int32_t d3, int32_t d4)
{
    RTM_CHECK_TEXT(index >= 0, "index < s_num_corners");
    (*this)[static_cast<uint64_t>(index)] = MICRO_DELAY(d2, d4, d1, d3);
}

int32_t mc_delay_from_seconds(float seconds)
{
    // The marker is compared exactly as a float, before any scaling, since multiplied by 1e12 it
    // would be far outside the int32 range.
    if (seconds == -3e38f)
        return MC_NO_DELAY;
    double x = static_cast<double>(seconds) * 1e12;
    // The cast drops the fraction, so half is added away from zero first: 2.7 becomes 3.2 and then
    // 3, and -2.7 becomes -3.2 and then -3.
    return static_cast<int32_t>(x >= 0 ? x + 0.5 : x - 0.5);
}

float mc_delay_to_seconds(int32_t ps)
{
    // Tested first because MC_NO_DELAY would otherwise convert to about -0.00215 seconds, which
    // reads like a real delay.
    if (ps == MC_NO_DELAY)
        return -3e38f;
    return static_cast<float>(ps * 1e-12);
}
