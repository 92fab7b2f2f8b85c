// The delay model of registers in routing-register slots and flip-flop pins: for every timing
// corner, the clock-to-output delay (TCO), setup and hold times (TSU, TH) of each delay class, and
// for the routing classes the wire delay with and without the register. The figures come from the
// host's cell-delay model of each corner (FDI_TIMING_MODEL), adjusted by the rules below; the
// fixed figures of a slot without specific delays (class GLOBAL) come from engine options.
//
// Which class a device element, a slot or a flip-flop input belongs to, and the queries the rest of
// the engine reads the tables through, are the second half of this file. LEIM routing registers of
// the FM architecture take their class from what they drive in the design's routing.
//
// Built once per run by the flow state after the corner manager and routing-graph access; read by
// the hold constraints, the host timing-netlist manager, slot conversion and the run statistics.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "host/device/device/dev_constants.h"
#include "device/rtm_corner_mgr.h"

class CDB_CHIP_DB_ENTRY;
class DYGR_DIE_INFO;
class FDI_CELL_DELAY;
class FDI_TIMING_MODEL;
class RTM_DYGR;
class RTM_HIPI_SLOT;
namespace HIPI {
class UTIL;
}

// Delay classes of slots and flip-flop pins. 0 .. 18 routing classes, 19 .. 21 the LAB's own
// slots, 22 .. 24 a flip-flop's data, synchronous-clear and clock-enable pins, 25 the flip-flop's
// clock-to-output correction, 26 every slot without specific delays. 27 is unused; 28 unknown.
enum class RTM_DELAY_ENUM : int32_t {
    MEDIUM_EAB_RE = 0,
    LAB_RE = 1,
    MP_MAC_RE = 2,
    LEIM = 3,
    LSM_BLOCK_RE = 4,
    LEIM_WB = 5,
    H2 = 6,
    H4 = 7,
    H6 = 8,
    H10 = 9,
    H12 = 10,
    H24 = 11,
    V2 = 12,
    V3 = 13,
    V4 = 14,
    V8 = 15,
    V16 = 16,
    GAPH = 17,
    LAB_LINE = 18,
    SCLR_HIPI = 19,
    CLK_ENA_HIPI = 20,
    CARRY_HIPI = 21,
    FF_DATAIN = 22,
    FF_SCLEAR = 23,
    FF_CE = 24,
    FF_TDQ_DELTA = 25,
    GLOBAL = 26,
    UNKNOWN = 28,
};

// Number of classes every table holds (0 .. 26).
constexpr int RTM_NUM_DELAY_ENUMS = 27;
// The last routing class.
constexpr int RTM_LAST_ROUTING_DELAY_ENUM = static_cast<int>(RTM_DELAY_ENUM::LAB_LINE);

class RTM_DELAY_MODEL
{
public:
    // Four single-precision seconds of the host.
    struct HOST_DELAY {
        float min_rise, min_fall, max_rise, max_fall;
    };
    // Wire scaling ratios of one corner.
    struct RATIOS {
        float min_rise = 1.0f, min_fall = 1.0f, max_rise = 1.0f, max_fall = 1.0f;
    };

    // MC_MICRO_DELAYS::s_num_corners must be set to the corner manager's count. chip may be null
    // (no routing: FM LEIM registers then have no class).
    RTM_DELAY_MODEL(bool is_in_early_rtm, bool is_fm, const RTM_CORNER_MGR *corner_mgr, const RTM_DYGR *dygr,
                    CDB_CHIP_DB_ENTRY *chip);
    ~RTM_DELAY_MODEL();
    RTM_DELAY_MODEL(const RTM_DELAY_MODEL &) = delete;
    RTM_DELAY_MODEL &operator=(const RTM_DELAY_MODEL &) = delete;

    // Writes every table of every corner to the debug log.
    void print() const;

    // ---- classes
    RTM_DELAY_ENUM get_delay_enum(DEV_GLOBAL_ID gid) const;
    RTM_DELAY_ENUM get_slot_delay_enum(const RTM_HIPI_SLOT &slot) const;
    // "LAB_RE", ..., "UNKNOWN" for 28; "DELAY_UNKNOWN" for a value without a name.
    const char *get_delay_enum_name(int delay_enum) const;
    // The host's TCO / TSU cell-delay kind of a class; -1 when the class has none.
    int get_fdi_tco_enum(int delay_enum) const;
    int get_fdi_tsu_enum(int delay_enum) const;

    // ---- slot and gid queries (a negative corner means the default corner)
    const MICRO_DELAY &get_slot_tco_delays(const RTM_HIPI_SLOT &slot, int32_t corner) const;
    int32_t get_slot_delay_lo(const RTM_HIPI_SLOT &slot, int32_t corner) const
    {
        return get_slot_tco_delays(slot, corner).min_rise;
    }
    int32_t get_slot_delay_hi(const RTM_HIPI_SLOT &slot, int32_t corner) const
    {
        return get_slot_tco_delays(slot, corner).max_rise;
    }
    const MICRO_DELAY &get_slot_th_tsu_delays(const RTM_HIPI_SLOT &slot, int32_t corner) const;
    int32_t get_slot_th(const RTM_HIPI_SLOT &slot, int32_t corner) const
    {
        return get_slot_th_tsu_delays(slot, corner).min_rise;
    }
    int32_t get_slot_tsu(const RTM_HIPI_SLOT &slot, int32_t corner) const
    {
        return get_slot_th_tsu_delays(slot, corner).max_rise;
    }
    const MC_MICRO_DELAYS &get_slot_tco_delays(const RTM_HIPI_SLOT &slot) const;
    const MC_MICRO_DELAYS &get_slot_th_tsu_delays(const RTM_HIPI_SLOT &slot) const;
    const MC_MICRO_DELAYS &get_gid_th_tsu_delays(DEV_GLOBAL_ID gid) const;
    // The clamped wire-delta table of the gid's class.
    const MC_MICRO_DELAYS &get_delay_class_entry(DEV_GLOBAL_ID gid) const;
    int32_t get_global_max_tco(int32_t corner) const;
    int32_t get_global_min_tco(int32_t corner) const;
    int32_t get_global_min_delay(int32_t corner) const;
    // The architectural delay of a corner (-1: the default corner): what one register missing at
    // an architectural register site costs its path, the clock-to-output and setup time of a slot
    // register without specific delays. A corner at or past the count is an internal error.
    int32_t get_arch_delay(int32_t corner) const;
    // Flip-flop input port types 20 (data), 30 / 31 (synchronous clear / load), 8 (clock enable).
    const MC_MICRO_DELAYS &get_iterm_tco_delays(int port_type) const;
    const MC_MICRO_DELAYS &get_iterm_th_tsu_delays(int port_type) const;
    const MC_MICRO_DELAYS &get_tdq_delta_delays() const { return class_table(m_tco, RTM_DELAY_ENUM::FF_TDQ_DELTA); }
    std::string get_gid_name(DEV_GLOBAL_ID gid) const;

    // ---- the tables by class (a class outside 0 .. 26 is std::out_of_range)
    const MC_MICRO_DELAYS &get_tco_table(RTM_DELAY_ENUM c) const { return class_table(m_tco, c); }
    const MC_MICRO_DELAYS &get_th_tsu_table(RTM_DELAY_ENUM c) const { return class_table(m_th_tsu, c); }
    const MC_MICRO_DELAYS &get_n_wire_table(RTM_DELAY_ENUM c) const { return class_table(m_n_wire, c); }
    const MC_MICRO_DELAYS &get_w_wire_table(RTM_DELAY_ENUM c) const { return class_table(m_w_wire, c); }
    const MC_MICRO_DELAYS &get_tco_d_table(RTM_DELAY_ENUM c) const { return class_table(m_tco_d, c); }
    const MC_MICRO_DELAYS &get_tco_d_clamped_table(RTM_DELAY_ENUM c) const { return class_table(m_tco_d_clamped, c); }
    const MC_MICRO_DELAYS &get_hipi_tco() const { return m_hipi_tco; }
    const MC_MICRO_DELAYS &get_hipi_th_tsu() const { return m_hipi_th_tsu; }

    bool uses_fake_fdi() const { return m_uses_fake_fdi; }
    bool is_real_model(int corner) const { return m_is_real_model.at(static_cast<size_t>(corner)); }
    bool is_fully_sampled(int corner) const { return m_is_fully_sampled.at(static_cast<size_t>(corner)); }
    int32_t get_first_fully_sampled() const { return m_first_fully_sampled; }
    const std::vector<RATIOS> &get_wire_scaling_ratios() const { return m_wire_scaling_ratios; }
    // The LEIM class of a gid found in the routing; UNKNOWN when it has none.
    RTM_DELAY_ENUM get_leim_delay_enum(DEV_GLOBAL_ID gid) const;
    size_t get_num_leim_entries() const { return leim_gid_to_delay_enum_map.size(); }

    // The eight LEIM port names of a logic module, in LEIM index order.
    static const char *const leim_to_string_map[8];

private:
    static const MC_MICRO_DELAYS &class_table(const std::vector<MC_MICRO_DELAYS> &tables, RTM_DELAY_ENUM c)
    {
        const auto i = static_cast<size_t>(static_cast<int32_t>(c));
        if (i >= tables.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return tables[i];
    }
    uint64_t corner_index(int32_t corner) const;
    const char *corner_name(int i) const;

    void fill_maps();
    void populate_leim_gid_to_delay_enum_map(CDB_CHIP_DB_ENTRY *chip);
    void populate_all_leim_gid_to_delay_enum_map();
    void check_leim_names() const;
    void check_all_dev_enums() const;
    void load_host_models();
    void compute_wire_scaling_ratios();
    HOST_DELAY get_wire_delay(int fdi_wire_enum, int corner) const;
    void compute_wire_delays();
    HOST_DELAY get_tsu_cell_delay(int delay_enum, int corner) const;
    HOST_DELAY get_tco_cell_delay(int delay_enum, int corner) const;
    bool has_real_fully_sampled_corner() const;
    std::string table_text(const MC_MICRO_DELAYS &table) const;

    MC_MICRO_DELAYS m_hipi_th_tsu;
    MC_MICRO_DELAYS m_hipi_tco;
    std::vector<MC_MICRO_DELAYS> m_th_tsu;
    std::vector<MC_MICRO_DELAYS> m_tco;
    bool m_is_in_early_rtm = false;
    bool m_is_fm = false;
    bool m_uses_fake_fdi = false;
    std::vector<bool> m_is_real_model;
    std::vector<bool> m_is_fully_sampled;
    int32_t m_first_fully_sampled = -1;
    std::vector<RATIOS> m_wire_scaling_ratios;
    std::vector<MC_MICRO_DELAYS> m_n_wire;
    std::vector<MC_MICRO_DELAYS> m_w_wire;
    std::vector<MC_MICRO_DELAYS> m_tco_d;
    std::vector<MC_MICRO_DELAYS> m_tco_d_clamped;
    ZTL_HASH_LITE<int32_t, int32_t> m_dev_delay_map; // element kind -> class
    ZTL_HASH_LITE<int32_t, const char *> delay_enum_to_string_map;
    ZTL_HASH_LITE<int32_t, int32_t> m_fdi_wire_enum_to_dev_enum_map;
    ZTL_HASH_LITE<int32_t, int32_t> fdi_tco_enum_to_fdi_wire_enum_map;
    ZTL_HASH_LITE<int32_t, int32_t> delay_enum_to_fdi_tco_enum_map;
    ZTL_HASH_LITE<int32_t, int32_t> delay_enum_to_fdi_tsu_enum_map;
    ZTL_HASH_LITE<uint32_t, int32_t> leim_gid_to_delay_enum_map;
    const RTM_CORNER_MGR *m_rtm_corner_mgr = nullptr;
    const RTM_DYGR *m_dygr = nullptr;
    DYGR_DIE_INFO *m_die_info = nullptr;
    std::unique_ptr<HIPI::UTIL> m_hipi_util;
    // The host model of each corner; held during construction only.
    std::vector<std::shared_ptr<FDI_TIMING_MODEL>> m_fdi;
    bool m_old_delays = false;
};
