// Named constants of the host timing-netlist library: ids, record flag bits, fan-in kinds, delay
// and slack markers. The values are the ones the engine reads straight out of the records.
// Used by host/timing/tdb, host/timing/sta, host/timing/tdc and by the engine's host-netlist code.
#pragma once

#include <cstdint>

#include "host/device/device/dev_constants.h" // DEV_GLOBAL_ID, DEV_ILLEGAL_GLOBAL_ID

using TDB_NODE_ID_TYPE = int32_t;
using TDB_EDGE_ID_TYPE = int32_t;
using TDB_CELL_ID_TYPE = int32_t;
using TDB_RE_HOP_ID = int32_t;

constexpr int32_t TDB_ILLEGAL_ID = -1;
constexpr int TDB_PAGE_SHIFT = 8; // records live in pages of 256
constexpr int TDB_PAGE_SIZE = 1 << TDB_PAGE_SHIFT;

// Node flag word.
constexpr uint32_t TDB_NODE_FLAG_DONT_TOUCH = 0x2000; // bit 13: the host's don't-touch flag
constexpr uint32_t TDB_NODE_FLAG_PIN = 0x4000;       // bit 14: timing start or end point at a port
constexpr uint32_t TDB_NODE_FLAG_REGISTER = 0x8000;  // bit 15: register (clock input)
constexpr uint32_t TDB_NODE_FLAG_LATCH = 0x10000;    // bit 16: latch
constexpr uint32_t TDB_NODE_FLAG_SCC = 0x20000;      // bit 17: on a strongly connected part of an expanded net
constexpr uint32_t TDB_NODE_FLAGS_KEEPER = TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_REGISTER | TDB_NODE_FLAG_LATCH;
constexpr uint32_t TDB_NODE_FLAGS_REG_OR_LATCH = TDB_NODE_FLAG_REGISTER | TDB_NODE_FLAG_LATCH;
// Host-own node bits, above those the engine reads.
constexpr uint32_t TDB_NODE_FLAG_BURIED = 1u << 24;      // node inside a cell, no atom term
constexpr uint32_t TDB_NODE_FLAG_ENGINE_ADDED = 1u << 25; // made by an editing call after the build

// Edge flag word.
constexpr uint32_t TDB_EDGE_FLAG_CUT = 1u << 0;
constexpr uint32_t TDB_EDGE_FLAG_ADDED_TPD = 1u << 1;
constexpr uint32_t TDB_EDGE_FLAG_NOT_EXPANDED = 1u << 2;
constexpr uint32_t TDB_EDGE_FLAG_TRACK_SLACK_RATIO = 1u << 13;
constexpr int TDB_EDGE_UNATENESS_SHIFT = 14; // bits 14-15
constexpr uint32_t TDB_EDGE_UNATENESS_MASK = 3u << TDB_EDGE_UNATENESS_SHIFT;
constexpr uint32_t TDB_EDGE_FLAG_CELL_ARC = 1u << 16;
constexpr uint32_t TDB_EDGE_FLAG_CUT_BY_STA = 1u << 18;
constexpr int TDB_EDGE_FANIN_SHIFT = 19; // bits 19-20
constexpr uint32_t TDB_EDGE_FANIN_MASK = 3u << TDB_EDGE_FANIN_SHIFT;
constexpr uint32_t TDB_EDGE_FLAG_SCC_EXIT = 1u << 27;
constexpr uint32_t TDB_EDGE_FLAG_SCC_ENTRY = 1u << 28;
constexpr uint32_t TDB_EDGE_FLAG_SCC = 1u << 29;

enum TDB_EDGE_FANIN_TYPE : uint32_t {
    TDB_EDGE_FANIN_TYPE_CLOCK = 0,
    TDB_EDGE_FANIN_TYPE_SYNCH = 1,
    TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB = 2,
    TDB_EDGE_FANIN_TYPE_ALL = 3,
};

// Unateness of an edge or a hop (CDB_UNATENESS_ENUM values).
enum CDB_UNATENESS_ENUM : uint32_t {
    CDB_UNATENESS_POSITIVE = 0,
    CDB_UNATENESS_NEGATIVE = 1,
    CDB_UNATENESS_NON_UNATE = 2,
};

enum TDB_MAXMIN : int { TDB_MAX = 0, TDB_MIN = 1 };
// Output transition of a delay; BOTH picks the worse of the two (larger for max, smaller for min).
enum TDB_DELAY_EDGE : int { TDB_RISE = 0, TDB_FALL = 1, TDB_DELAY_EDGE_BOTH = 2 };

// Port types of atom input terms that map to fan-in kinds.
constexpr int TDB_INPUT_TYPE_CLOCK = 7;
constexpr int TDB_INPUT_TYPE_SYNCH_DATA = 10;

// Node kinds answered by is_sta_type.
enum TDB_STA_TYPE : int {
    TDB_STA_TYPE_INPUT_TERM = 0,  // node of an atom input term
    TDB_STA_TYPE_OUTPUT_TERM = 1, // node of an atom output term
    TDB_STA_TYPE_KEEPER = 2,      // register, latch or port node
    TDB_STA_TYPE_BURIED = 3,      // node inside a cell
};

// Object kinds of create_buried_node.
constexpr int TDB_BURIED_COMB = 0;
constexpr int TDB_BURIED_REGISTER = 1;

// Register micro delays (per corner) of TDB_NODE::get_micro_delay / set_micro_delay.
enum TDB_REGISTER_MICRO_DELAY : int {
    TDB_MICRO_TSU = 0,
    TDB_MICRO_TH = 1,
    TDB_MICRO_TMIN = 2,
    TDB_MICRO_TCO = 3,
    TDB_MICRO_COUNT = 4,
};

constexpr int32_t TDB_ILLEGAL_DELAY = static_cast<int32_t>(0x80000001u);
constexpr int32_t TDB_NO_SLACK = 0x7fffffff;
constexpr float TDB_RE_HOP_NO_DELAY = -3.0e38f;
constexpr float TDB_RE_HOP_NO_DELAY_LIMIT = -1.0e38f; // anything below reads as "none"

// Observer kinds of attach_or_detach_observer; netlist edits are reported to kind 3.
enum TDB_CALLBACK_TYPE : int { TDB_CALLBACK_TYPE_NETLIST_EDIT = 3 };

// Name format of TDB_NODE::get_string_name: 0 full name.
using HDB_HPATH_FORMAT_TYPE = int;
