// Numeric codes of the compiler facade: device families. The engine compares these by number.
// Used by host/flow/cmp and the engine's configuration.
#pragma once

// Device family codes (the device database's family enumeration).
constexpr int CMP_DEVICE_FAMILY_FM = 28; // "brevan" in generated scripts
constexpr int CMP_DEVICE_FAMILY_ND = 48;
