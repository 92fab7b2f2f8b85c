// Host-data unload manager: takes host data the retime core does not need out of memory around
// the core and brings it back for the steps that need it. Three kinds, each switched by an engine
// option: the logical-port maps of the device bundle (RTM_UNLOAD_U2B2_PORT_MAP_DB; parked in the
// temporary model "rtm_temp" of the project database and read back from there), the routing data
// of the device routing graph (RTM_UNLOAD_DYGR) and the logical-port mapping models of the
// design's partitions (RTM_UNLOAD_U2B2_MODEL; unloaded once, never reloaded by the engine). An
// early retimer never unloads anything.
//
// unload / reload bracket the retime core; the _if_necessary pairs bracket the steps inside it
// that need the data (clock-legality checks, rebuilds of the host timing netlist): each reload
// pushes the state it found, its matching unload pops it and restores it. One per flow state.
#pragma once

#include <memory>
#include <vector>

class RTM_DYGR;
class U2B2_PORT_MAP_DB;

class RTM_UNLOAD_MGR
{
public:
    // Nothing is enabled in an early run; otherwise the three options decide.
    RTM_UNLOAD_MGR(bool is_in_early_rtm, const RTM_DYGR *dygr);
    // Deletes the temporary model when it was written.
    ~RTM_UNLOAD_MGR();
    RTM_UNLOAD_MGR(const RTM_UNLOAD_MGR &) = delete;
    RTM_UNLOAD_MGR &operator=(const RTM_UNLOAD_MGR &) = delete;

    void unload(const char *label);
    void reload(const char *label);
    void reload_if_necessary(const char *label);
    void unload_if_necessary(const char *label);

    void unload_u2b2_port_map_db();
    void reload_u2b2_port_map_db();
    void reload_u2b2_port_map_db_if_necessary();
    void unload_u2b2_port_map_db_if_necessary();
    void unload_dygr();
    void reload_dygr();
    void reload_dygr_if_necessary();
    void unload_dygr_if_necessary();
    void unload_u2b2_mapping_model();

    // The temporary model of the port maps.
    void write_to_temp_zdb_model(const U2B2_PORT_MAP_DB &port_maps);
    std::unique_ptr<U2B2_PORT_MAP_DB> read_from_temp_zdb_model();
    void delete_temp_zdb_model();

    bool is_u2b2_port_map_unloaded() const { return m_is_u2b2_port_map_unloaded; }
    bool is_u2b2_model_unloaded() const { return m_is_u2b2_model_unloaded; }

    bool m_unload_u2b2_port_map_db = false;
    bool m_is_u2b2_port_map_unloaded = false;
    bool m_u2b2_port_map_in_temp_model = false;
    std::vector<bool> m_u2b2_port_map_was_unloaded;
    bool m_unload_dygr = false;
    std::vector<bool> m_dygr_was_unloaded;
    bool m_unload_u2b2_model = false;
    bool m_is_u2b2_model_unloaded = false;
    const RTM_DYGR *m_rtm_dygr = nullptr;
};
