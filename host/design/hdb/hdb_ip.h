// IP information of the hierarchy: which instances of the design are IP instances and what the
// IP says of itself. An instance of a sub-model is an IP instance when its cell carries the IP
// attributes (BLIF `.attr ip_display_name "FIFO"` after the `.subckt` line, and optionally
// ip_component_name, ip_description, ip_author, ip_group, ip_entity_name). Asked by the reports
// (FIFO IP on a critical chain) about the current design.
#pragma once

#include <string>

class HDB_INSTANCE_NAME;

struct HDB_IP_INFO
{
    std::string m_component_name;
    std::string m_display_name;
    std::string m_description;
    std::string m_author;
    std::string m_group;
    std::string m_entity_name;
};

class HDB_IP
{
public:
    // True when the instance is a sub-model instance of the current design with IP attributes.
    static bool is_iname_ip_instance(const HDB_INSTANCE_NAME *iname);
    // Fills info from the instance's IP attributes; false when it is no IP instance.
    static bool get_basic_ip_info(const HDB_INSTANCE_NAME *iname, HDB_IP_INFO &info);
};
