// Numeric codes of the compiler facade: device families and design snapshots. The engine compares
// these by number. Used by host/cmp and the engine's configuration.
#pragma once

// Device family codes (the device database's family enumeration).
constexpr int CMP_DEVICE_FAMILY_FM = 28; // "brevan" in generated scripts
constexpr int CMP_DEVICE_FAMILY_ND = 48;

// Design snapshots, numbered as the host's snapshot enumeration.
enum ZHD_SNAPSHOT : int {
    ZHD_SNAPSHOT_NONE = 0,
    ZHD_SNAPSHOT_SOURCE = 1,
    ZHD_SNAPSHOT_ELABORATED = 2,
    ZHD_SNAPSHOT_PARTITIONED = 3,
    ZHD_SNAPSHOT_WYSIWYG = 4,
    ZHD_SNAPSHOT_SYNTHESIZED = 5,
    ZHD_SNAPSHOT_PLANNED = 6,
    ZHD_SNAPSHOT_EARLY_PLACED = 7,
    ZHD_SNAPSHOT_PLACED = 8,
    ZHD_SNAPSHOT_ROUTED = 9,
    ZHD_SNAPSHOT_RETIMED = 10,
    ZHD_SNAPSHOT_FASTFORWARD = 11,
    ZHD_SNAPSHOT_FINAL = 12,
    ZHD_SNAPSHOT_ALL = 13,
    ZHD_SNAPSHOT_LEGACY = 14,
    ZHD_SNAPSHOT_LIVE = 15,
    ZHD_SNAPSHOT_INVALID = 16,
    ZHD_SNAPSHOT_COUNT = 17,
};
