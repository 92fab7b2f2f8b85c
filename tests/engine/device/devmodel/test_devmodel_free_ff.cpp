// Free flip-flop sites behind LUT outputs on hand-placed atoms of synthetic FM and ND devices.
#include <gtest/gtest.h>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/msg/msg_internal_error.h"
#include "config/rtm_cfg.h"
#include "device/rtm_free_ff_map.h"
#include "tests/support/case_guard.h"
#include "tests/support/test_support.h"

namespace {

// One LAB of a fresh device, with a LUT at z 12 (the first position of the third ALM).
struct LAB_FIXTURE {
    CDB_ATOM_NETLIST atoms{"d"};
    const DYGR_PLACE_INFO *place = nullptr;
    // Negative x means that no LAB has been found yet; the search in the constructor uses it as
    // its stop condition.
    int x = -1, y = -1;
    CDB_ATOM_NODE *lut = nullptr;
    CDB_ATOM_OTERM *out = nullptr;

    // The order matters: the device is created first, since the place info comes from it, then a
    // LAB is searched for, and only then can the LUT be placed. Each fixture makes a new current
    // device, so an older fixture should not be queried once a newer one exists.
    explicit LAB_FIXTURE(int family, bool option = true)
    {
        DEV_DEVICE_SHAPE shape;
        shape.family = family;
        DMGR_UTILITY::create_current_device(shape);
        place = DMGR_UTILITY::get_current_device()->get_die_info()->get_place_info();
        // Scans row by row and takes the first position that has an LCELL site at z 12. Setting x
        // ends both loops at once.
        for (int yy = 0; yy < place->get_height() && x < 0; ++yy)
            for (int xx = 0; xx < place->get_width() && x < 0; ++xx)
                if (place->get_gid(DEV_ELEMENT_LCELL, xx, yy, 12) != DEV_ILLEGAL_GLOBAL_ID)
                    x = xx, y = yy;
        lut = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "lut");
        out = lut->create_oterm(DB_OPORT_COMB_OUT);
        lut->set_location(DEV_ELEMENT_LCELL, static_cast<int32_t>(place->get_gid(DEV_ELEMENT_LCELL, x, y, 12)));
        // The option is shared by the whole process, so each fixture sets it explicitly rather
        // than inheriting the value left by the one before.
        RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER.set_value(option);
    }
    DEV_GLOBAL_ID ff(int z) const { return place->get_gid(DEV_ELEMENT_LAB_FF, x, y, z); }
    // Places a register in the fixture's own LAB with an output but no inputs; a test adds just
    // the input port its case depends on.
    CDB_ATOM_NODE *add_ff(const std::string &name, int z)
    {
        CDB_ATOM_NODE *f = atoms.create_atom(CDB_ATOM_TYPE::FF, name);
        f->create_oterm(DB_OPORT_REG_OUT);
        f->set_location(DEV_ELEMENT_LAB_FF, static_cast<int32_t>(ff(z)));
        return f;
    }
    // The mapping goes into the shared A2C instance, keyed by the output. A second call for the
    // same output adds to the first, which the case with two mappings relies on.
    void map(CDB_ATOM_OTERM *t, const char *m) { A2C_INTERFACE::get_or_create_instance()->set_atom_mapping(t, ZSYM(m), false); }
    // Builds a new map on every call, so the answer reflects all atoms, mappings and placements
    // made up to that point.
    DEV_GLOBAL_ID site()
    {
        RTM_FREE_FF_MAP map(&atoms, DMGR_UTILITY::get_current_device()->get_die_info());
        return map.get_free_ff_location(out);
    }
};

} // namespace

TEST(DevmodelFreeFf, OptionOffLeavesTheMapEmpty)
{
    const vexel_test::CASE_GUARD case_guard;
    LAB_FIXTURE f(DEV_FAMILY_FM, false);
    // With the option on, this mapping would yield site 16, so the empty map is due to the option
    // alone.
    f.map(f.out, "b1leout[0]");
    RTM_FREE_FF_MAP map(&f.atoms, DMGR_UTILITY::get_current_device()->get_die_info());
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.get_free_ff_location(f.out), DEV_ILLEGAL_GLOBAL_ID);
}

TEST(DevmodelFreeFf, FmOffsetsFromTheOutputMapping)
{
    const vexel_test::CASE_GUARD case_guard;
    // Expected positions for a LUT at z 12: the b0 outputs give offsets 1 and 2, the b1 outputs 4
    // and 5. A z of -1 stands for no site.
    struct CASE {
        const char *mapping;
        int z;
    } cases[] = {{"b0leout[0]", 13}, {"b0leout[1]", 14}, {"b1leout[0]", 16}, {"b1leout[1]", 17}, {"other", -1}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.mapping);
        // A new fixture per case gives each output exactly one mapping; two on one output would
        // cancel the site.
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, c.mapping);
        EXPECT_EQ(f.site(), c.z < 0 ? DEV_ILLEGAL_GLOBAL_ID : f.ff(c.z));
    }
    LAB_FIXTURE none(DEV_FAMILY_FM);
    EXPECT_EQ(none.site(), DEV_ILLEGAL_GLOBAL_ID); // no mapping at all
}

TEST(DevmodelFreeFf, FmExclusions)
{
    const vexel_test::CASE_GUARD case_guard;
    { // two leout mappings
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, "b1leout[0]");
        // Each mapping alone would give a site, 16 or 13; together they leave the choice open and
        // none is offered.
        f.map(f.out, "b0leout[0]");
        EXPECT_EQ(f.site(), DEV_ILLEGAL_GLOBAL_ID);
    }
    { // the output already feeds a register in its own ALM
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, "b1leout[0]");
        // The register sits at 13, not at the candidate 16, so it is the connection that rules the
        // site out and not an occupied position.
        CDB_ATOM_NODE *r = f.add_ff("r", 13);
        f.out->insert_fanout(r->create_iterm(DB_IPORT_D));
        EXPECT_EQ(f.site(), DEV_ILLEGAL_GLOBAL_ID);
    }
    { // a fanout in another ALM does not matter
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, "b1leout[0]");
        // An ALM spans six positions, the third starting at 12, so z 1 belongs to the first ALM.
        CDB_ATOM_NODE *r = f.add_ff("r", 1);
        f.out->insert_fanout(r->create_iterm(DB_IPORT_D));
        EXPECT_EQ(f.site(), f.ff(16));
    }
    { // the same logic module position in another LAB is not its own module
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, "b1leout[0]");
        // Looks for a register site at z 13 in any other LAB. The position equals that of the
        // rejected case above, so only the LAB differs.
        DEV_GLOBAL_ID other = DEV_ILLEGAL_GLOBAL_ID;
        for (int yy = 0; yy < f.place->get_height() && other == DEV_ILLEGAL_GLOBAL_ID; ++yy)
            for (int xx = 0; xx < f.place->get_width() && other == DEV_ILLEGAL_GLOBAL_ID; ++xx)
                if (xx != f.x || yy != f.y)
                    other = f.place->get_gid(DEV_ELEMENT_LAB_FF, xx, yy, 13);
        ASSERT_NE(other, DEV_ILLEGAL_GLOBAL_ID);
        // Created by hand because add_ff places registers in the fixture's own LAB only.
        CDB_ATOM_NODE *r = f.atoms.create_atom(CDB_ATOM_TYPE::FF, "far");
        r->set_location(DEV_ELEMENT_LAB_FF, static_cast<int32_t>(other));
        f.out->insert_fanout(r->create_iterm(DB_IPORT_D));
        EXPECT_EQ(f.site(), f.ff(16));
    }
    { // paired site 17 holds a register with a clock enable
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, "b1leout[0]");
        // The port merely has to exist; it is left unconnected. Compare the next case, where a
        // pair with only a data input does no harm.
        f.add_ff("pair", 17)->create_iterm(DB_IPORT_ENA);
        EXPECT_EQ(f.site(), DEV_ILLEGAL_GLOBAL_ID);
    }
    { // paired register without synchronous controls leaves the site free
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, "b1leout[0]");
        f.add_ff("pair", 17)->create_iterm(DB_IPORT_D);
        EXPECT_EQ(f.site(), f.ff(16));
    }
    { // the site itself is taken
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, "b1leout[0]");
        // This register has no input ports at all, so occupying the site is enough to lose it.
        f.add_ff("taken", 16);
        EXPECT_EQ(f.site(), DEV_ILLEGAL_GLOBAL_ID);
    }
    { // LUT with atom bit 55
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.map(f.out, "b1leout[0]");
        f.lut->set_bit(CDB_ATOM_BIT_55, true);
        EXPECT_EQ(f.site(), DEV_ILLEGAL_GLOBAL_ID);
    }
    { // an unplaced LUT is an internal error
        LAB_FIXTURE f(DEV_FAMILY_FM);
        f.lut->clear_location();
        EXPECT_THROW(f.site(), MSG_INTERNAL_ERROR_EXCEPTION);
    }
}

TEST(DevmodelFreeFf, NdNarrowLutTakesTheNextSite)
{
    const vexel_test::CASE_GUARD case_guard;
    LAB_FIXTURE f(DEV_FAMILY_ND);
    EXPECT_EQ(f.site(), f.ff(14)); // port type 9: position + 2; its pair is 13
    LAB_FIXTURE g(DEV_FAMILY_ND);
    // A synchronous clear on the paired register blocks site 14, just as the clock enable blocks
    // the site on FM. No output mapping is set for either ND fixture.
    g.add_ff("pair", 13)->create_iterm(DB_IPORT_SCLR);
    EXPECT_EQ(g.site(), DEV_ILLEGAL_GLOBAL_ID);
}

TEST(DevmodelFreeFf, NdSixLutHasNoSiteByDefault)
{
    const vexel_test::CASE_GUARD case_guard;
    LAB_FIXTURE f(DEV_FAMILY_ND);
    A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(f.lut, ZSYM("LUT_MODE"), ZSYM("LUT6"));
    EXPECT_EQ(f.site(), DEV_ILLEGAL_GLOBAL_ID);
    LAB_FIXTURE g(DEV_FAMILY_ND);
    // This LUT carries no LUT_MODE; an input of port type 18 tied to VCC is enough on its own to
    // lose the site.
    g.lut->create_iterm(18)->tie(CDB_TIE_VCC);
    EXPECT_EQ(g.site(), DEV_ILLEGAL_GLOBAL_ID);
}

TEST(DevmodelFreeFf, NdOverrideSixLutDropsTheLutMode)
{
    if (!vexel_test::in_fresh_process()) // read once per process
        return;
    const vexel_test::CASE_GUARD case_guard;
    // Set before the first map is built in this process, since a later change would not be picked
    // up.
    cfg_set_value("rtm_override_6lut", "on");
    LAB_FIXTURE f(DEV_FAMILY_ND);
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    a2c->set_atom_metadata(f.lut, ZSYM("LUT_MODE"), ZSYM("LUT6"));
    // The site is the one a narrow LUT gets, 12 + 2 = 14. The lookup also removes the LUT_MODE
    // entry, so the check for an empty value has to follow this call.
    EXPECT_EQ(f.site(), f.ff(14));
    EXPECT_TRUE(a2c->get_atom_metadata(f.lut, ZSYM("LUT_MODE")).empty());
}

TEST(DevmodelFreeFf, NdFreeffSixLutUsesTheBottomOutput)
{
    if (!vexel_test::in_fresh_process()) // read once per process
        return;
    const vexel_test::CASE_GUARD case_guard;
    cfg_set_value("rtm_freeff_6lut", "on");
    LAB_FIXTURE f(DEV_FAMILY_ND);
    A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(f.lut, ZSYM("LUT_MODE"), ZSYM("LUT6"));
    // The site now follows the b1 output and lands at 16, where the override setting of the
    // previous test gives 14.
    f.map(f.out, "b1leout[0]");
    EXPECT_EQ(f.site(), f.ff(16)); // position 12 is a multiple of 6: + 4
}
