// Numeric codes of the host's device database: families, device enums, element kinds, place
// positions, location kinds, physical implementations and clock-network node types.
//
// The engine compares these numbers directly (family 28 / 48, element kind 281, 643 ...), so the
// values are fixed here once and every host library of the device side (device, routing graph,
// slot utilities, clock network, delays, placement and routing) names them from this header.
#pragma once

#include <cstdint>

using DEV_GLOBAL_ID = uint32_t;
using DEV_ELEMENT_ENUM = uint16_t;

constexpr DEV_GLOBAL_ID DEV_ILLEGAL_GLOBAL_ID = 0xFFFFFFFFu;
// Routing gids carry bit 31; place gids (sites) are small non-negative numbers.
constexpr DEV_GLOBAL_ID DEV_ROUTING_GID_BIT = 0x80000000u;

// Device families (DEV_BASIC_INFO::get_family_enum).
constexpr int DEV_FAMILY_FM = 28;
constexpr int DEV_FAMILY_ND = 48;

// Device enums (DEV_BASIC_INFO::get_device_enum). The base device of both synthetic parts is 546,
// the device whose clock tree carries routing-delay corner data.
constexpr int DEV_DEVICE_ENUM_BASE = 546;
constexpr int DEV_DEVICE_ENUM_FM_SYNTH = 547;
constexpr int DEV_DEVICE_ENUM_ND_SYNTH = 549;
constexpr int DEV_PART_INVALID = -1;
// Part trait: the part has voltage-identification corners.
constexpr int DEV_PART_TRAIT_VID = 32;

// Physical implementation of a register atom (the atom's mode).
constexpr int DEV_PHYS_IMPL_LAB = 392;
constexpr int DEV_PHYS_IMPL_HIPI = 401;

// Location kinds of DEV_BASIC_INFO (integer datum = device extent / coordinate of a location).
constexpr int DEV_LOCATION_X = 13;
constexpr int DEV_LOCATION_Y = 14;
constexpr int DEV_LOCATION_Z = 15;

// Die data kinds (DYGR_DIE_INFO::is_data_loaded).
enum DEV_DIE_INFO_TYPE : int {
    DEV_DIE_INFO_TYPE_INVALID = 0,
    DEV_DIE_INFO_TYPE_GID_DATABASE = 1,
    DEV_DIE_INFO_TYPE_ROUTE = 2,
    DEV_DIE_INFO_TYPE_ROUTE_IC_NAME = 3,
    DEV_DIE_INFO_TYPE_PLACE = 4,
    DEV_DIE_INFO_TYPE_FLOORPLAN = 5,
    DEV_DIE_INFO_TYPE_ASM = 6,
    DEV_DIE_INFO_TYPE_FLED = 7,
    DEV_DIE_INFO_TYPE_TIMING = 8,
    DEV_DIE_INFO_TYPE_FITTER_DELAY = 9,
    DEV_DIE_INFO_TYPE_ASM_AND_TIMING = 10,
    DEV_DIE_INFO_TYPE_ROUTING_TIMING_NAME = 11,
    DEV_DIE_INFO_TYPE_ALL = 12,
    DEV_DIE_INFO_TYPE_MAX = 13,
};

// Device element kinds (DEV_ELEMENT_ENUM).
enum : DEV_ELEMENT_ENUM {
    DEV_ELEMENT_INVALID = 0,
    // Routing wires (the "DIM" kinds).
    DEV_ELEMENT_H2 = 271,
    DEV_ELEMENT_H3 = 272,
    DEV_ELEMENT_H4 = 273,
    DEV_ELEMENT_H6 = 274,
    DEV_ELEMENT_H8 = 275,
    DEV_ELEMENT_H10 = 276,
    DEV_ELEMENT_H16 = 277,
    DEV_ELEMENT_H24 = 278,
    DEV_ELEMENT_LIM = 279, // LAB line: local interconnect mux
    DEV_ELEMENT_LEIM = 281, // LAB-input mux carrying a routing-register slot
    DEV_ELEMENT_LAB_RE = 282, // LAB input element, one per LAB input ("LEIMx_n")
    DEV_ELEMENT_MAC_RE = 283, // DSP block input element
    DEV_ELEMENT_EAB_RE = 284, // RAM block input element
    DEV_ELEMENT_LSM_RE = 285, // I/O block input element
    DEV_ELEMENT_GAPH = 287,
    DEV_ELEMENT_V2 = 292,
    DEV_ELEMENT_V3 = 293,
    DEV_ELEMENT_V4 = 294,
    DEV_ELEMENT_V5 = 295,
    DEV_ELEMENT_V6 = 296,
    DEV_ELEMENT_V8 = 297,
    DEV_ELEMENT_V10 = 298,
    DEV_ELEMENT_V12 = 299,
    DEV_ELEMENT_V16 = 300,
    // Clock network.
    DEV_ELEMENT_ROWCLK_TAPOFF = 310,
    DEV_ELEMENT_SCLK_TO_ROWCLK_BUF = 311,
    DEV_ELEMENT_GCLK = 312, // device-wide clock line
    DEV_ELEMENT_SPINE_TAP = 318,
    DEV_ELEMENT_CLOCK_INVERT = 323,
    // Place sites.
    DEV_ELEMENT_LCELL = 640, // LUT position of a logic module
    DEV_ELEMENT_LAB_FF = 643, // LAB register location (flip-flops and the LAB's own slots)
    DEV_ELEMENT_RAM_BLOCK = 650,
    DEV_ELEMENT_DSP_BLOCK = 651,
    DEV_ELEMENT_IO_PAD = 652,
    DEV_ELEMENT_DIM_1112 = 1112,
    DEV_ELEMENT_DIM_1637 = 1637,
    DEV_ELEMENT_DIM_1638 = 1638,
    DEV_ELEMENT_WIRE_MUX = 1700, // block output driving the wires
    DEV_ELEMENT_H12 = 3240,
    DEV_ELEMENT_LEIM_WB = 3241,
    DEV_ELEMENT_ROWCLK = 3246,
    DEV_ELEMENT_ROWCLK_DELAY = 3247,
    DEV_ELEMENT_SCLKMUX_RE = 3250, // the block's clock mux, also the clock of its slots
    // One above the largest kind: dsym_get_generic_dev_element_enum.
    DEV_ELEMENT_GENERIC_COUNT = 3251,
};

// Positions inside a LAB (z of the place sites). A LAB has DEV_ALMS_PER_LAB logic modules of
// DEV_POSITIONS_PER_ALM positions: offset 0 and 3 are the two LUT positions, 1, 2, 4 and 5 the
// flip-flop positions (pairs by position modulo 3). The LAB's own slots sit at fixed z.
constexpr int DEV_ALMS_PER_LAB = 10;
constexpr int DEV_POSITIONS_PER_ALM = 6;
constexpr int DEV_LEIMS_PER_ALM = 8;
constexpr int DEV_LEIMS_PER_LAB = DEV_ALMS_PER_LAB * DEV_LEIMS_PER_ALM; // 80
constexpr int DEV_LAB_SCLR_Z0 = 60; // two SCLR slots: z 60, 61
constexpr int DEV_LAB_NUM_SCLR = 2;
constexpr int DEV_LAB_CEN_Z0 = 64; // four clock-enable slots: z 64 .. 67 (z / 4 = 16)
constexpr int DEV_LAB_NUM_CEN = 4;
constexpr int DEV_LAB_CARRY_Z = 100; // the carry-chain slot
// Flip-flops one LAB line of a clock enable or synchronous clear reaches (a signal on more of a
// LAB's flip-flops takes a line per so many).
constexpr int dev_lab_line_fanout(int family) { return family == DEV_FAMILY_ND ? 2 : 4; }
constexpr int DEV_LAB_NUM_CLOCKS = 2; // clock muxes per block
// Asynchronous clear lines of a LAB. A line reaches every flip-flop of the LAB (an asynchronous
// clear holds no routing-register slot, so no line fan-out applies). The LAB's registers have no
// preset: a preset is a clear with the data inverted before and after the register.
constexpr int DEV_LAB_NUM_ACLR = 2;
// Every clock-enable, synchronous-clear and asynchronous-clear line of a LAB inverts at will: a
// register reads its control in either polarity without logic in front, and a signal and its
// inverse are two control signals of the LAB, each on lines of its own.
constexpr bool DEV_LAB_LINES_INVERT = true;

// Clock-network node types of CLK::BLOCK_DB.
enum CLK_NODE_TYPE : int {
    CLK_NODE_PRIMARY_SWITCHBOX = 0,
    CLK_NODE_SECONDARY_SWITCHBOX = 1,
    CLK_NODE_TOP_LEVEL_SWITCHBOX = 2,
    CLK_NODE_VSEAM_TAP = 3,
    CLK_NODE_VSEAM_TAP_INVERT = 4,
    CLK_NODE_VSEAM_TAP_MUX_AFTER_INVERT = 5,
    CLK_NODE_TOP_LEVEL_VSEAM = 6,
    CLK_NODE_HSEAM = 7,
    CLK_NODE_TOP_LEVEL_HSEAM = 8,
    CLK_NODE_SPINE_TAP_ENTRY = 9,
    CLK_NODE_CORE_ENTRY = 10,
    CLK_NODE_SPINE_EXIT = 11,
    CLK_NODE_SPINE_SECONDARY = 12,
    CLK_NODE_UFI_INVERT = 13,
    CLK_NODE_INVALID = 14,
    CLK_NODE_TOP_LEVEL_VSEAM_INSERTED = 15,
    CLK_NODE_SPINE_PRE_CLK_GATE = 16,
    CLK_NODE_SCLKMUX = 17,
    CLK_NODE_SCLK_TO_ROWCLK_BUF = 18,
    CLK_NODE_CASCADE_LOCAL_SELECT = 19,
    CLK_NODE_ROWCLK_DELAY_MUX = 20,
    CLK_NODE_ROWCLK = 21,
    CLK_NODE_ROWCLK_DELAY1 = 22,
    CLK_NODE_ROWCLK_DELAY2 = 23,
    CLK_NODE_ROWCLK_DELAY3 = 24,
    CLK_NODE_ROWCLK_TAPOFF = 25,
    CLK_NODE_SPINE_SISO = 26,
    CLK_NODE_TYPE_COUNT = 27,
};
constexpr int CLK_DIRECTION_NONE = 4;
constexpr int CLK_BLOCK_TYPE_NONE = 6;

inline bool dev_is_routing_gid(DEV_GLOBAL_ID gid)
{
    return gid != DEV_ILLEGAL_GLOBAL_ID && (gid & DEV_ROUTING_GID_BIT) != 0;
}
