// IP instances of the current design: a sub-model instance whose cell carries the IP attributes
// is one, with the information the attributes give; a plain sub-model instance and the cells
// inside an IP instance are not.
#include <gtest/gtest.h>

#include <string>

#include "host/flow/blif/blif_reader.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_ip.h"

namespace {

const char *k_design = R"(.model top
.inputs clk a
.outputs y z
.subckt fifo clk=clk d=a q=y
.attr ip_display_name "FIFO"
.attr ip_component_name "scfifo"
.attr ip_author "Vexel"
.subckt plain clk=clk d=a q=z
.end
.model fifo
.inputs clk d
.outputs q
.latch d q re clk 2
.end
.model plain
.inputs clk d
.outputs q
.latch d q re clk 2
.end
)";

// The instance name of the register inside the sub-model instance whose unit name starts with
// prefix.
const HDB_INSTANCE_NAME *register_in(const CDB_ATOM_NETLIST &nl, const std::string &prefix)
{
    for (const CDB_ATOM_NODE *a : nl.nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff() && a->get_instance_name() != nullptr && a->get_instance_name()->get_parent() != nullptr &&
            a->get_instance_name()->get_parent()->get_unit_name().rfind(prefix, 0) == 0)
            return a->get_instance_name();
    return nullptr;
}

} // namespace

TEST(HdbIp, SubModelInstancesWithIpAttributesAreIpInstances)
{
    BLIF_READ_RESULT r = blif_read_string(k_design, "ip.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    CMP_FACADE facade;
    facade.set_atom_netlist(r.netlist.get(), "top");
    const HDB_INSTANCE_NAME *in_fifo = register_in(*r.netlist, "y~fifo");
    const HDB_INSTANCE_NAME *in_plain = register_in(*r.netlist, "z~plain");
    ASSERT_NE(in_fifo, nullptr);
    ASSERT_NE(in_plain, nullptr);

    EXPECT_TRUE(HDB_IP::is_iname_ip_instance(in_fifo->get_parent()));
    HDB_IP_INFO info;
    ASSERT_TRUE(HDB_IP::get_basic_ip_info(in_fifo->get_parent(), info));
    EXPECT_EQ(info.m_display_name, "FIFO");
    EXPECT_EQ(info.m_component_name, "scfifo");
    EXPECT_EQ(info.m_author, "Vexel");
    EXPECT_EQ(info.m_description, "");

    EXPECT_FALSE(HDB_IP::is_iname_ip_instance(in_fifo));
    EXPECT_FALSE(HDB_IP::is_iname_ip_instance(in_plain->get_parent()));
    EXPECT_FALSE(HDB_IP::get_basic_ip_info(in_plain->get_parent(), info));
    EXPECT_FALSE(HDB_IP::is_iname_ip_instance(nullptr));
}
