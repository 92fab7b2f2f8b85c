// Shared fixture of the device-model tests: a small BLIF design imported, placed and routed on a
// synthetic device of family FM or ND through the host's fit flow.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/cdb/cdb_db_entries.h"
#include "host/cmp/cmp_facade.h"
#include "host/flow/blif_reader.h"
#include "host/flow/place_flow.h"

namespace devmodel_test {

// Two clocks; y combinational from pads, q1/q2 registered.
inline const char *s_two_clocks = R"(.model two
.inputs c1 c2 a b
.outputs y q2
.names a b n
11 1
.latch n q1 re c1 0
.names q1 a m
10 1
.latch m q2 re c2 0
.names n q1 y
01 1
10 1
.end
)";

struct FITTED {
    BLIF_READ_RESULT read;
    std::unique_ptr<CMP_FACADE> facade = std::make_unique<CMP_FACADE>();
    FIT_RESULT fit;
    CDB_CHIP_DB_ENTRY *chip() const
    {
        return CDB_CMP_ENTRY::get_db_entries(facade->get_cmp_action_point_instance())->get_chip_db_entry();
    }
};

inline void fit_text(FITTED &f, const char *text, int family, bool unit_delays = false)
{
    f.read = blif_read_string(text, "test.blif");
    ASSERT_TRUE(f.read.ok()) << f.read.error;
    f.facade->set_atom_netlist(f.read.netlist.get(), "two");
    FIT_FLOW_OPTIONS fo;
    fo.family = family;
    fo.unit_delays = unit_delays;
    std::string error;
    ASSERT_TRUE(fit_design(*f.facade, fo, f.fit, error)) << error;
}

} // namespace devmodel_test
