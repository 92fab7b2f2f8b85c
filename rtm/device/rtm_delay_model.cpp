// Delay model of slots and flip-flop pins: per-corner tables by delay class, and the class of a
// device element, a slot or a flip-flop input.
#include "device/rtm_delay_model.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/support/cfg/cfg.h"
#include "host/device/delay/fdi_tdb_model.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/device/hipi/hipi_util.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_switches.h"
#include "core/rtm_dbg.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot.h"

// The constructor reads the host's timing models once, turns their figures into integer records
// per delay class and corner, and then drops the models. Later queries map a slot, a device
// element or a flip-flop port to a class and return a reference into the finished tables. The
// build order matters: class maps, LEIM classes, host models, wire ratios, wire deltas, and then
// the cell delays, which add those deltas to the clock-to-output figures of routing classes. A
// corner that is not fully sampled borrows its wire delays, scaled, from the first fully sampled
// one. With m_old_delays set, slot queries bypass the classes and return fixed records.
const char *const RTM_DELAY_MODEL::leim_to_string_map[8] = {"LEIME", "LEIMD0", "LEIMC0", "LEIMA",
                                                            "LEIMB", "LEIMC1", "LEIMD1", "LEIMF"};

namespace {

using HOST_DELAY = RTM_DELAY_MODEL::HOST_DELAY;

// Marks a figure the host does not have. It must be tested before any arithmetic, because a sum or
// product with it would look like an ordinary delay; minus, plus and negated do that test.
constexpr float NO_VALUE = FDI_CELL_DELAY::NO_VALUE;
// Largest int32_t value. compute_wire_delays treats it like MC_NO_DELAY when it clamps the deltas.
constexpr int32_t UNBOUNDED = 0x7fffffff;

// Element kinds of the LEIM classes and the LAB register location.
constexpr int KIND_LEIM = DEV_ELEMENT_LEIM; // 281
// The four kinds from here to KIND_LSM_RE must stay consecutive (282 to 285), since
// is_leim_fanout_kind tests them as a range.
constexpr int KIND_LAB_RE = DEV_ELEMENT_LAB_RE; // 282
constexpr int KIND_MAC_RE = DEV_ELEMENT_MAC_RE; // 283
constexpr int KIND_EAB_RE = DEV_ELEMENT_EAB_RE; // 284
constexpr int KIND_LSM_RE = DEV_ELEMENT_LSM_RE; // 285
constexpr int KIND_LAB_FF = DEV_ELEMENT_LAB_FF; // 643

// Flip-flop input port types.
constexpr int PORT_FF_DATAIN = 20;
constexpr int PORT_FF_SCLEAR = 30;
constexpr int PORT_FF_SLOAD = 31;
constexpr int PORT_FF_CE = 8;

// Host cell-delay kinds with a special rule.
constexpr int TSU_SCLR_HIPI = 188;
// Together with TSU_SCLR_HIPI, a setup kind that get_tsu_cell_delay corrects instead of returning
// as read.
constexpr int TSU_CEN_HIPI = 190;
constexpr int TSU_FF_SCLEAR = 67;
constexpr int TSU_FF_CE = 70;
// Read together with the matching flip-flop kind: 216 is paired with 67 for the clear, 217 with 70
// for the enable.
constexpr int SCLR_HIPI_EXTRA = 216;
constexpr int CEN_HIPI_EXTRA = 217;
// Rows LAB_RE and LEIM_WB share this kind, so the LEIM-only switch in get_tco_cell_delay affects
// both classes.
constexpr int LAB_RE_TCO = 133;

// One row of the class table: name, element kind (-1 none), TCO kind, TSU kind, element kind of
// the wire kind (-1 none; the wire kind is TCO kind + 2).
struct CLASS_ROW {
    const char *name;
    int element;
    // Host kind for clock-to-output, -1 if the class has none. The maps then get no entry, and
    // get_fdi_tco_enum reports -1.
    int tco;
    int tsu;
    // Device element whose wire delay the host is asked for. It can differ from the row's own
    // element: LEIM_WB is element 3241 but uses the wire of 282.
    int wire_element;
};
// The row index is used as the RTM_DELAY_ENUM value, so the order must match that enum. The
// routing classes come first, up to LAB_LINE, and the two rows that lack host kinds come last; the
// constructor's loops rely on both. Example: row LAB_RE has TCO kind 133, TSU kind 134 and
// therefore wire kind 135.
constexpr CLASS_ROW s_classes[RTM_NUM_DELAY_ENUMS] = {
    {"MEDIUM_EAB_RE", 284, 136, 137, 284},
    {"LAB_RE", 282, 133, 134, 282},
    {"MP_MAC_RE", 283, 139, 140, 283},
    {"LEIM", 281, 193, 194, 281},
    {"LSM_BLOCK_RE", 285, 199, 200, 285},
    {"LEIM_WB", 3241, 133, 134, 282},
    {"H2", 271, 148, 149, 271},
    {"H4", 273, 151, 152, 273},
    {"H6", 274, 154, 155, 274},
    {"H10", 276, 157, 158, 276},
    {"H12", 3240, 160, 161, 3240},
    {"H24", 278, 163, 164, 278},
    {"V2", 292, 169, 170, 292},
    {"V3", 293, 172, 173, 293},
    {"V4", 294, 175, 176, 294},
    {"V8", 297, 178, 179, 297},
    {"V16", 300, 181, 182, 300},
    {"GAPH", 287, 202, 203, 287},
    {"LAB_LINE", 279, 184, 185, 279},
    {"SCLR_HIPI", -1, 187, 188, -1},
    {"CLK_ENA_HIPI", -1, 189, 190, -1},
    {"CARRY_HIPI", -1, 191, 192, -1},
    {"FF_DATAIN", -1, 64, 66, -1},
    {"FF_SCLEAR", -1, 64, 67, -1},
    {"FF_CE", -1, 64, 70, -1},
    {"FF_TDQ_DELTA", -1, 205, -1, -1},
    {"GLOBAL", -1, -1, -1, -1},
};

// Setup kinds returned as the host gives them. The TSU kind of a new row must be added here,
// unless it gets its own rule, or get_tsu_cell_delay raises an internal error.
constexpr int s_plain_tsu_kinds[] = {66,  67,  70,  134, 137, 140, 149, 152, 155, 158, 161,
                                     164, 170, 173, 176, 179, 182, 185, 192, 194, 200, 203};
// Clock-to-output kinds of classes that have no wire, so no wire delta is added to them.
constexpr int s_plain_tco_kinds[] = {64, 187, 189, 191, 205};
// Clock-to-output kinds of the routing classes, which get the wire delta from m_tco_d. They match
// the rows that have a wire element; 133 serves two rows.
constexpr int s_routing_tco_kinds[] = {133, 136, 139, 148, 151, 154, 157, 160, 163,
                                       169, 172, 175, 178, 181, 184, 193, 199, 202};

// Linear search; the array length is deduced from the argument, so the lists can grow without a
// separate count.
template <size_t N>
bool one_of(const int (&list)[N], int v)
{
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

RTM_DELAY_ENUM as_enum(int v)
{
    return static_cast<RTM_DELAY_ENUM>(v);
}

int as_int(RTM_DELAY_ENUM e)
{
    return static_cast<int>(e);
}

// The class a LEIM register takes from an element it drives.
RTM_DELAY_ENUM leim_class_of_fanout(int kind)
{
    switch (kind) {
    case KIND_EAB_RE:
        return RTM_DELAY_ENUM::MEDIUM_EAB_RE;
    case KIND_LAB_RE:
        return RTM_DELAY_ENUM::LAB_RE;
    case KIND_MAC_RE:
        return RTM_DELAY_ENUM::MP_MAC_RE;
    case KIND_LSM_RE:
        return RTM_DELAY_ENUM::LSM_BLOCK_RE;
    // Covers a fanout that is itself a LEIM, another routing wire, or kind 0, which the caller
    // passes for ports.
    default:
        return RTM_DELAY_ENUM::LEIM;
    }
}

bool is_leim_fanout_kind(int kind)
{
    return kind >= KIND_LAB_RE && kind <= KIND_LSM_RE;
}

// The first index of get_value picks rise (0) or fall (3), the second picks min (0) or max (1).
// The result follows the field order of HOST_DELAY: min rise, min fall, max rise, max fall.
HOST_DELAY of_cell(const FDI_CELL_DELAY &d)
{
    return {d.get_value(0, 0, 0), d.get_value(3, 0, 0), d.get_value(0, 1, 0), d.get_value(3, 1, 0)};
}

// a - b value by value; a missing value stays missing.
float minus(float a, float b)
{
    return a == NO_VALUE || b == NO_VALUE ? NO_VALUE : a - b;
}
float plus(float a, float b)
{
    return a == NO_VALUE || b == NO_VALUE ? NO_VALUE : a + b;
}
float negated(float a)
{
    return a == NO_VALUE ? NO_VALUE : -a;
}

// Converts from the host's floating-point seconds to the integer delay unit, keeping the signs.
// Also used for wire delays and deltas, which need no hold negation.
MICRO_DELAY tco_record(const HOST_DELAY &d)
{
    return MICRO_DELAY(mc_delay_from_seconds(d.min_rise), mc_delay_from_seconds(d.min_fall),
                       mc_delay_from_seconds(d.max_rise), mc_delay_from_seconds(d.max_fall));
}

// Hold values are the negated early values; a missing value stays missing.
MICRO_DELAY th_tsu_record(const HOST_DELAY &d)
{
    return MICRO_DELAY(mc_delay_from_seconds(negated(d.min_rise)), mc_delay_from_seconds(negated(d.min_fall)),
                       mc_delay_from_seconds(d.max_rise), mc_delay_from_seconds(d.max_fall));
}

// Text for the verbose trace only. Four integers of at most 11 characters and three spaces take 47
// characters, so the buffer is large enough.
std::string ps_text(const HOST_DELAY &d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3d %3d %3d %3d", mc_delay_from_seconds(d.min_rise),
                  mc_delay_from_seconds(d.min_fall), mc_delay_from_seconds(d.max_rise),
                  mc_delay_from_seconds(d.max_fall));
    return buf;
}

// Reads a switch on first use and keeps the answer: -1 in the cache means not read yet, 0 off, 1
// on. A later change of the configuration has no effect, and the fallback matters only on that
// first call.
bool ini_once(const char *key, bool fallback, int &cache)
{
    if (cache < 0)
        cache = cfg_is_on(key, fallback) ? 1 : 0;
    return cache == 1;
}
// The caches are shared by all models in the process, so each switch is looked up once and not
// once per class and corner.
int s_check_all_dev_enums = -1;
int s_tco_delta_max_no_max = -1;
int s_tco_delta_max_no_max_leim_only = -1;
int s_tco_delta_min_no_min = -1;
int s_delay_estimator = -1;

bool check_all_dev_enums_on()
{
    return ini_once("rtm_delay_model_check_all_dev_enums", false, s_check_all_dev_enums);
}

// Same caching as ini_once, but the answer comes from the host's timing model and not from a
// configuration key.
bool delay_estimator_enabled()
{
    if (s_delay_estimator < 0)
        s_delay_estimator = FDI_TIMING_MODEL::is_delay_estimator_enabled() ? 1 : 0;
    return s_delay_estimator == 1;
}

// True only if the model is built for early retiming and the unit delay switch is on; the
// constructor then replaces certain figures with zero.
bool unit_early_model(bool early)
{
    return early && RTM_CFG::RTM_EARLY_RETIMING_UNIT_DELAY_MODEL;
}

} // namespace

// ---------------------------------------------------------------- construction

RTM_DELAY_MODEL::RTM_DELAY_MODEL(bool is_in_early_rtm, bool is_fm, const RTM_CORNER_MGR *corner_mgr,
                                 const RTM_DYGR *dygr, CDB_CHIP_DB_ENTRY *chip)
    : m_is_in_early_rtm(is_in_early_rtm), m_is_fm(is_fm), m_rtm_corner_mgr(corner_mgr), m_dygr(dygr),
      m_old_delays(RTM_INI::rtm_delay_model_old_delays)
{
    GEN_PROFILER profiler("RTM", "RTM_DELAY_MODEL");
    RTM_ASSERT(corner_mgr != nullptr);
    RTM_ASSERT(dygr != nullptr);
    // Must be set before the optional self-checks, which walk the routing and placement data of
    // the die.
    m_die_info = dygr->get_die_info();
    m_hipi_util = std::make_unique<HIPI::UTIL>(DMGR_UTILITY::get_current_device());

    // 1. The fixed records m_hipi_th_tsu and m_hipi_tco start out empty as members (this needs
    // the corner count). 2. The routing registers' figures come from the host's model, never from hard-coded ones.
    RTM_CHECK_TEXT(cfg_is_on("fdi_hipi_cell_use_hardcoded_delays", false) == false,
                   "::cfg_is_on(\"fdi_hipi_cell_use_hardcoded_delays\") == false");
    // 3, 4, 5. Class maps, LEIM classes and the optional self-checks.
    fill_maps();
    // Does nothing unless the model is for FM and outside early retiming. In other cases
    // get_delay_enum finds LEIM elements without an entry in this map.
    populate_leim_gid_to_delay_enum_map(chip);
    // The full LEIM map has to be filled before check_all_dev_enums, which asks for the class of
    // each HIPI element on the die and would otherwise get a warning for LEIMs that the chip does
    // not use.
    if (check_all_dev_enums_on() && !m_is_in_early_rtm) {
        populate_all_leim_gid_to_delay_enum_map();
        check_leim_names();
        check_all_dev_enums();
    }
    // 6, 7. One host model per corner.
    load_host_models();
    // The record tables take their size from the static count in MC_MICRO_DELAYS, while the loops
    // run over the corner manager's count. If the two differed, the loops would index the wrong
    // number of records.
    RTM_CHECK_TEXT(static_cast<uint64_t>(m_rtm_corner_mgr->get_num_corners()) == MC_MICRO_DELAYS::get_num_corners(),
                   "m_rtm_corner_mgr->get_num_corners() == MC_MICRO_DELAYS::get_num_corners()");
    // 8. Wires.
    compute_wire_scaling_ratios();
    // Needs the ratios from the step above and must run before the cell delays, because
    // get_tco_cell_delay reads m_tco_d.
    compute_wire_delays();
    // 9. Cell delays of the classes with host kinds.
    const int num_corners = m_rtm_corner_mgr->get_num_corners();
    m_th_tsu.assign(RTM_NUM_DELAY_ENUMS, MC_MICRO_DELAYS());
    m_tco.assign(RTM_NUM_DELAY_ENUMS, MC_MICRO_DELAYS());
    // Stops at FF_CE because the two classes after it lack a setup kind, and GLOBAL lacks a
    // clock-to-output kind too. Both are filled separately below.
    for (int c = 0; c <= as_int(RTM_DELAY_ENUM::FF_CE); ++c)
        for (int i = 0; i < num_corners; ++i) {
            m_th_tsu[c][i] = th_tsu_record(get_tsu_cell_delay(c, i));
            m_tco[c][i] = tco_record(get_tco_cell_delay(c, i));
        }
    // 10. Fixed records of slots without specific delays.
    MICRO_DELAY th_tsu(0), tco(0);
    // The zeros stay only if the unit delay model is active and the post-placement switch is off;
    // in all other cases the configured figures apply.
    if (!(unit_early_model(m_is_in_early_rtm) && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT)) {
        // The configured hold value is stored as it is, without the negation that th_tsu_record
        // applies to host figures. Rise and fall get the same value.
        th_tsu = MICRO_DELAY(RTM_CFG::RTM_HIPI_TH, RTM_CFG::RTM_HIPI_TH, RTM_CFG::RTM_HIPI_TSU, RTM_CFG::RTM_HIPI_TSU);
        tco = MICRO_DELAY(RTM_CFG::RTM_HIPI_MIN_TCO, RTM_CFG::RTM_HIPI_MIN_TCO, RTM_CFG::RTM_HIPI_MAX_TCO,
                          RTM_CFG::RTM_HIPI_MAX_TCO);
    }
    // GLOBAL gets the same values as the fixed records, so slots that fall back to GLOBAL and
    // slots queried under m_old_delays see identical figures.
    const int global = as_int(RTM_DELAY_ENUM::GLOBAL);
    for (int i = 0; i < num_corners; ++i) {
        m_hipi_th_tsu[i] = th_tsu;
        m_th_tsu[global][i] = th_tsu;
        m_hipi_tco[i] = tco;
        m_tco[global][i] = tco;
    }
    // 11. The flip-flop's clock-to-output correction.
    const int tdq = as_int(RTM_DELAY_ENUM::FF_TDQ_DELTA);
    // Unlike the fixed records, this does not look at the post-placement switch: early retiming
    // with unit delays zeroes the correction either way.
    const bool zero_tdq = m_old_delays || unit_early_model(m_is_in_early_rtm);
    for (int i = 0; i < num_corners; ++i) {
        m_tco[tdq][i] = zero_tdq ? MICRO_DELAY(0) : tco_record(get_tco_cell_delay(tdq, i));
        // The class has no setup kind in the table, so get_tsu_cell_delay must not be called for
        // it.
        m_th_tsu[tdq][i] = MICRO_DELAY(0);
    }
    // From here on the host models are out of reach. get_wire_delay, get_tsu_cell_delay and
    // get_tco_cell_delay index this vector, so they can be used only while the constructor runs.
    m_fdi.clear();
    // 12.
    if (RTM_CFG::RTM_DELAY_MODEL_VERBOSE)
        print();
}

RTM_DELAY_MODEL::~RTM_DELAY_MODEL() = default;

// Spreads s_classes over the lookup maps. A -1 in a row creates no entry, and the getters turn
// that absence back into -1.
void RTM_DELAY_MODEL::fill_maps()
{
    for (int c = 0; c < RTM_NUM_DELAY_ENUMS; ++c) {
        const CLASS_ROW &r = s_classes[c];
        delay_enum_to_string_map.insert(c, r.name);
        if (r.element >= 0)
            m_dev_delay_map.insert(r.element, c);
        if (r.tco >= 0)
            delay_enum_to_fdi_tco_enum_map.insert(c, r.tco);
        if (r.tsu >= 0)
            delay_enum_to_fdi_tsu_enum_map.insert(c, r.tsu);
        // LAB_RE and LEIM_WB both reach this with TCO kind 133 and write the same pairs, 133 to
        // 135 and 135 to 282, so it does not matter which insertion counts.
        if (r.wire_element >= 0) {
            fdi_tco_enum_to_fdi_wire_enum_map.insert(r.tco, r.tco + 2);
            m_fdi_wire_enum_to_dev_enum_map.insert(r.tco + 2, r.wire_element);
        }
    }
    // UNKNOWN gets a name but no host kinds, so check_all_dev_enums reports a failure if an
    // element ends up in it.
    delay_enum_to_string_map.insert(as_int(RTM_DELAY_ENUM::UNKNOWN), "UNKNOWN");
}

// Fetches one timing model per corner and records whether it is real and whether it is fully
// sampled. These flags outlive the models and steer the wire delay computation.
void RTM_DELAY_MODEL::load_host_models()
{
    const int n = m_rtm_corner_mgr->get_num_corners();
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const int device_enum = device ? device->get_basic_info().get_device_enum() : DEV_PART_INVALID;
    // Unloading is not allowed for early retiming, whatever the switch says.
    const bool allow_unload = cfg_is_on("rtm_fdi_allow_timing_model_unload", true) && !m_is_in_early_rtm;
    m_fdi.assign(static_cast<size_t>(n), nullptr);
    m_is_real_model.assign(static_cast<size_t>(n), false);
    m_is_fully_sampled.assign(static_cast<size_t>(n), false);
    // -1 means that no fully sampled corner was found; has_real_fully_sampled_corner tests for it
    // before indexing.
    m_first_fully_sampled = -1;
    for (int idx = 0; idx < n; ++idx) {
        bool is_real_model = false, is_fully_sampled = false;
        // The last two arguments are outputs; they are set to false beforehand in each round so
        // that no flag carries over from the previous corner.
        m_fdi[idx] = FDI_TIMING_MODEL::get_timing_model(device_enum, fdi_model_of(m_rtm_corner_mgr->get_model(idx)),
                                                        false, false, true, &is_real_model, &is_fully_sampled);
        RTM_CHECK_TEXT(m_fdi[idx] != nullptr, "fdi[idx] != nullptr");
        RTM_CHECK_TEXT(is_real_model == !m_fdi[idx]->is_fake_model(), "is_real_model == !fdi[idx]->is_fake_model()");
        if (allow_unload)
            fdi_allow_timing_model_unload(true, false);
        if (RTM_CFG::RTM_DELAY_MODEL_VERBOSE)
            rtm_dbg_print("RTM_DELAY_MODEL: %s (is_real_model=%c, is_fully_sampled=%c)", corner_name(idx),
                          is_real_model ? 'Y' : 'N', is_fully_sampled ? 'Y' : 'N');
        if (!is_real_model) {
            m_uses_fake_fdi = true;
            if (m_fdi[idx]->is_fake_model())
                rtm_dbg_print("WARNING: using fake FDI timing data");
        }
        m_is_real_model[idx] = is_real_model;
        m_is_fully_sampled[idx] = is_fully_sampled;
        // Keeps the lowest index. If corners 1 and 3 are fully sampled, corner 1 becomes the base
        // for scaling.
        if (is_fully_sampled && m_first_fully_sampled < 0)
            m_first_fully_sampled = idx;
    }
}

// Looks at the first fully sampled corner only, since that is the one whose wire delays the others
// borrow. The sign test comes first, so -1 is not used as an index.
bool RTM_DELAY_MODEL::has_real_fully_sampled_corner() const
{
    return m_first_fully_sampled >= 0 && m_is_real_model[static_cast<size_t>(m_first_fully_sampled)];
}

// Finds, for each corner that is not fully sampled, the factors that turn the wire delays of the
// first fully sampled corner into its own. Without a usable base corner the default ratios stay,
// and get_wire_delay returns zeros before reading them.
void RTM_DELAY_MODEL::compute_wire_scaling_ratios()
{
    m_wire_scaling_ratios.assign(MC_MICRO_DELAYS::get_num_corners(), RATIOS());
    if (!has_real_fully_sampled_corner()) {
        rtm_dbg_print("No fully sampled corner available");
        return;
    }
    const FDI_TIMING_MODEL &first = *m_fdi[static_cast<size_t>(m_first_fully_sampled)];
    // {max rise, max fall, min rise, min fall}
    const std::array<float, 4> base = first.get_scaling_factor(first.get_model(), 2);
    rtm_dbg_print("FDI base model scaling factor   : Max Rise %5.3f Max Fall %5.3f min rise %5.3f min fall %5.3f",
                  base[0], base[1], base[2], base[3]);
    for (size_t i = 0; i < m_fdi.size(); ++i) {
        // A fully sampled corner has wire delays of its own, so its ratio is not needed.
        if (m_is_fully_sampled[i])
            continue;
        rtm_dbg_print("  FDI Scaling information for %s", corner_name(static_cast<int>(i)));
        const std::array<float, 4> derived = first.get_scaling_factor(m_fdi[i]->get_model(), 2);
        rtm_dbg_print(
            "    FDI derived model scaling factor: Max Rise %5.3f Max Fall %5.3f min rise %5.3f min fall %5.3f",
            derived[0], derived[1], derived[2], derived[3]);
        std::array<float, 4> ratio{};
        // Both factors come from the same base model, so their quotient leads directly from the
        // base corner to corner i. Example: a derived factor of 1.2 over a base factor of 0.8
        // gives a ratio of 1.5.
        for (int k = 0; k < 4; ++k)
            ratio[k] = derived[k] / base[k];
        rtm_dbg_print(
            "    FDI model scaling factor ratio  : Max Rise %5.3f Max Fall %5.3f min rise %5.3f min fall %5.3f",
            ratio[0], ratio[1], ratio[2], ratio[3]);
        // The host lists max before min, RATIOS takes min first, hence the swapped halves.
        m_wire_scaling_ratios[i] = RATIOS{ratio[2], ratio[3], ratio[0], ratio[1]};
    }
}

// Returns the wire delay of a wire kind at one corner: straight from the corner's model if it is
// fully sampled, otherwise from the first fully sampled corner times the ratio. Example: a base
// max rise of 20 ps and a ratio of 1.5 give 30 ps.
RTM_DELAY_MODEL::HOST_DELAY RTM_DELAY_MODEL::get_wire_delay(int fdi_wire_enum, int corner) const
{
    // With zeros returned here, compute_wire_delays subtracts nothing when the delay estimator is
    // on, and the delta becomes the whole cell delay of the wire kind.
    if (delay_estimator_enabled() || !has_real_fully_sampled_corner())
        return {0, 0, 0, 0};
    auto it = m_fdi_wire_enum_to_dev_enum_map.find(fdi_wire_enum);
    RTM_CHECK_TEXT(it != m_fdi_wire_enum_to_dev_enum_map.end(), "m_fdi_wire_enum_to_dev_enum_map.exists(fdi_wire_enum)");
    const auto element = static_cast<DEV_ELEMENT_ENUM>(it->second);
    const auto ci = static_cast<size_t>(corner);
    if (m_is_fully_sampled[ci])
        return of_cell(m_fdi[ci]->get_wire_delay(element));
    RTM_CHECK_TEXT(ci < m_wire_scaling_ratios.size(), "corner_index < m_wire_scaling_ratios.size()");
    HOST_DELAY d = of_cell(m_fdi[static_cast<size_t>(m_first_fully_sampled)]->get_wire_delay(element));
    const RATIOS &r = m_wire_scaling_ratios[ci];
    // A missing value is passed through unscaled, so that later steps still recognize it.
    auto scale = [](float v, float f) { return v == NO_VALUE ? NO_VALUE : v * f; };
    return {scale(d.min_rise, r.min_rise), scale(d.min_fall, r.min_fall), scale(d.max_rise, r.max_rise),
            scale(d.max_fall, r.max_fall)};
}

// For each routing class and corner, compares two host figures for the same wire kind: the wire
// delay (N) and the cell delay (W). Their difference W - N goes into m_tco_d, which
// get_tco_cell_delay adds to the register's clock-to-output time.
void RTM_DELAY_MODEL::compute_wire_delays()
{
    const MC_MICRO_DELAYS zero(MICRO_DELAY(0));
    // Zero is the default everywhere, so classes without a wire, and all classes when no usable
    // corner exists, need no special case in later steps.
    m_n_wire.assign(RTM_NUM_DELAY_ENUMS, zero);
    m_w_wire.assign(RTM_NUM_DELAY_ENUMS, zero);
    m_tco_d.assign(RTM_NUM_DELAY_ENUMS, zero);
    m_tco_d_clamped.assign(RTM_NUM_DELAY_ENUMS, zero);
    const int num_corners = m_rtm_corner_mgr->get_num_corners();
    if (!has_real_fully_sampled_corner()) {
        rtm_dbg_print("No fully sampled corner available");
    } else {
        // Runs over the routing classes only; each must have a TCO kind and, through it, a wire
        // kind, as the lookups enforce.
        for (int c = 0; c <= RTM_LAST_ROUTING_DELAY_ENUM; ++c) {
            auto tco = delay_enum_to_fdi_tco_enum_map.find(c);
            if (tco == delay_enum_to_fdi_tco_enum_map.end())
                RTM_INTERNAL_ERROR("No delay_enum_to_fdi_tco_enum_map entry for %d", c);
            auto wire = fdi_tco_enum_to_fdi_wire_enum_map.find(tco->second);
            if (wire == fdi_tco_enum_to_fdi_wire_enum_map.end())
                RTM_INTERNAL_ERROR("No fdi_tco_enum_to_fdi_wire_enum_map entry for %d", tco->second);
            for (int i = 0; i < num_corners; ++i) {
                const HOST_DELAY n = get_wire_delay(wire->second, i);
                const HOST_DELAY w = of_cell(m_fdi[static_cast<size_t>(i)]->get_cell_delay(wire->second));
                m_n_wire[c][i] = tco_record(n);
                m_w_wire[c][i] = tco_record(w);
                // Subtracts in seconds before the conversion to integers, and a missing side
                // leaves the difference missing. Example: W of 50 ps and N of 60 ps give a delta
                // of -10 ps.
                m_tco_d[c][i] = tco_record({minus(w.min_rise, n.min_rise), minus(w.min_fall, n.min_fall),
                                            minus(w.max_rise, n.max_rise), minus(w.max_fall, n.max_fall)});
            }
        }
    }
    // A missing or unbounded delta counts as no delta, so the clamped table holds ordinary numbers
    // only.
    auto value = [](int32_t v) { return v == MC_NO_DELAY || v == UNBOUNDED ? 0 : v; };
    for (int c = 0; c < RTM_NUM_DELAY_ENUMS; ++c)
        for (int i = 0; i < num_corners; ++i) {
            const MICRO_DELAY &d = m_tco_d[c][i];
            // Keeps positive min deltas and negative max deltas, the parts that get_tco_cell_delay
            // cuts off under its strict rule. Example: a delta of +5 gives min 5 and max 0, a
            // delta of -4 gives min 0 and max -4.
            m_tco_d_clamped[c][i] = MICRO_DELAY(std::max(value(d.min_rise), 0), std::max(value(d.min_fall), 0),
                                                std::min(value(d.max_rise), 0), std::min(value(d.max_fall), 0));
        }
}

// Returns setup and hold figures of a class in seconds; the hold side is negated later, in
// th_tsu_record. Works only while m_fdi is filled.
RTM_DELAY_MODEL::HOST_DELAY RTM_DELAY_MODEL::get_tsu_cell_delay(int delay_enum, int corner) const
{
    // The class must have a TSU kind, which holds for the classes from the first row to FF_CE.
    const int tsu = delay_enum_to_fdi_tsu_enum_map.at(delay_enum);
    const FDI_TIMING_MODEL &fdi = *m_fdi[static_cast<size_t>(corner)];
    if (one_of(s_plain_tsu_kinds, tsu))
        return of_cell(fdi.get_cell_delay(tsu));
    if (tsu != TSU_SCLR_HIPI && tsu != TSU_CEN_HIPI) {
        RTM_INTERNAL_ERROR("Unexpected tsu fdi type: %d", tsu);
        return {};
    }
    const bool sclr = tsu == TSU_SCLR_HIPI;
    const int extra_kind = sclr ? SCLR_HIPI_EXTRA : CEN_HIPI_EXTRA;
    const HOST_DELAY base = of_cell(fdi.get_cell_delay(tsu));
    const HOST_DELAY ff = of_cell(fdi.get_cell_delay(sclr ? TSU_FF_SCLEAR : TSU_FF_CE));
    const HOST_DELAY extra = of_cell(fdi.get_cell_delay(extra_kind));
    // The result is base - (ff - extra), that is, base plus extra minus the plain flip-flop
    // figure. Example: base 100, ff 40 and extra 55 give a delta of -15 and a final setup of 115.
    // One missing input makes the result missing for that value.
    const HOST_DELAY delta{minus(ff.min_rise, extra.min_rise), minus(ff.min_fall, extra.min_fall),
                           minus(ff.max_rise, extra.max_rise), minus(ff.max_fall, extra.max_fall)};
    const HOST_DELAY result{minus(base.min_rise, delta.min_rise), minus(base.min_fall, delta.min_fall),
                            minus(base.max_rise, delta.max_rise), minus(base.max_fall, delta.max_fall)};
    if (RTM_CFG::RTM_DELAY_MODEL_VERBOSE) {
        rtm_dbg_print("%s: tsu_enum=%d/%d, corner %s", get_delay_enum_name(delay_enum), tsu, extra_kind,
                      corner_name(corner));
        rtm_dbg_print("base tsu  : %s", ps_text(base).c_str());
        rtm_dbg_print("delta tsu : %s", ps_text(delta).c_str());
        rtm_dbg_print("final tsu : %s", ps_text(result).c_str());
    }
    return result;
}

// Returns the clock-to-output figures of a class in seconds. Routing classes get the wire delta on
// top; the flip-flop classes are returned as the host gives them. Needs both m_fdi and m_tco_d.
RTM_DELAY_MODEL::HOST_DELAY RTM_DELAY_MODEL::get_tco_cell_delay(int delay_enum, int corner) const
{
    const int tco = delay_enum_to_fdi_tco_enum_map.at(delay_enum);
    const FDI_TIMING_MODEL &fdi = *m_fdi[static_cast<size_t>(corner)];
    if (one_of(s_plain_tco_kinds, tco))
        return of_cell(fdi.get_cell_delay(tco));
    if (!one_of(s_routing_tco_kinds, tco)) {
        RTM_INTERNAL_ERROR("Unexpected tco fdi type: %d", tco);
        return {};
    }
    const HOST_DELAY base = of_cell(fdi.get_cell_delay(tco));
    const MICRO_DELAY &d = m_tco_d[static_cast<size_t>(delay_enum)][static_cast<uint64_t>(corner)];
    // Back to seconds, the unit of the host's base figures, so that the two can be added.
    HOST_DELAY delta{mc_delay_to_seconds(d.min_rise), mc_delay_to_seconds(d.min_fall), mc_delay_to_seconds(d.max_rise),
                     mc_delay_to_seconds(d.max_fall)};
    const bool no_max = ini_once("rtm_tco_delta_max_delay_no_max", false, s_tco_delta_max_no_max);
    const bool no_max_leim_only =
        ini_once("rtm_tco_delta_max_delay_no_max_leim_only", true, s_tco_delta_max_no_max_leim_only);
    const bool no_min = ini_once("rtm_tco_delta_min_delay_no_min", false, s_tco_delta_min_no_min);
    // By default the min delta may only make the output earlier: +5 becomes 0, -5 stays. Together
    // with the rule for max this widens the range between earliest and latest and does not narrow
    // it.
    if (!no_min) {
        delta.min_rise = std::min(delta.min_rise, 0.0f);
        delta.min_fall = std::min(delta.min_fall, 0.0f);
    }
    // By default a negative max delta is cut to zero, except for kind 133, where it counts in
    // full. Example: with a base of 90 and a max delta of -8, kind 133 gives 82, but kind 148
    // stays at 90.
    if (!(no_max || (no_max_leim_only && tco == LAB_RE_TCO))) {
        delta.max_rise = std::max(delta.max_rise, 0.0f);
        delta.max_fall = std::max(delta.max_fall, 0.0f);
    }
    const HOST_DELAY result{plus(base.min_rise, delta.min_rise), plus(base.min_fall, delta.min_fall),
                            plus(base.max_rise, delta.max_rise), plus(base.max_fall, delta.max_fall)};
    if (RTM_CFG::RTM_DELAY_MODEL_VERBOSE) {
        rtm_dbg_print("%s: tco_enum=%d/%d, corner %s", get_delay_enum_name(delay_enum), tco, 0, corner_name(corner));
        rtm_dbg_print("base tco  : %s", ps_text(base).c_str());
        // Shows the unclipped deltas of all corners, while the base and final lines show the
        // current corner only.
        rtm_dbg_print("delta tco : %s", table_text(m_tco_d[static_cast<size_t>(delay_enum)]).c_str());
        rtm_dbg_print("final tco : %s", ps_text(result).c_str());
    }
    return result;
}

// ---------------------------------------------------------------- LEIM classes

void RTM_DELAY_MODEL::populate_leim_gid_to_delay_enum_map(CDB_CHIP_DB_ENTRY *chip)
{
    // Elsewhere no LEIM map is needed: without FM, get_delay_enum takes the LEIM class from the
    // element kind, and in early retiming slots use GLOBAL.
    if (!m_is_fm || m_is_in_early_rtm)
        return;
    GEN_PROFILER profiler("RTM", "populate_leim_gid_to_delay_enum_map");
    const bool verbose = RTM_CFG::RTM_DELAY_MODEL_VERBOSE;
    const bool extra = RTM_CFG::RTM_DELAY_MODEL_EXTRA_VERBOSE;
    if (verbose)
        rtm_dbg_print("Finding FM HIPI LEIM types");
    // Without a chip or routing the map stays empty.
    const CDB_RE_ROUTING *routing = chip ? chip->get_routing() : nullptr;
    if (routing) {
        for (size_t e = 0; e < routing->num_elements(); ++e) {
            const auto gid = static_cast<DEV_GLOBAL_ID>(routing->get_element_value(static_cast<int>(e)));
            // Routing elements can also be ports, which have no device element to classify.
            if (!dygr_is_router_id(gid))
                continue;
            const int kind = m_dygr->get_element_enum(gid);
            if (extra)
                rtm_dbg_print("%s (%s)", dsym_dev_element_enum_to_name_or_empty(kind), get_gid_name(gid).c_str());
            if (kind != KIND_LEIM)
                continue;
            if (!m_dygr->is_hipi(gid)) {
                if (extra)
                    rtm_dbg_print("    Not HIPI");
                continue;
            }
            if (extra)
                rtm_dbg_print("    HIPI; fanouts:");
            // Walks the children as a linked list; a negative index ends it.
            for (int c = routing->get_first_child_element(static_cast<int>(e)); c >= 0;
                 c = routing->get_next_sibling_element(c)) {
                const auto fanout = static_cast<DEV_GLOBAL_ID>(routing->get_element_value(c));
                // Port elements of the routing are no device elements: they count as "other".
                const int fanout_kind = dygr_is_router_id(fanout) ? m_dygr->get_element_enum(fanout) : 0;
                if (extra)
                    rtm_dbg_print("        %s (%s)", dsym_dev_element_enum_to_name_or_empty(fanout_kind),
                                  dygr_is_router_id(fanout) ? get_gid_name(fanout).c_str() : "");
                // Each child writes the same key, so with several fanouts the last one in the list
                // sets the class. A LEIM without children gets no entry.
                leim_gid_to_delay_enum_map[gid] = as_int(leim_class_of_fanout(fanout_kind));
            }
        }
    }
    if (extra)
        rtm_dbg_print("Done finding LEIM types");
}

// Does the same for the LEIMs of the whole die, taken from its routing graph and not from the
// chip's routing. Entries that are already present are overwritten.
void RTM_DELAY_MODEL::populate_all_leim_gid_to_delay_enum_map()
{
    if (!m_is_fm || m_is_in_early_rtm)
        return;
    GEN_PROFILER profiler("RTM", "populate_all_leim_gid_to_delay_enum_map");
    if (RTM_CFG::RTM_DELAY_MODEL_VERBOSE)
        rtm_dbg_print("Finding ALL FM HIPI LEIM types");
    const DYGR_ROUTE_INFO *route = m_die_info ? m_die_info->get_route_info() : nullptr;
    RTM_ASSERT(route != nullptr);
    for (uint32_t id = 0; id < route->get_num_elements(); ++id) {
        const DEV_GLOBAL_ID gid = route->get_gid_of_id(id);
        RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
        const DYGR_ROUTE_ELEMENT &el = route->get_element_by_id(id);
        if (el.get_element_enum() != KIND_LEIM || !m_hipi_util->is_hipi(gid))
            continue;
        RTM_DELAY_ENUM cls = RTM_DELAY_ENUM::LEIM;
        // The first fanout of kind 282 to 285 decides and the search ends there. If there is none,
        // the class stays LEIM, so each HIPI LEIM on the die gets an entry.
        for (uint32_t f : route->fanout_ids(id)) {
            const int kind = route->get_element_by_id(f).get_element_enum();
            if (is_leim_fanout_kind(kind)) {
                cls = leim_class_of_fanout(kind);
                break;
            }
        }
        leim_gid_to_delay_enum_map[gid] = as_int(cls);
    }
    if (RTM_CFG::RTM_DELAY_MODEL_EXTRA_VERBOSE)
        rtm_dbg_print("Done finding ALL LEIM types");
}

// Compares the port names in the die's description with leim_to_string_map, whose order must
// follow the element index within an ALM.
void RTM_DELAY_MODEL::check_leim_names() const
{
    const DYGR_ROUTE_INFO *route = m_die_info ? m_die_info->get_route_info() : nullptr;
    RTM_ASSERT(route != nullptr);
    for (int re_index = 0; re_index < DEV_LEIMS_PER_LAB; ++re_index) {
        const int idx = re_index % DEV_LEIMS_PER_ALM;
        RTM_CHECK_TEXT(idx >= 0 && idx < static_cast<int>(sizeof(leim_to_string_map) / sizeof(const char *)),
                       "idx >= 0 && idx < (sizeof(leim_to_string_map) / sizeof(const char *))");
        char expected[32];
        // The name joins the position within the ALM and the ALM number. With eight LEIMs per ALM,
        // index 13 would be position 5 of ALM 1, expected as LEIMC1_1.
        std::snprintf(expected, sizeof expected, "%s_%d", leim_to_string_map[idx], re_index / DEV_LEIMS_PER_ALM);
        DYGR_ELEMENT_DESC desc;
        RTM_CHECK_TEXT(route->get_element_description(DEV_ELEMENT_LAB_RE, re_index, desc),
                       "re_index >= 0 && re_index < 80");
        rtm_dbg_print("Got this for re_index %d: block_type=%s direction=%s port=%s vs %s", re_index,
                      desc.block_type.c_str(), desc.direction.c_str(), desc.port.c_str(), expected);
        RTM_CHECK_TEXT(desc.port == expected, "leim_type_string == port");
    }
}

// Collects the classes of all HIPI sites and routing elements on the die and then looks for gaps
// in the maps. A gap is only printed as FAILURE; nothing is repaired or stopped.
void RTM_DELAY_MODEL::check_all_dev_enums() const
{
    std::set<int> classes;
    rtm_dbg_print("Checking place block gids");
    const DYGR_PLACE_INFO *place = m_die_info ? m_die_info->get_place_info() : nullptr;
    if (place) {
        for (size_t i = 0; i < place->get_num_sites(); ++i) {
            // Site indexes serve directly as global ids, whereas the routing ids below must be
            // translated with get_gid_of_id.
            const auto gid = static_cast<DEV_GLOBAL_ID>(i);
            RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
            if (m_hipi_util->is_hipi(gid))
                classes.insert(as_int(get_delay_enum(gid)));
        }
    }
    rtm_dbg_print("Checking routing gids");
    const DYGR_ROUTE_INFO *route = m_die_info ? m_die_info->get_route_info() : nullptr;
    // These sets only keep the trace short: each element kind is printed the first time it is
    // seen.
    std::set<int> seen_hipi, seen_other, seen_leim, seen_post_leim;
    if (route) {
        for (uint32_t id = 0; id < route->get_num_elements(); ++id) {
            const DEV_GLOBAL_ID gid = route->get_gid_of_id(id);
            RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
            const int kind = route->get_element_by_id(id).get_element_enum();
            const bool hipi = m_hipi_util->is_hipi(gid);
            if ((hipi ? seen_hipi : seen_other).insert(kind).second)
                rtm_dbg_print(hipi ? "Got HIPI on dev_enum %s" : "Got NON-HIPI on dev_enum %s",
                              dsym_dev_element_enum_to_name(kind));
            if (!hipi)
                continue;
            if (m_is_fm && kind == KIND_LEIM) {
                // Repeats the fanout search of populate_all_leim_gid_to_delay_enum_map for the
                // trace; -1 means that no fanout of kind 282 to 285 exists, and then the kinds
                // that do follow are printed.
                int found = -1;
                for (uint32_t f : route->fanout_ids(id)) {
                    const int fk = route->get_element_by_id(f).get_element_enum();
                    if (is_leim_fanout_kind(fk)) {
                        found = fk;
                        break;
                    }
                }
                if (found >= 0) {
                    if (seen_leim.insert(found).second)
                        rtm_dbg_print("Got 'LEIM' HIPI type %s", dsym_dev_element_enum_to_name(found));
                } else {
                    if (seen_leim.insert(KIND_LEIM).second)
                        rtm_dbg_print("Got 'LEIM' HIPI type %s", dsym_dev_element_enum_to_name(KIND_LEIM));
                    for (uint32_t f : route->fanout_ids(id)) {
                        const int fk = route->get_element_by_id(f).get_element_enum();
                        if (seen_post_leim.insert(fk).second)
                            rtm_dbg_print("   Got post LEIM HIPI %s", dsym_dev_element_enum_to_name(fk));
                    }
                }
            }
            // Goes through the normal lookup, so an element kind that is absent from the class
            // table already trips the check in get_delay_enum.
            classes.insert(as_int(get_delay_enum(gid)));
        }
    }
    bool failed = false;
    // A set, so each class is examined once, however many elements belong to it.
    for (int c : classes) {
        const bool named = delay_enum_to_string_map.find(c) != delay_enum_to_string_map.end();
        if (!named) {
            rtm_dbg_print("ERROR: No delay_enum-to-string map for %d", c);
            failed = true;
        }
        if (delay_enum_to_fdi_tco_enum_map.find(c) == delay_enum_to_fdi_tco_enum_map.end()) {
            rtm_dbg_print("ERROR: No tco delay_enum-to-fdi map for %s", get_delay_enum_name(c));
            failed = true;
        }
        if (delay_enum_to_fdi_tsu_enum_map.find(c) == delay_enum_to_fdi_tsu_enum_map.end()) {
            rtm_dbg_print("ERROR: No tsu delay_enum-to-fdi map for %s", get_delay_enum_name(c));
            failed = true;
        }
    }
    rtm_dbg_print("%s", failed ? "FAILURE" : "SUCCESS");
}

// ---------------------------------------------------------------- classes

const char *RTM_DELAY_MODEL::get_delay_enum_name(int delay_enum) const
{
    // A number without an entry gives DELAY_UNKNOWN, which differs from UNKNOWN, the name of the
    // enum value itself. The result is therefore printable for any number.
    auto it = delay_enum_to_string_map.find(delay_enum);
    return it == delay_enum_to_string_map.end() ? "DELAY_UNKNOWN" : it->second;
}

// Returns -1 for a class without such a kind, for example GLOBAL.
int RTM_DELAY_MODEL::get_fdi_tco_enum(int delay_enum) const
{
    auto it = delay_enum_to_fdi_tco_enum_map.find(delay_enum);
    return it == delay_enum_to_fdi_tco_enum_map.end() ? -1 : it->second;
}

// Returns -1 for FF_TDQ_DELTA and GLOBAL, which have no setup kind.
int RTM_DELAY_MODEL::get_fdi_tsu_enum(int delay_enum) const
{
    auto it = delay_enum_to_fdi_tsu_enum_map.find(delay_enum);
    return it == delay_enum_to_fdi_tsu_enum_map.end() ? -1 : it->second;
}

// A plain lookup that returns UNKNOWN for an id not in the map, without a warning; get_delay_enum
// instead warns and assumes LEIM.
RTM_DELAY_ENUM RTM_DELAY_MODEL::get_leim_delay_enum(DEV_GLOBAL_ID gid) const
{
    auto it = leim_gid_to_delay_enum_map.find(gid);
    return it == leim_gid_to_delay_enum_map.end() ? RTM_DELAY_ENUM::UNKNOWN : as_enum(it->second);
}

// Finds the class of a device element in three ways: a LAB flip-flop by its HIPI type, a LEIM in
// FM by the prepared map, and other kinds by the class table.
RTM_DELAY_ENUM RTM_DELAY_MODEL::get_delay_enum(DEV_GLOBAL_ID gid) const
{
    const int kind = m_dygr->get_element_enum(gid);
    if (kind == KIND_LAB_FF) {
        const HIPI::LAB_HIPI_TYPE type = m_hipi_util->get_lab_hipi_type(gid);
        switch (type) {
        case HIPI::LAB_HIPI_TYPE::SCLR:
            return RTM_DELAY_ENUM::SCLR_HIPI;
        case HIPI::LAB_HIPI_TYPE::CEN:
            return RTM_DELAY_ENUM::CLK_ENA_HIPI;
        case HIPI::LAB_HIPI_TYPE::CARRY_CHAIN:
            return RTM_DELAY_ENUM::CARRY_HIPI;
        default:
            RTM_INTERNAL_ERROR("Unknown FF hipi type %d for %s", static_cast<int>(type), get_gid_name(gid).c_str());
            return RTM_DELAY_ENUM::UNKNOWN;
        }
    }
    // The element kind alone does not suffice in FM, because the class of a LEIM depends on what
    // it drives. Without FM, kind 281 goes through the table below and gives LEIM.
    if (kind == KIND_LEIM && m_is_fm) {
        auto it = leim_gid_to_delay_enum_map.find(gid);
        if (it != leim_gid_to_delay_enum_map.end())
            return as_enum(it->second);
        // Happens for LEIMs that were not recorded, such as one without fanouts in the chip's
        // routing; the plain LEIM class then stands in.
        RTM_INTERNAL_WARNING("Could not find delay type for gid %s", get_gid_name(gid).c_str());
        return RTM_DELAY_ENUM::LEIM;
    }
    auto itr = m_dev_delay_map.find(kind);
    // An element kind without a row in s_classes is an error and not a fallback to GLOBAL.
    RTM_CHECK_TEXT(itr != m_dev_delay_map.end(), "itr != m_dev_delay_map.end()");
    return as_enum(itr->second);
}

RTM_DELAY_ENUM RTM_DELAY_MODEL::get_slot_delay_enum(const RTM_HIPI_SLOT &slot) const
{
    // Decided before the slot is inspected, so in early retiming, or with host delays switched
    // off, a slot needs no valid device id.
    if (!RTM_CFG::RTM_USE_FDI || m_is_in_early_rtm)
        return RTM_DELAY_ENUM::GLOBAL;
    switch (slot.get_type()) {
    case RTM_NODE_TYPE_FREE_FF:
        return RTM_DELAY_ENUM::FF_DATAIN;
    case RTM_NODE_TYPE_RE: {
        // A routing slot must already be tied to a device element; an illegal id fails the check
        // below.
        const DEV_GLOBAL_ID gid = slot.is_dev_global_id() ? slot.get_gid() : DEV_ILLEGAL_GLOBAL_ID;
        RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
        return get_delay_enum(gid);
    }
    default:
        return RTM_DELAY_ENUM::GLOBAL;
    }
}

// ---------------------------------------------------------------- queries

uint64_t RTM_DELAY_MODEL::corner_index(int32_t corner) const
{
    // A negative corner means the default corner. Other values are passed on without an upper
    // range check, so the caller must supply an existing index.
    return corner < 0 ? m_rtm_corner_mgr->get_default_index() : static_cast<uint64_t>(corner);
}

const MICRO_DELAY &RTM_DELAY_MODEL::get_slot_tco_delays(const RTM_HIPI_SLOT &slot, int32_t corner) const
{
    return get_slot_tco_delays(slot)[corner_index(corner)];
}

const MICRO_DELAY &RTM_DELAY_MODEL::get_slot_th_tsu_delays(const RTM_HIPI_SLOT &slot, int32_t corner) const
{
    return get_slot_th_tsu_delays(slot)[corner_index(corner)];
}

// Returns a reference to a table owned by the model, so it must not be used after the model is
// destroyed. Under m_old_delays the slot is not looked at.
const MC_MICRO_DELAYS &RTM_DELAY_MODEL::get_slot_tco_delays(const RTM_HIPI_SLOT &slot) const
{
    if (m_old_delays)
        return m_hipi_tco;
    return class_table(m_tco, get_slot_delay_enum(slot));
}

const MC_MICRO_DELAYS &RTM_DELAY_MODEL::get_slot_th_tsu_delays(const RTM_HIPI_SLOT &slot) const
{
    if (m_old_delays)
        return m_hipi_th_tsu;
    return class_table(m_th_tsu, get_slot_delay_enum(slot));
}

// Takes the class straight from the element, so there is no fallback to GLOBAL for early retiming
// as there is for slots.
const MC_MICRO_DELAYS &RTM_DELAY_MODEL::get_gid_th_tsu_delays(DEV_GLOBAL_ID gid) const
{
    if (m_old_delays)
        return m_hipi_th_tsu;
    return class_table(m_th_tsu, get_delay_enum(gid));
}

// Returns the clamped wire delta and not a clock-to-output time, and does not depend on
// m_old_delays.
const MC_MICRO_DELAYS &RTM_DELAY_MODEL::get_delay_class_entry(DEV_GLOBAL_ID gid) const
{
    return class_table(m_tco_d_clamped, get_delay_enum(gid));
}

int32_t RTM_DELAY_MODEL::get_global_max_tco(int32_t corner) const
{
    const MC_MICRO_DELAYS &t = m_old_delays ? m_hipi_tco : class_table(m_tco, RTM_DELAY_ENUM::GLOBAL);
    // The rise value is enough, since the constructor gives rise and fall of GLOBAL the same
    // figure.
    return t[corner_index(corner)].max_rise;
}

// Register overhead between two slots without specific delays: the largest clock-to-output time
// plus the setup time. Example: 60 and 40 give 100.
int32_t RTM_DELAY_MODEL::get_arch_delay(int32_t corner) const
{
    const uint64_t index = corner_index(corner);
    RTM_CHECK_TEXT(index < MC_MICRO_DELAYS::s_num_corners, "index < s_num_corners");
    const MC_MICRO_DELAYS &tsu = m_old_delays ? m_hipi_th_tsu : class_table(m_th_tsu, RTM_DELAY_ENUM::GLOBAL);
    return get_global_max_tco(corner) + tsu[index].max_rise;
}

int32_t RTM_DELAY_MODEL::get_global_min_tco(int32_t corner) const
{
    const MC_MICRO_DELAYS &t = m_old_delays ? m_hipi_tco : class_table(m_tco, RTM_DELAY_ENUM::GLOBAL);
    // The first half of the record holds the min values, so this is the earliest output time of a
    // slot without specific delays.
    return t[corner_index(corner)].min_rise;
}

int32_t RTM_DELAY_MODEL::get_global_min_delay(int32_t corner) const
{
    if (m_old_delays)
        return m_hipi_th_tsu[corner_index(corner)].min_rise;
    return class_table(m_tco, RTM_DELAY_ENUM::GLOBAL)[corner_index(corner)].min_rise;
}

namespace {

RTM_DELAY_ENUM iterm_class(int port_type)
{
    switch (port_type) {
    case PORT_FF_DATAIN:
        return RTM_DELAY_ENUM::FF_DATAIN;
    // Synchronous clear and load share one class and so the same setup and hold figures.
    case PORT_FF_SCLEAR:
    case PORT_FF_SLOAD:
        return RTM_DELAY_ENUM::FF_SCLEAR;
    case PORT_FF_CE:
        return RTM_DELAY_ENUM::FF_CE;
    default:
        RTM_INTERNAL_ERROR("Unknown iterm type %d", port_type);
        return RTM_DELAY_ENUM::UNKNOWN;
    }
}

} // namespace

// The three flip-flop classes use the same TCO kind, 64, so valid port types yield equal figures.
// Like the setup query below, it does not depend on m_old_delays.
const MC_MICRO_DELAYS &RTM_DELAY_MODEL::get_iterm_tco_delays(int port_type) const
{
    return class_table(m_tco, iterm_class(port_type));
}

// The port type matters here: data, clear or load, and enable have the separate setup kinds 66, 67
// and 70.
const MC_MICRO_DELAYS &RTM_DELAY_MODEL::get_iterm_th_tsu_delays(int port_type) const
{
    return class_table(m_th_tsu, iterm_class(port_type));
}

std::string RTM_DELAY_MODEL::get_gid_name(DEV_GLOBAL_ID gid) const
{
    return m_dygr->get_gid_name(gid);
}

// ---------------------------------------------------------------- dump

const char *RTM_DELAY_MODEL::corner_name(int i) const
{
    // Four buffers per thread are used in turn, so up to four names can appear in one print call.
    // A returned pointer is overwritten by the fourth later call on the same thread and must not
    // be kept.
    thread_local std::string s_buf[4];
    thread_local int s_next = 0;
    std::string &b = s_buf[s_next++ & 3];
    b = m_rtm_corner_mgr->get_model(i).get_debug_string();
    return b.c_str();
}

// One group per corner, min rise/fall and then max rise/fall, in integer units. A group takes 20
// characters as long as the numbers fit in four.
std::string RTM_DELAY_MODEL::table_text(const MC_MICRO_DELAYS &table) const
{
    std::string out;
    char buf[64];
    for (int i = 0; i < table.size(); ++i) {
        const MICRO_DELAY &d = table[static_cast<uint64_t>(i)];
        std::snprintf(buf, sizeof buf, "%4d/%4d  %4d/%4d", d.min_rise, d.min_fall, d.max_rise, d.max_fall);
        if (i > 0)
            out += "    ";
        out += buf;
    }
    return out;
}

void RTM_DELAY_MODEL::print() const
{
    rtm_dbg_print("RTM_DELAY_MODEL:");
    std::string header;
    char buf[64];
    for (int i = 0; i < m_rtm_corner_mgr->get_num_corners(); ++i) {
        // Width 20 matches one group of table_text, and the same four spaces separate the groups,
        // so names stand above their columns.
        std::snprintf(buf, sizeof buf, "%20s", corner_name(i));
        if (i > 0)
            header += "    ";
        header += buf;
    }
    rtm_dbg_print("%25s%s", "", header.c_str());
    // The setup and hold rows show hold as stored, that is, negated. Classes without a wire show
    // zeros in the three wire rows.
    for (int c = 0; c < RTM_NUM_DELAY_ENUMS; ++c) {
        const char *name = get_delay_enum_name(c);
        rtm_dbg_print("%15s [TH/TSU]: %s", name, table_text(m_th_tsu[c]).c_str());
        rtm_dbg_print("%15s [TCO]:    %s", name, table_text(m_tco[c]).c_str());
        rtm_dbg_print("%15s [N_WIRE]: %s", name, table_text(m_n_wire[c]).c_str());
        rtm_dbg_print("%15s [W_WIRE]: %s", name, table_text(m_w_wire[c]).c_str());
        rtm_dbg_print("%15s [TCO_D]:  %s", name, table_text(m_tco_d[c]).c_str());
    }
}
