// The write-back with an empty conversion store: with a retiming solution that moves nothing it
// changes no atom and reports nothing; with one that moves registers (a run that lost its moves
// before the write-back) it reports the inconsistency as an internal warning, so that a design
// written unchanged is never silently passed off as retimed.
#include <gtest/gtest.h>

#include "host/support/msg/msg_internal_error.h"
#include "tests/engine/resolution/atom_mgr_support/writeback_run.h"
#include "tests/support/option_snapshot.h"

using vexel_test::FITTED_DESIGN;
using wb_test::WRITEBACK_RUN;

TEST(AtomMgrEmptyStore, WarnsOnlyWhenTheSolutionMovesRegisters)
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
    d.import_text(wb_test::s_forward).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES);
    ASSERT_FALSE(d.failed());
    ASSERT_GT(wb_test::add_re_nodes(d), 0);
    d.make_dygr().make_capacity().make_host_side().type_slots(d.host);
    ASSERT_FALSE(d.failed());
    CDB_ATOM_NODE *q1 = d.atom("q1");
    ASSERT_NE(q1, nullptr);
    const size_t atoms_before = d.atoms()->size();
    for (const int r : {0, 1}) {
        SCOPED_TRACE(r);
        const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
        {
            WRITEBACK_RUN run(d);
            run.add(run.ff_slot(q1), {}, 8, r); // a slot with no conversion entry
            run.apply();
            EXPECT_EQ(run.mgr().m_created_atoms.size(), 0u);
        }
        EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count() - warnings, static_cast<unsigned long>(r));
        EXPECT_EQ(d.atoms()->size(), atoms_before);
        EXPECT_TRUE(q1->is_ff_enabled());
    }
}
