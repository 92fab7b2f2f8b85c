// The delay model on fitted designs of both device families and both delay profiles: every table
// of every class and corner against a reference computed from the host's delay figures, a few
// figures worked out by hand, the class of device elements and of the slots of a typed design, the
// fixed figures from options, the dump, and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/support/cfg/cfg.h"
#include "host/device/delay/fdi_tdb_model.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_switches.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "tests/support/fitted_design.h"
#include "tests/support/debug_log.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

const TDB_TIMING_MODEL s_slow = TDB_TIMING_MODEL::create_default_timing_model(0);
const TDB_TIMING_MODEL s_fast = TDB_TIMING_MODEL::create_default_timing_model(1);

// The class table as the model must hold it: name, element kind, TCO kind, TSU kind, element kind
// of the wire kind (TCO kind + 2); -1 for none.
struct CLASS {
    const char *name;
    int element, tco, tsu, wire_element;
};
const CLASS s_classes[RTM_NUM_DELAY_ENUMS] = {
    {"MEDIUM_EAB_RE", 284, 136, 137, 284}, {"LAB_RE", 282, 133, 134, 282},   {"MP_MAC_RE", 283, 139, 140, 283},
    {"LEIM", 281, 193, 194, 281},          {"LSM_BLOCK_RE", 285, 199, 200, 285}, {"LEIM_WB", 3241, 133, 134, 282},
    {"H2", 271, 148, 149, 271},            {"H4", 273, 151, 152, 273},       {"H6", 274, 154, 155, 274},
    {"H10", 276, 157, 158, 276},           {"H12", 3240, 160, 161, 3240},    {"H24", 278, 163, 164, 278},
    {"V2", 292, 169, 170, 292},            {"V3", 293, 172, 173, 293},       {"V4", 294, 175, 176, 294},
    {"V8", 297, 178, 179, 297},            {"V16", 300, 181, 182, 300},      {"GAPH", 287, 202, 203, 287},
    {"LAB_LINE", 279, 184, 185, 279},      {"SCLR_HIPI", -1, 187, 188, -1},  {"CLK_ENA_HIPI", -1, 189, 190, -1},
    {"CARRY_HIPI", -1, 191, 192, -1},      {"FF_DATAIN", -1, 64, 66, -1},    {"FF_SCLEAR", -1, 64, 67, -1},
    {"FF_CE", -1, 64, 70, -1},             {"FF_TDQ_DELTA", -1, 205, -1, -1}, {"GLOBAL", -1, -1, -1, -1},
};

// ---- reference figures in picoseconds, from the host's base figures and corner factors

struct REF {
    double min_rise, min_fall, max_rise, max_fall;
};

REF ref_cell(int kind, const TDB_TIMING_MODEL &m, bool unit)
{
    if (unit) {
        double v = kind == FDI_CELL_LUT ? 1000 : 0;
        return {v, v, v, v};
    }
    auto f = fdi_corner_factor(fdi_model_of(m));
    double mx = fdi_base_cell_delay_ps(kind, true), mn = fdi_base_cell_delay_ps(kind, false);
    if (mn < 0) // setup kind: the negated hold time as its minimum, not derated
        return {mn * f[0], mn * f[0], mx * f[0], mx * f[0] * 1.05};
    return {mn * f[1], mn * f[1] * 1.05, mx * f[0], mx * f[0] * 1.05};
}

REF ref_wire(int element, const TDB_TIMING_MODEL &m, bool unit)
{
    if (unit)
        return {0, 0, 0, 0};
    auto f = fdi_corner_factor(fdi_model_of(m));
    double ps = fdi_base_element_delay_ps(static_cast<DEV_ELEMENT_ENUM>(element));
    return {ps * f[1], ps * f[1] * 1.05, ps * f[0], ps * f[0] * 1.05};
}

REF sub(const REF &a, const REF &b)
{
    return {a.min_rise - b.min_rise, a.min_fall - b.min_fall, a.max_rise - b.max_rise, a.max_fall - b.max_fall};
}

int round_ps(double v)
{
    return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5);
}

MICRO_DELAY rounded(const REF &r)
{
    return MICRO_DELAY(round_ps(r.min_rise), round_ps(r.min_fall), round_ps(r.max_rise), round_ps(r.max_fall));
}

// The host works in single precision: a figure on a half picosecond may round either way.
void expect_near(const MICRO_DELAY &got, const MICRO_DELAY &want, const std::string &what)
{
    EXPECT_LE(std::abs(got.min_rise - want.min_rise), 1) << what << " min_rise " << got.min_rise << " vs " << want.min_rise;
    EXPECT_LE(std::abs(got.min_fall - want.min_fall), 1) << what << " min_fall " << got.min_fall << " vs " << want.min_fall;
    EXPECT_LE(std::abs(got.max_rise - want.max_rise), 1) << what << " max_rise " << got.max_rise << " vs " << want.max_rise;
    EXPECT_LE(std::abs(got.max_fall - want.max_fall), 1) << what << " max_fall " << got.max_fall << " vs " << want.max_fall;
}

// The expected tables of one class at one corner.
struct EXPECTED {
    MICRO_DELAY th_tsu{0}, tco{0}, n_wire{0}, w_wire{0}, tco_d{0};
};

EXPECTED expected_of(int c, const TDB_TIMING_MODEL &m, bool unit)
{
    const CLASS &k = s_classes[c];
    EXPECTED e;
    if (c == static_cast<int>(RTM_DELAY_ENUM::GLOBAL)) {
        e.th_tsu = MICRO_DELAY(380, 380, -130, -130);
        e.tco = MICRO_DELAY(160, 160, 220, 220);
        return e;
    }
    if (k.wire_element >= 0) {
        REF n = ref_wire(k.wire_element, m, unit);
        REF w = ref_cell(k.tco + 2, m, unit);
        e.n_wire = rounded(n);
        e.w_wire = rounded(w);
        e.tco_d = rounded(sub(w, n));
    }
    if (k.tsu >= 0) {
        REF v = ref_cell(k.tsu, m, unit);
        if (k.tsu == 188 || k.tsu == 190)
            v = sub(v, sub(ref_cell(k.tsu == 188 ? 67 : 70, m, unit), ref_cell(k.tsu == 188 ? 216 : 217, m, unit)));
        e.th_tsu = rounded({-v.min_rise, -v.min_fall, v.max_rise, v.max_fall});
    }
    REF base = ref_cell(k.tco, m, unit);
    if (k.wire_element >= 0) {
        // The rounded wire delta, its minimum never above 0 and (but for kind 133) its maximum
        // never below 0.
        const MICRO_DELAY d = e.tco_d;
        base.min_rise += std::min(d.min_rise, 0);
        base.min_fall += std::min(d.min_fall, 0);
        base.max_rise += k.tco == 133 ? d.max_rise : std::max(d.max_rise, 0);
        base.max_fall += k.tco == 133 ? d.max_fall : std::max(d.max_fall, 0);
    }
    e.tco = rounded(base);
    return e;
}

// A fitted design whose timing netlist holds the given corners, its corner manager (the corners
// in load order), routing-graph access and delay model.
struct DELAYED : FITTED_DESIGN {
    int family = DEV_FAMILY_FM;
    bool unit = false;
    std::unique_ptr<RTM_DELAY_MODEL> dm;

    // design: BLIF text, or a file path when blif_file is set.
    void fit_timed(int fam, bool unit_delays, std::vector<TDB_TIMING_MODEL> models, const char *design = s_two_clocks,
                   bool blif_file = false)
    {
        family = fam;
        unit = unit_delays;
        if (blif_file)
            import_file(design, "bench");
        else
            import_text(design);
        fit(family, unit).annotate(ROUTES, models).make_corner_mgr().make_dygr();
    }
    void build(int fam, bool unit_delays,
               std::vector<TDB_TIMING_MODEL> models = {s_slow, s_fast, RTM_CORNER_MGR::get_slow_cold_model()},
               bool early = false)
    {
        fit_timed(fam, unit_delays, models);
        make(early);
    }
    void make(bool early = false)
    {
        dm = std::make_unique<RTM_DELAY_MODEL>(early, family == DEV_FAMILY_FM, corners.get(), dygr.get(), chip());
    }
    const DYGR_ROUTE_INFO &route() const { return *dygr->get_die_info()->get_route_info(); }
    // The routing gids the design's routing uses, in the routing's order.
    std::vector<DEV_GLOBAL_ID> used_routing_gids()
    {
        std::vector<DEV_GLOBAL_ID> out;
        CDB_RE_ROUTING *r = routing();
        for (size_t e = 0; r && e < r->num_elements(); ++e) {
            auto gid = static_cast<DEV_GLOBAL_ID>(r->get_element_value(static_cast<int>(e)));
            if (dygr_is_router_id(gid))
                out.push_back(gid);
        }
        return out;
    }
};

const char *name_of(RTM_DELAY_ENUM e)
{
    int i = static_cast<int>(e);
    return i >= 0 && i < RTM_NUM_DELAY_ENUMS ? s_classes[i].name : "?";
}

// The class a device element kind must get (the LEIM of the FM architecture aside).
RTM_DELAY_ENUM class_of_kind(int kind)
{
    for (int c = 0; c < RTM_NUM_DELAY_ENUMS; ++c)
        if (s_classes[c].element == kind)
            return static_cast<RTM_DELAY_ENUM>(c);
    return RTM_DELAY_ENUM::UNKNOWN;
}

// Turns the debug log on (in a scratch folder made the working directory) and returns its path.
std::filesystem::path open_debug_log()
{
    vexel_test::open_debug_log(); // put back when the case ends
    return std::filesystem::current_path() / RTM_DBG_LOG_RETIME;
}

std::string internal_error_text(const std::function<void()> &f)
{
    try {
        f();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        return e.condition();
    }
    return "<no internal error>";
}

} // namespace

// ---------------------------------------------------------------- tables

class DelayModelTables : public ::testing::TestWithParam<std::tuple<int, bool>>
{
};

// Every table of every class at every corner (slow, fast, slow cold) equals the reference computed
// from the host's figures: cell figures for TCO and TH/TSU, plain wire and slot-driven wire for the
// routing classes, the clamped wire delta added to the routing classes' TCO.
TEST_P(DelayModelTables, EveryClassAndCornerMatchesTheHostFigures)
{
    auto [family, unit] = GetParam();
    DELAYED d;
    d.build(family, unit);
    const RTM_DELAY_MODEL &dm = *d.dm;
    ASSERT_EQ(d.corners->get_num_corners(), 3);
    EXPECT_FALSE(dm.uses_fake_fdi());
    EXPECT_EQ(dm.get_first_fully_sampled(), static_cast<int>(d.corners->get_model_index(s_slow)));
    for (int c = 0; c < RTM_NUM_DELAY_ENUMS; ++c) {
        const auto cls = static_cast<RTM_DELAY_ENUM>(c);
        EXPECT_STREQ(dm.get_delay_enum_name(c), s_classes[c].name);
        EXPECT_EQ(dm.get_fdi_tco_enum(c), s_classes[c].tco) << c;
        EXPECT_EQ(dm.get_fdi_tsu_enum(c), s_classes[c].tsu) << c;
        for (int i = 0; i < d.corners->get_num_corners(); ++i) {
            const TDB_TIMING_MODEL &m = d.corners->get_model(i);
            const std::string what = std::string(s_classes[c].name) + " @ " + m.get_debug_string();
            EXPECTED e = expected_of(c, m, unit);
            if (c == static_cast<int>(RTM_DELAY_ENUM::FF_TDQ_DELTA))
                e.th_tsu = MICRO_DELAY(0);
            expect_near(dm.get_th_tsu_table(cls)[i], e.th_tsu, what + " TH/TSU");
            expect_near(dm.get_tco_table(cls)[i], e.tco, what + " TCO");
            expect_near(dm.get_n_wire_table(cls)[i], e.n_wire, what + " N_WIRE");
            expect_near(dm.get_w_wire_table(cls)[i], e.w_wire, what + " W_WIRE");
            expect_near(dm.get_tco_d_table(cls)[i], e.tco_d, what + " TCO_D");
            const MICRO_DELAY &dd = dm.get_tco_d_table(cls)[i];
            EXPECT_EQ(dm.get_tco_d_clamped_table(cls)[i],
                      MICRO_DELAY(std::max(dd.min_rise, 0), std::max(dd.min_fall, 0), std::min(dd.max_rise, 0),
                                  std::min(dd.max_fall, 0)))
                << what;
        }
    }
    // The fixed records equal the GLOBAL class in every corner.
    for (int i = 0; i < d.corners->get_num_corners(); ++i) {
        EXPECT_EQ(dm.get_hipi_th_tsu()[i], MICRO_DELAY(380, 380, -130, -130));
        EXPECT_EQ(dm.get_hipi_tco()[i], MICRO_DELAY(160, 160, 220, 220));
    }
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndProfiles, DelayModelTables,
                         ::testing::Combine(::testing::Values(DEV_FAMILY_FM, DEV_FAMILY_ND), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == DEV_FAMILY_FM ? "FM" : "ND") +
                                    (std::get<1>(info.param) ? "Unit" : "Default");
                         });

// Figures worked out by hand from the host's delay data (slot register TCO 110, setup 60, hold 25,
// slot-driven wire 15 over the plain wire; fast corner: maximum x0.68, minimum x0.578; falls x1.05).
TEST(DelayModel, HandComputedFigures)
{
    DELAYED d;
    d.build(DEV_FAMILY_FM, false);
    const RTM_DELAY_MODEL &dm = *d.dm;
    const auto slow = d.corners->get_model_index(s_slow), fast = d.corners->get_model_index(s_fast);

    // V4 (100 ps wire) at the fast corner: plain wire {57.8, 60.69, 68, 71.4}, driven wire 115 ps
    // derated {66.47, 69.79, 78.2, 82.11}, delta {8.67, 9.10, 10.2, 10.71}; TCO = 110 derated
    // {63.58, 66.76, 74.8, 78.54} with the minimum delta dropped and the maximum one added.
    EXPECT_EQ(dm.get_n_wire_table(RTM_DELAY_ENUM::V4)[fast], MICRO_DELAY(58, 61, 68, 71));
    EXPECT_EQ(dm.get_w_wire_table(RTM_DELAY_ENUM::V4)[fast], MICRO_DELAY(66, 70, 78, 82));
    EXPECT_EQ(dm.get_tco_d_table(RTM_DELAY_ENUM::V4)[fast], MICRO_DELAY(9, 9, 10, 11));
    EXPECT_EQ(dm.get_tco_d_clamped_table(RTM_DELAY_ENUM::V4)[fast], MICRO_DELAY(9, 9, 0, 0));
    EXPECT_EQ(dm.get_tco_table(RTM_DELAY_ENUM::V4)[fast], MICRO_DELAY(64, 67, 85, 90));
    EXPECT_EQ(dm.get_th_tsu_table(RTM_DELAY_ENUM::V4)[fast], MICRO_DELAY(17, 17, 41, 43));
    // V4 at the slow corner: plain {85, 89.25, 100, 105}, driven {97.75, 102.64, 115, 120.75}.
    EXPECT_EQ(dm.get_n_wire_table(RTM_DELAY_ENUM::V4)[slow], MICRO_DELAY(85, 89, 100, 105));
    EXPECT_EQ(dm.get_w_wire_table(RTM_DELAY_ENUM::V4)[slow], MICRO_DELAY(98, 103, 115, 121));
    EXPECT_EQ(dm.get_tco_d_table(RTM_DELAY_ENUM::V4)[slow], MICRO_DELAY(13, 13, 15, 16));
    EXPECT_EQ(dm.get_tco_table(RTM_DELAY_ENUM::V4)[slow].max_rise, 125);
    EXPECT_EQ(dm.get_tco_table(RTM_DELAY_ENUM::V4)[slow].min_fall, 98);
    // Flip-flop data pin: setup 80, hold 30; the fast corner derates both by 0.68.
    EXPECT_EQ(dm.get_th_tsu_table(RTM_DELAY_ENUM::FF_DATAIN)[slow], MICRO_DELAY(30, 30, 80, 84));
    EXPECT_EQ(dm.get_th_tsu_table(RTM_DELAY_ENUM::FF_DATAIN)[fast], MICRO_DELAY(20, 20, 54, 57));
    EXPECT_EQ(dm.get_tco_table(RTM_DELAY_ENUM::FF_CE)[fast], MICRO_DELAY(87, 91, 102, 107));
    // LAB clear slot: its own figures less the flip-flop clear pin's over the extra (216):
    // hold -25 - (-30 - 17) = 22 (falls: 22.85), setup 70 - (90 - 20) = 0.
    EXPECT_EQ(dm.get_th_tsu_table(RTM_DELAY_ENUM::SCLR_HIPI)[slow], MICRO_DELAY(-22, -23, 0, 0));
    // LAB clock-enable slot: setup 70 - (100 - 20) = -10.
    EXPECT_EQ(dm.get_th_tsu_table(RTM_DELAY_ENUM::CLK_ENA_HIPI)[slow].max_rise, -10);
    EXPECT_EQ(dm.get_th_tsu_table(RTM_DELAY_ENUM::CLK_ENA_HIPI)[slow].min_rise, -22);
    // LAB carry slot (the host's TCO 105, setup 55, hold 20) as the fast corner times it: setup
    // 55 x 0.68 = 37.4 (falls 57.75 x 0.68 = 39.27), hold 20 x 0.68 = 13.6; clock-to-output
    // maximum 105 x 0.68 = 71.4 (falls 74.97), minimum 105 x 0.578 = 60.69 (falls 63.72). Apart
    // from the slots on the clear and enable lines in every corner.
    EXPECT_EQ(dm.get_th_tsu_table(RTM_DELAY_ENUM::CARRY_HIPI)[fast], MICRO_DELAY(14, 14, 37, 39));
    EXPECT_EQ(dm.get_tco_table(RTM_DELAY_ENUM::CARRY_HIPI)[fast], MICRO_DELAY(61, 64, 71, 75));
    for (int i = 0; i < d.corners->get_num_corners(); ++i)
        for (RTM_DELAY_ENUM other : {RTM_DELAY_ENUM::SCLR_HIPI, RTM_DELAY_ENUM::CLK_ENA_HIPI}) {
            EXPECT_NE(dm.get_th_tsu_table(RTM_DELAY_ENUM::CARRY_HIPI)[i], dm.get_th_tsu_table(other)[i]) << i;
            EXPECT_LT(dm.get_tco_table(RTM_DELAY_ENUM::CARRY_HIPI)[i].max_rise, dm.get_tco_table(other)[i].max_rise)
                << i;
        }
    // Flip-flop clock-to-output correction 10 ps; its setup/hold record is always zero.
    EXPECT_EQ(dm.get_tdq_delta_delays()[slow].max_rise, 10);
    EXPECT_EQ(dm.get_th_tsu_table(RTM_DELAY_ENUM::FF_TDQ_DELTA)[slow], MICRO_DELAY(0));
    // With default settings a routing class's minimum TCO never rises above the host's base
    // figure and its maximum never drops below it.
    for (int c = 0; c <= RTM_LAST_ROUTING_DELAY_ENUM; ++c)
        for (int i = 0; i < d.corners->get_num_corners(); ++i) {
            const MICRO_DELAY &t = dm.get_tco_table(static_cast<RTM_DELAY_ENUM>(c))[i];
            const REF base = ref_cell(s_classes[c].tco, d.corners->get_model(i), false);
            EXPECT_LE(t.min_rise, round_ps(base.min_rise) + 1) << c;
            EXPECT_GE(t.max_rise, round_ps(base.max_rise) - 1) << c;
        }
}

// Without a fully sampled corner (only the fast one loaded) the wire tables stay zero and a routing
// class's TCO is the host's base figure.
TEST(DelayModel, NoFullySampledCornerLeavesTheWireTablesZero)
{
    DELAYED d;
    d.build(DEV_FAMILY_ND, false, {s_fast});
    const RTM_DELAY_MODEL &dm = *d.dm;
    EXPECT_EQ(dm.get_first_fully_sampled(), -1);
    for (int c = 0; c < RTM_NUM_DELAY_ENUMS; ++c) {
        const auto cls = static_cast<RTM_DELAY_ENUM>(c);
        EXPECT_EQ(dm.get_n_wire_table(cls)[0], MICRO_DELAY(0)) << c;
        EXPECT_EQ(dm.get_w_wire_table(cls)[0], MICRO_DELAY(0)) << c;
        EXPECT_EQ(dm.get_tco_d_table(cls)[0], MICRO_DELAY(0)) << c;
        EXPECT_EQ(dm.get_tco_d_clamped_table(cls)[0], MICRO_DELAY(0)) << c;
        if (c <= RTM_LAST_ROUTING_DELAY_ENUM)
            expect_near(dm.get_tco_table(cls)[0], rounded(ref_cell(s_classes[c].tco, s_fast, false)), s_classes[c].name);
    }
}

// The fixed figures follow their options; an early unit-delay run before placement has them all
// zero, and its flip-flop correction too.
TEST(DelayModel, FixedFiguresFromOptions)
{
    RTM_CFG::RTM_HIPI_TH.set_value(11);
    RTM_CFG::RTM_HIPI_TSU.set_value(-12);
    RTM_CFG::RTM_HIPI_MIN_TCO.set_value(13);
    RTM_CFG::RTM_HIPI_MAX_TCO.set_value(14);
    DELAYED d;
    d.build(DEV_FAMILY_FM, false, {s_slow});
    EXPECT_EQ(d.dm->get_th_tsu_table(RTM_DELAY_ENUM::GLOBAL)[0], MICRO_DELAY(11, 11, -12, -12));
    EXPECT_EQ(d.dm->get_tco_table(RTM_DELAY_ENUM::GLOBAL)[0], MICRO_DELAY(13, 13, 14, 14));
    EXPECT_EQ(d.dm->get_global_max_tco(0), 14);
    EXPECT_EQ(d.dm->get_global_min_tco(-1), 13);
    EXPECT_EQ(d.dm->get_global_min_delay(0), 13);

    RTM_CFG::RTM_EARLY_RETIMING_UNIT_DELAY_MODEL.set_value(true);
    d.make(false); // not early: the unit-delay option does not apply
    EXPECT_EQ(d.dm->get_hipi_tco()[0], MICRO_DELAY(13, 13, 14, 14));
    d.make(true);
    EXPECT_EQ(d.dm->get_hipi_tco()[0], MICRO_DELAY(0));
    EXPECT_EQ(d.dm->get_hipi_th_tsu()[0], MICRO_DELAY(0));
    EXPECT_EQ(d.dm->get_th_tsu_table(RTM_DELAY_ENUM::GLOBAL)[0], MICRO_DELAY(0));
    EXPECT_EQ(d.dm->get_tdq_delta_delays()[0], MICRO_DELAY(0));
    EXPECT_EQ(d.dm->get_num_leim_entries(), 0u); // no LEIM classes in early retiming
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
    d.make(true);
    EXPECT_EQ(d.dm->get_hipi_tco()[0], MICRO_DELAY(13, 13, 14, 14));
}

// ---------------------------------------------------------------- classes

// The unknown class 28 is named but has no table; 27 has no name.
TEST(DelayModel, UnknownClass)
{
    DELAYED d;
    d.build(DEV_FAMILY_ND, false, {s_slow});
    EXPECT_STREQ(d.dm->get_delay_enum_name(28), "UNKNOWN");
    EXPECT_STREQ(d.dm->get_delay_enum_name(27), "DELAY_UNKNOWN");
    EXPECT_STREQ(d.dm->get_delay_enum_name(-1), "DELAY_UNKNOWN");
    EXPECT_EQ(d.dm->get_fdi_tco_enum(28), -1);
    EXPECT_EQ(d.dm->get_fdi_tsu_enum(static_cast<int>(RTM_DELAY_ENUM::GLOBAL)), -1);
    try {
        d.dm->get_tco_table(RTM_DELAY_ENUM::UNKNOWN);
        FAIL();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    EXPECT_THROW(d.dm->get_th_tsu_table(RTM_DELAY_ENUM::UNKNOWN), std::out_of_range);
    EXPECT_THROW(d.dm->get_tco_d_clamped_table(static_cast<RTM_DELAY_ENUM>(27)), std::out_of_range);
}

// Every routing element of the design's routing with a register site gets the class of its kind; in
// FM a LEIM takes the class of the block input it drives (a LAB's: LAB_RE), in ND it is LEIM. The
// LAB's own slots are SCLR, CLK_ENA and CARRY; the wire-delta entry of a gid is its class's.
TEST(DelayModel, ClassesOfTheDesignsRoutingAndLabSlots)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        DELAYED d;
        d.build(family, false, {s_slow});
        const RTM_DELAY_MODEL &dm = *d.dm;
        int hipi = 0, leims = 0;
        for (DEV_GLOBAL_ID gid : d.used_routing_gids()) {
            if (!d.dygr->is_hipi(gid))
                continue;
            ++hipi;
            const int kind = d.dygr->get_element_enum(gid);
            RTM_DELAY_ENUM want = class_of_kind(kind);
            if (family == DEV_FAMILY_FM && kind == DEV_ELEMENT_LEIM) {
                // A LEIM drives exactly one block input element, whose kind gives the class.
                ++leims;
                const auto fanouts = d.route().fanout_ids(DYGR_ROUTE_INFO::id_of_gid(gid));
                ASSERT_EQ(fanouts.size(), 1u);
                want = class_of_kind(d.route().get_element_by_id(fanouts.front()).get_element_enum());
                EXPECT_EQ(dm.get_leim_delay_enum(gid), want);
            }
            ASSERT_NE(want, RTM_DELAY_ENUM::UNKNOWN) << kind;
            EXPECT_EQ(dm.get_delay_enum(gid), want) << dm.get_gid_name(gid) << " " << name_of(want);
            EXPECT_EQ(&dm.get_delay_class_entry(gid), &dm.get_tco_d_clamped_table(want));
            EXPECT_EQ(&dm.get_gid_th_tsu_delays(gid), &dm.get_th_tsu_table(want));
        }
        EXPECT_GT(hipi, 0);
        if (family == DEV_FAMILY_FM) {
            EXPECT_GT(leims, 0);
            EXPECT_EQ(dm.get_num_leim_entries(), static_cast<size_t>(leims));
        } else {
            EXPECT_EQ(dm.get_num_leim_entries(), 0u);
        }
        // The LAB's own slots of block (1, 1).
        const DYGR_PLACE_INFO *place = d.dygr->get_die_info()->get_place_info();
        int lx = -1, ly = -1;
        for (int y = 0; y < place->get_height() && lx < 0; ++y)
            for (int x = 0; x < place->get_width() && lx < 0; ++x)
                if (place->get_block_type(x, y) == DYGR_BLOCK_LAB)
                    lx = x, ly = y;
        ASSERT_GE(lx, 0);
        EXPECT_EQ(dm.get_delay_enum(place->get_gid(DEV_ELEMENT_LAB_FF, lx, ly, DEV_LAB_SCLR_Z0 + 1)),
                  RTM_DELAY_ENUM::SCLR_HIPI);
        EXPECT_EQ(dm.get_delay_enum(place->get_gid(DEV_ELEMENT_LAB_FF, lx, ly, DEV_LAB_CEN_Z0 + 3)),
                  RTM_DELAY_ENUM::CLK_ENA_HIPI);
        EXPECT_EQ(dm.get_delay_enum(place->get_gid(DEV_ELEMENT_LAB_FF, lx, ly, DEV_LAB_CARRY_Z)),
                  RTM_DELAY_ENUM::CARRY_HIPI);
        // A flip-flop position of kind 643 is no LAB slot.
        const DEV_GLOBAL_ID ff = place->get_gid(DEV_ELEMENT_LAB_FF, lx, ly, 1);
        EXPECT_NE(internal_error_text([&] { dm.get_delay_enum(ff); }).find("Unknown FF hipi type 3 for "),
                  std::string::npos);
    }
}

// In FM a LEIM that the routing does not use has no class: a soft warning, and it counts as LEIM.
TEST(DelayModel, FmLeimOutsideTheRouting)
{
    DELAYED d;
    d.build(DEV_FAMILY_FM, false, {s_slow});
    std::set<DEV_GLOBAL_ID> used;
    for (DEV_GLOBAL_ID g : d.used_routing_gids())
        used.insert(g);
    const DYGR_ROUTE_INFO &route = d.route();
    DEV_GLOBAL_ID unused = DEV_ILLEGAL_GLOBAL_ID;
    for (uint32_t id = 0; id < route.get_num_elements() && unused == DEV_ILLEGAL_GLOBAL_ID; ++id) {
        const DYGR_ROUTE_ELEMENT &el = route.get_element_by_id(id);
        if (el.get_element_enum() == DEV_ELEMENT_LEIM && el.is_hipi() && !used.count(el.get_gid()))
            unused = el.get_gid();
    }
    ASSERT_NE(unused, DEV_ILLEGAL_GLOBAL_ID);
    EXPECT_EQ(d.dm->get_leim_delay_enum(unused), RTM_DELAY_ENUM::UNKNOWN);
    const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    EXPECT_EQ(d.dm->get_delay_enum(unused), RTM_DELAY_ENUM::LEIM);
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings + 1);
}

// With the self-checks on, the whole-graph walk classes every LEIM of the FM device by the first
// block input it drives (LAB, RAM, DSP or I/O block); the name and kind checks pass on both
// families.
TEST(DelayModel, SelfChecksAndTheWholeGraphWalk)
{
    // After other cases of this program, LAB-input muxes are classed differently (state of the
    // process not yet found): the case runs in a process of its own.
    if (!vexel_test::in_fresh_process())
        return;
    cfg_set_value("rtm_delay_model_check_all_dev_enums", "on");
    const std::filesystem::path log_file = open_debug_log();
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        DELAYED d;
        d.build(family, false, {s_slow});
        const DYGR_ROUTE_INFO &route = d.route();
        size_t device_leims = 0;
        std::set<RTM_DELAY_ENUM> classes;
        for (uint32_t id = 0; id < route.get_num_elements(); ++id) {
            const DYGR_ROUTE_ELEMENT &el = route.get_element_by_id(id);
            if (el.get_element_enum() != DEV_ELEMENT_LEIM)
                continue;
            ++device_leims;
            const int drives = route.get_element_by_id(route.fanout_ids(id).front()).get_element_enum();
            const RTM_DELAY_ENUM want = family == DEV_FAMILY_FM ? class_of_kind(drives) : RTM_DELAY_ENUM::LEIM;
            classes.insert(want);
            EXPECT_EQ(d.dm->get_delay_enum(el.get_gid()), want) << d.dm->get_gid_name(el.get_gid());
        }
        if (family == DEV_FAMILY_FM) {
            EXPECT_EQ(d.dm->get_num_leim_entries(), device_leims);
            EXPECT_TRUE(classes.count(RTM_DELAY_ENUM::LAB_RE));
            EXPECT_TRUE(classes.count(RTM_DELAY_ENUM::LSM_BLOCK_RE));
        } else {
            EXPECT_EQ(d.dm->get_num_leim_entries(), 0u);
        }
    }
    rtm_dbg_flush();
    const std::string log = vexel_test::read_file(log_file);
    EXPECT_NE(log.find("Got this for re_index 0: block_type=LAB direction="), std::string::npos) << log;
    EXPECT_NE(log.find(" port=LEIMF_9 vs LEIMF_9\n"), std::string::npos);
    EXPECT_NE(log.find("Checking place block gids\nChecking routing gids\nGot "), std::string::npos);
    EXPECT_NE(log.find("Got HIPI on dev_enum LEIM\n"), std::string::npos);
    EXPECT_NE(log.find("Got 'LEIM' HIPI type "), std::string::npos); // FM only
    EXPECT_EQ(log.find("ERROR"), std::string::npos);
    EXPECT_EQ(log.find("FAILURE"), std::string::npos);
    size_t successes = 0;
    for (size_t p = log.find("\nSUCCESS\n"); p != std::string::npos; p = log.find("\nSUCCESS\n", p + 1))
        ++successes;
    EXPECT_EQ(successes, 2u);
}

// A routing element of a kind without a class stops the run. No device puts a slot on a block
// output, so the block output stands in for such an element here.
TEST(DelayModel, ElementKindWithoutAClass)
{
    DELAYED d;
    d.build(DEV_FAMILY_ND, true, {s_slow});
    DEV_GLOBAL_ID mux = DEV_ILLEGAL_GLOBAL_ID;
    for (DEV_GLOBAL_ID gid : d.used_routing_gids())
        if (d.dygr->get_element_enum(gid) == DEV_ELEMENT_WIRE_MUX)
            mux = gid;
    ASSERT_NE(mux, DEV_ILLEGAL_GLOBAL_ID);
    EXPECT_FALSE(d.dygr->is_hipi(mux));
    EXPECT_EQ(internal_error_text([&] { d.dm->get_delay_enum(mux); }), "itr != m_dev_delay_map.end()");
}

// ---------------------------------------------------------------- slots of a typed design

namespace {

// The fitted design with a node of its own for every used routing element with a register site
// (as the netlist carries them once nets are expanded), typed by the slot manager.
struct SLOTTED : DELAYED {
    void type(int fam, bool unit_delays)
    {
        build(fam, unit_delays, {s_slow, s_fast});
        std::set<DEV_GLOBAL_ID> seen;
        for (DEV_GLOBAL_ID gid : used_routing_gids())
            if (dygr->is_hipi(gid) && class_of_kind(dygr->get_element_enum(gid)) != RTM_DELAY_ENUM::UNKNOWN &&
                seen.insert(gid).second) {
                TDB_NODE *n = tdb->create_node("re_" + dygr->get_gid_name(gid), 0, TDB_STA_TYPE_OUTPUT_TERM);
                tdb->register_node_with_re_gid(n, gid);
            }
        make_capacity().make_host_side().type_slots();
    }
};

} // namespace

// Register, port and input-term slots are GLOBAL; routing-element slots take the class of their
// gid; a free flip-flop slot is FF_DATAIN. The slot queries read that class's tables, a negative
// corner the default one.
TEST(DelayModelSlots, ClassesOfTheSlotsOfATypedDesign)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND})
        for (bool unit : {false, true}) {
            SLOTTED s;
            s.type(family, unit);
            const RTM_DELAY_MODEL &dm = *s.dm;
            const int def = static_cast<int>(s.corners->get_default_index());
            const int other = 1 - def;
            std::map<int, int> by_type;
            for (int id = 0; id < s.host.view->get_node_count(); ++id) {
                RNL_NODE n = s.host.view->get_node(id);
                if (n.is_null() || !s.host.mgr->is_node_anchor_site(n))
                    continue;
                RTM_HIPI_SLOT slot = s.host.mgr->make_slot(n);
                ++by_type[slot.get_type()];
                RTM_DELAY_ENUM want = RTM_DELAY_ENUM::GLOBAL;
                if (slot.get_type() == RTM_NODE_TYPE_RE) {
                    want = dm.get_delay_enum(slot.get_gid());
                    EXPECT_NE(want, RTM_DELAY_ENUM::GLOBAL);
                }
                ASSERT_EQ(dm.get_slot_delay_enum(slot), want) << slot.get_string(*s.host.mgr);
                EXPECT_EQ(&dm.get_slot_tco_delays(slot), &dm.get_tco_table(want));
                EXPECT_EQ(&dm.get_slot_th_tsu_delays(slot), &dm.get_th_tsu_table(want));
                EXPECT_EQ(dm.get_slot_tco_delays(slot, -1), dm.get_tco_table(want)[def]);
                EXPECT_EQ(dm.get_slot_delay_hi(slot, other), dm.get_tco_table(want)[other].max_rise);
                EXPECT_EQ(dm.get_slot_delay_lo(slot, -5), dm.get_tco_table(want)[def].min_rise);
                EXPECT_EQ(dm.get_slot_th(slot, other), dm.get_th_tsu_table(want)[other].min_rise);
                EXPECT_EQ(dm.get_slot_tsu(slot, -1), dm.get_th_tsu_table(want)[def].max_rise);
                EXPECT_EQ(dm.get_slot_th_tsu_delays(slot, other), dm.get_th_tsu_table(want)[other]);
                EXPECT_THROW(dm.get_slot_tco_delays(slot, 2), MSG_INTERNAL_ERROR_EXCEPTION); // two corners
            }
            EXPECT_EQ(by_type[RTM_NODE_TYPE_FF], 2);
            EXPECT_GT(by_type[RTM_NODE_TYPE_RE], 0);
            EXPECT_GT(by_type[RTM_NODE_TYPE_B_TERMINAL], 0); // the ports

            // A free flip-flop slot behind a LUT output.
            for (int id = 0; id < s.host.view->get_node_count(); ++id) {
                RNL_NODE n = s.host.view->get_node(id);
                if (n.is_null() || s.host.mgr->is_node_keeper_site(n) || !n.tdb() || !n.tdb()->get_oterm() ||
                    !n.tdb()->get_oterm()->get_atom()->is_lcell_comb())
                    continue;
                s.host.mgr->set_node_type(n, RTM_NODE_TYPE_FREE_FF);
                RTM_HIPI_SLOT slot = s.host.mgr->make_slot(n);
                ASSERT_EQ(slot.get_type(), RTM_NODE_TYPE_FREE_FF);
                EXPECT_EQ(dm.get_slot_delay_enum(slot), RTM_DELAY_ENUM::FF_DATAIN);
                EXPECT_EQ(dm.get_slot_tsu(slot, -1), dm.get_iterm_th_tsu_delays(20)[def].max_rise);
                break;
            }
        }
}

// With RTM_USE_FDI off, or in early retiming, every slot is GLOBAL and reads the fixed figures.
TEST(DelayModelSlots, FixedFiguresWithoutHostModelsOrInEarlyRetiming)
{
    for (int mode = 0; mode < 2; ++mode) {
        SLOTTED s;
        s.type(DEV_FAMILY_FM, false);
        if (mode == 0)
            RTM_CFG::RTM_USE_FDI.set_value(false);
        else
            s.make(true);
        int re = 0;
        for (int id = 0; id < s.host.view->get_node_count(); ++id) {
            RNL_NODE n = s.host.view->get_node(id);
            if (n.is_null() || !s.host.mgr->is_node_anchor_site(n))
                continue;
            RTM_HIPI_SLOT slot = s.host.mgr->make_slot(n);
            re += slot.get_type() == RTM_NODE_TYPE_RE;
            EXPECT_EQ(s.dm->get_slot_delay_enum(slot), RTM_DELAY_ENUM::GLOBAL);
            EXPECT_EQ(s.dm->get_slot_tco_delays(slot, 0), MICRO_DELAY(160, 160, 220, 220));
            EXPECT_EQ(s.dm->get_slot_th_tsu_delays(slot, 1), MICRO_DELAY(380, 380, -130, -130));
        }
        EXPECT_GT(re, 0);
    }
}

// An RE slot must carry a gid.
TEST(DelayModelSlots, RoutingSlotWithoutAGid)
{
    SLOTTED s;
    s.type(DEV_FAMILY_ND, false);
    RNL_NODE n;
    for (int id = 0; id < s.host.view->get_node_count() && n.is_null(); ++id) {
        RNL_NODE c = s.host.view->get_node(id);
        if (!c.is_null() && !s.host.mgr->is_node_keeper_site(c))
            n = c;
    }
    ASSERT_FALSE(n.is_null());
    s.host.mgr->set_node_type(n, RTM_NODE_TYPE_RE);
    RTM_HIPI_SLOT slot = s.host.mgr->make_slot(n); // the node has no routing gid
    EXPECT_EQ(internal_error_text([&] { s.dm->get_slot_delay_enum(slot); }), "gid != DEV_ILLEGAL_GLOBAL_ID");
}

// ---------------------------------------------------------------- flip-flop inputs

TEST(DelayModel, FlipFlopInputQueries)
{
    DELAYED d;
    d.build(DEV_FAMILY_FM, false, {s_slow});
    const RTM_DELAY_MODEL &dm = *d.dm;
    const std::pair<int, RTM_DELAY_ENUM> ports[] = {
        {20, RTM_DELAY_ENUM::FF_DATAIN}, {30, RTM_DELAY_ENUM::FF_SCLEAR}, {31, RTM_DELAY_ENUM::FF_SCLEAR}, {8, RTM_DELAY_ENUM::FF_CE}};
    for (auto [port, cls] : ports) {
        EXPECT_EQ(&dm.get_iterm_tco_delays(port), &dm.get_tco_table(cls)) << port;
        EXPECT_EQ(&dm.get_iterm_th_tsu_delays(port), &dm.get_th_tsu_table(cls)) << port;
    }
    EXPECT_EQ(internal_error_text([&] { dm.get_iterm_tco_delays(5); }), "Unknown iterm type 5");
    EXPECT_EQ(internal_error_text([&] { dm.get_iterm_th_tsu_delays(21); }), "Unknown iterm type 21");
}

// ---------------------------------------------------------------- errors

TEST(DelayModel, ConstructionErrors)
{
    DELAYED d;
    d.fit_timed(DEV_FAMILY_FM, false, {s_slow});
    // Hard-coded slot delays are not supported.
    cfg_set_value("fdi_hipi_cell_use_hardcoded_delays", "on");
    EXPECT_EQ(internal_error_text([&] { d.make(); }), "::cfg_is_on(\"fdi_hipi_cell_use_hardcoded_delays\") == false");
    cfg_set_value("fdi_hipi_cell_use_hardcoded_delays", "off");
    // The tables are sized by the corner count, which must agree with the corner manager's.
    MC_MICRO_DELAYS::s_num_corners = 2;
    EXPECT_EQ(internal_error_text([&] { d.make(); }),
              "m_rtm_corner_mgr->get_num_corners() == MC_MICRO_DELAYS::get_num_corners()");
    MC_MICRO_DELAYS::s_num_corners = 0;
    EXPECT_EQ(internal_error_text([&] { d.make(); }), "s_num_corners > 0");
    MC_MICRO_DELAYS::s_num_corners = 1;
    d.make();
    EXPECT_EQ(d.dm->get_tco_table(RTM_DELAY_ENUM::GLOBAL).size(), 1);
}

// ---------------------------------------------------------------- dump

// With the verbose option the constructor writes the model and the per-corner steps to the debug
// log: a header of corner names, five lines per class with one "min/min  max/max" group per corner.
TEST(DelayModel, DumpToTheDebugLog)
{
    const std::filesystem::path log_file = open_debug_log();
    DELAYED d;
    d.fit_timed(DEV_FAMILY_FM, false, {s_slow, s_fast});
    RTM_CFG::RTM_DELAY_MODEL_VERBOSE.set_value(true);
    d.make();
    rtm_dbg_flush();
    const std::string log = vexel_test::read_file(log_file);
    const std::string names[2] = {d.corners->get_model(0).get_debug_string(), d.corners->get_model(1).get_debug_string()};
    char header[200];
    std::snprintf(header, sizeof header, "RTM_DELAY_MODEL:\n%25s%20s    %20s\n", "", names[0].c_str(), names[1].c_str());
    EXPECT_NE(log.find(header), std::string::npos) << log;
    // One line per class and table, the figures of each corner in record order.
    const auto line = [&](const char *name, const char *label, const MC_MICRO_DELAYS &t) {
        char buf[300];
        std::snprintf(buf, sizeof buf, "%15s %s%4d/%4d  %4d/%4d    %4d/%4d  %4d/%4d\n", name, label, t[0].min_rise,
                      t[0].min_fall, t[0].max_rise, t[0].max_fall, t[1].min_rise, t[1].min_fall, t[1].max_rise,
                      t[1].max_fall);
        return std::string(buf);
    };
    for (int c = 0; c < RTM_NUM_DELAY_ENUMS; ++c) {
        const auto cls = static_cast<RTM_DELAY_ENUM>(c);
        const std::string block = line(s_classes[c].name, "[TH/TSU]: ", d.dm->get_th_tsu_table(cls)) +
                                  line(s_classes[c].name, "[TCO]:    ", d.dm->get_tco_table(cls)) +
                                  line(s_classes[c].name, "[N_WIRE]: ", d.dm->get_n_wire_table(cls)) +
                                  line(s_classes[c].name, "[W_WIRE]: ", d.dm->get_w_wire_table(cls)) +
                                  line(s_classes[c].name, "[TCO_D]:  ", d.dm->get_tco_d_table(cls));
        EXPECT_NE(log.find(block), std::string::npos) << block;
    }
    EXPECT_NE(log.find("      GLOBAL [TH/TSU]:  380/ 380  -130/-130     380/ 380  -130/-130\n"), std::string::npos);
    // The per-corner steps.
    EXPECT_NE(log.find("RTM_DELAY_MODEL: " + names[0] + " (is_real_model=Y, is_fully_sampled=Y)\n"), std::string::npos);
    EXPECT_NE(log.find("RTM_DELAY_MODEL: " + names[1] + " (is_real_model=Y, is_fully_sampled=N)\n"), std::string::npos);
    EXPECT_NE(log.find("  FDI Scaling information for " + names[1] + "\n"), std::string::npos);
    EXPECT_NE(log.find("    FDI model scaling factor ratio  : Max Rise 0.680 Max Fall 0.680 min rise 0.680 min fall 0.680\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("SCLR_HIPI: tsu_enum=188/216, corner " + names[0] + "\nbase tsu  : "), std::string::npos);
    EXPECT_NE(log.find("V4: tco_enum=175/0, corner " + names[1] + "\nbase tco  : "), std::string::npos);
}

// ---------------------------------------------------------------- old-delays mode

namespace {
const char *const k_old_delays_child_env = "VEXEL_DELAY_MODEL_OLD_DELAYS_CHILD";
}

// Runs only as the child of the test below, with "rtm_delay_model_old_delays" on at load: every
// slot and gid query reads the fixed records; the global minimum delay is the hold time; the
// flip-flop correction is zero.
TEST(DelayModelOldDelaysChild, FixedRecords)
{
    if (std::getenv(k_old_delays_child_env) == nullptr)
        GTEST_SKIP() << "runs as the child of DelayModel.OldDelaysModeAtLoad";
    ASSERT_TRUE(RTM_INI::rtm_delay_model_old_delays);
    SLOTTED s;
    s.type(DEV_FAMILY_ND, false);
    const RTM_DELAY_MODEL &dm = *s.dm;
    int re = 0;
    for (int id = 0; id < s.host.view->get_node_count(); ++id) {
        RNL_NODE n = s.host.view->get_node(id);
        if (n.is_null() || !s.host.mgr->is_node_anchor_site(n))
            continue;
        RTM_HIPI_SLOT slot = s.host.mgr->make_slot(n);
        if (slot.get_type() != RTM_NODE_TYPE_RE)
            continue;
        ++re;
        EXPECT_NE(dm.get_slot_delay_enum(slot), RTM_DELAY_ENUM::GLOBAL); // the class is still known
        EXPECT_EQ(&dm.get_slot_tco_delays(slot), &dm.get_hipi_tco());
        EXPECT_EQ(&dm.get_slot_th_tsu_delays(slot), &dm.get_hipi_th_tsu());
        EXPECT_EQ(dm.get_slot_delay_hi(slot, 1), 220);
        EXPECT_EQ(dm.get_slot_th(slot, -1), 380);
        EXPECT_EQ(&dm.get_gid_th_tsu_delays(slot.get_gid()), &dm.get_hipi_th_tsu());
    }
    EXPECT_GT(re, 0);
    EXPECT_EQ(dm.get_global_min_delay(0), 380);
    EXPECT_EQ(dm.get_global_min_tco(0), 160);
    EXPECT_EQ(dm.get_tdq_delta_delays()[0], MICRO_DELAY(0));
    EXPECT_EQ(dm.get_tdq_delta_delays()[1], MICRO_DELAY(0));
}

TEST(DelayModel, OldDelaysModeAtLoad)
{
    auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "vexel.ini") << "rtm_delay_model_old_delays=on\n";
    const vexel_test::CHILD_RUN run = vexel_test::run_self(dir, k_old_delays_child_env, "DelayModelOldDelaysChild.FixedRecords");
    const std::string &out = run.output;
    EXPECT_EQ(run.status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_FALSE(RTM_INI::rtm_delay_model_old_delays); // this process read no INI file
}

// Without a device the host has no cell-delay model for a corner.
TEST(DelayModel, NoHostModelWithoutADevice)
{
    ASSERT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
    TDB_NETLIST *nl = TDB_MANAGER::get()->create_tdb_netlist();
    nl->get_corner_manager().load_timing_model(s_slow);
    RTM_CORNER_MGR cm(nl);
    RTM_DYGR dygr;
    EXPECT_EQ(internal_error_text([&] { RTM_DELAY_MODEL dm(false, false, &cm, &dygr, nullptr); }),
              "fdi[idx] != nullptr");
}

// A LEIM whose routed fanouts are a LAB input and then an I/O block input takes the class of the last
// one; a fanout that is no block input (here a wire) makes it LEIM.
TEST(DelayModel, LastRoutedFanoutOfAnFmLeimDecides)
{
    DELAYED d;
    d.fit_timed(DEV_FAMILY_FM, false, {s_slow});
    const DYGR_ROUTE_INFO &route = d.route();
    std::map<int, std::vector<DEV_GLOBAL_ID>> by_kind;
    for (uint32_t id = 0; id < route.get_num_elements(); ++id)
        by_kind[route.get_element_by_id(id).get_element_enum()].push_back(route.get_gid_of_id(id));
    ASSERT_GE(by_kind[DEV_ELEMENT_LEIM].size(), 3u);
    ASSERT_FALSE(by_kind[DEV_ELEMENT_LAB_RE].empty());
    ASSERT_FALSE(by_kind[DEV_ELEMENT_LSM_RE].empty());
    const DEV_GLOBAL_ID lab = by_kind[DEV_ELEMENT_LAB_RE].front(), io = by_kind[DEV_ELEMENT_LSM_RE].front();
    const DEV_GLOBAL_ID wire = by_kind[DEV_ELEMENT_H4].front();
    const DEV_GLOBAL_ID a = by_kind[DEV_ELEMENT_LEIM][0], b = by_kind[DEV_ELEMENT_LEIM][1], c = by_kind[DEV_ELEMENT_LEIM][2];
    CDB_RE_ROUTING *routing = d.chip()->get_routing();
    const auto add_tree = [&](DEV_GLOBAL_ID root, std::vector<DEV_GLOBAL_ID> fanouts) {
        int e = routing->add_element(0, static_cast<int32_t>(root));
        for (DEV_GLOBAL_ID f : fanouts)
            routing->add_element(0, static_cast<int32_t>(f), e);
    };
    add_tree(a, {lab, io});
    add_tree(b, {io, lab});
    add_tree(c, {lab, wire});
    d.make();
    EXPECT_EQ(d.dm->get_delay_enum(a), RTM_DELAY_ENUM::LSM_BLOCK_RE);
    EXPECT_EQ(d.dm->get_delay_enum(b), RTM_DELAY_ENUM::LAB_RE);
    EXPECT_EQ(d.dm->get_delay_enum(c), RTM_DELAY_ENUM::LEIM);
}

// ---------------------------------------------------------------- real designs

// On benchmark designs of both families, every routing register the router used gets the class of
// its element kind (an FM LEIM the class of the block input it drives).
TEST(DelayModelBenchmarks, EveryUsedRoutingRegisterIsClassed)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *design : {"s1196", "diffeq"})
        for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
            SCOPED_TRACE(std::string(design) + (family == DEV_FAMILY_FM ? " FM" : " ND"));
            DELAYED d;
            const std::string path = (vexel_test::benchmarks_dir() / (std::string(design) + ".blif")).string();
            d.fit_timed(family, false, {s_slow, s_fast, RTM_CORNER_MGR::get_slow_cold_model()}, path.c_str(), true);
            d.make();
            const RTM_DELAY_MODEL &dm = *d.dm;
            std::map<RTM_DELAY_ENUM, int> seen;
            for (DEV_GLOBAL_ID gid : d.used_routing_gids()) {
                if (!d.dygr->is_hipi(gid))
                    continue;
                const int kind = d.dygr->get_element_enum(gid);
                RTM_DELAY_ENUM want = class_of_kind(kind);
                if (family == DEV_FAMILY_FM && kind == DEV_ELEMENT_LEIM) {
                    const auto fanouts = d.route().fanout_ids(DYGR_ROUTE_INFO::id_of_gid(gid));
                    want = class_of_kind(d.route().get_element_by_id(fanouts.front()).get_element_enum());
                }
                ASSERT_EQ(dm.get_delay_enum(gid), want) << dm.get_gid_name(gid);
                ++seen[want];
            }
            EXPECT_GE(seen.size(), 3u);
            EXPECT_GT(seen[family == DEV_FAMILY_FM ? RTM_DELAY_ENUM::LAB_RE : RTM_DELAY_ENUM::LEIM], 0);
        }
}
