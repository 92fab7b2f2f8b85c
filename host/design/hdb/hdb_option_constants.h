// Numeric codes of the project settings and assignments (the option side of the hierarchy-name
// database): setting ids, value kinds, enumeration values, assignment kinds and flags. The engine
// addresses settings by these numbers; the names are ours. Used by host/design/hdb, host/flow/cmp, host/design/cut
// and the engine's settings reader.
#pragma once

#include <cstdint>

// Setting ids (the host's ACF variable numbers).
enum ACF_VARIABLE_TYPE_ENUM : int32_t {
    ACF_TIMING_CCPP_TRADEOFF_TOLERANCE = 312,
    ACF_OPTIMIZATION_MODE = 324,
    ACF_HIGH_PERFORMANCE_EFFORT = 325,
    ACF_RETIME_RAMS = 330,
    ACF_RETIME_DSPS = 331,
    ACF_ALLOW_POWER_UP_DONT_CARE = 408,
    ACF_ENABLE_NO_HIPI_INITIALIZATION_FLOW = 409,
    ACF_ENABLE_FORMAL_VERIFICATION = 632,
    ACF_FRACTAL_SYNTHESIS = 636,
    ACF_OPTIMIZE_HOLD_TIMING = 811,
    ACF_MULTI_CORNER_TIMING = 812,
    ACF_PERIPHERY_REGISTER = 849, // value 2: the register is the periphery side of a crossing
    ACF_DUPLICATE_REGISTER = 930,
    ACF_REGISTER_PULSE_WIDTH = 1162,
    ACF_ROUTING_REGISTER = 1208,
    ACF_ROUTING_REGISTER_LOCATION = 1210,
    ACF_FAST_FORWARD_ON_HIERARCHY = 1212,
    ACF_FAST_FORWARD_ADD_PIPELINING_MAX = 1214,
    ACF_FAST_FORWARD_ASYNCH_CLEAR = 1215,
    ACF_FAST_FORWARD_USER_PRESERVE = 1216,
    ACF_FAST_FORWARD_FALSE_PATH = 1217,
    ACF_FAST_FORWARD_UNREGISTERED_DSPS = 1218,
    ACF_FAST_FORWARD_UNREGISTERED_RAMS = 1219,
    ACF_FAST_FORWARD_EMULATE_ALL = 1221,
    ACF_FAST_FORWARD_EMULATE_ADD_PIPELINING = 1222,
    ACF_FAST_FORWARD_EMULATE_ASYNCH_CLEAR = 1223,
    ACF_FAST_FORWARD_EMULATE_USER_PRESERVE = 1224,
    ACF_ADD_PIPELINING = 1226,
    ACF_ENABLE_ADD_PIPELINING = 1227,
    ACF_ADD_PIPELINING_GROUP = 1228,
    ACF_REGISTER_BYPASS = 1229,
    ACF_FAST_FORWARD_MAX_RECOMMENDATIONS = 1230,
    ACF_REGISTER_INITIAL_STATE = 1231,
    // User directives on an instance, which the compiler hands to the atom-modification manager.
    ACF_DONT_TOUCH = 1232,
    ACF_PRESERVE_REGISTER = 1233,
    // Settings of the host itself, behind the device-utility queries.
    ACF_HIPI_DEPOPULATION = 2001,
    ACF_LEIM_HIPI_DEPOPULATION = 2002,
    ACF_EARLY_RETIMING = 2003,
    ACF_VEXEL_AWARE_OPTIMIZE_TIMING = 2004,
    // User regions an instance belongs to (the region's name), behind the region utility.
    ACF_FIXED_REGION = 2005,
    ACF_FLOATING_REGION = 2006,
    // ON puts the net the instance drives on the device's global (clock) network; OFF, or no
    // assignment, keeps it on local routing.
    ACF_GLOBAL_SIGNAL = 2007,
};

// Enumeration values of enumerated settings (16-bit).
using ACF_ENUM_VALUE_ENUM = uint16_t;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_NOT_SET = 49;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_OFF = 200;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_ON = 201; // optimize hold timing: on
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_BALANCED = 300;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_HIGH_PERFORMANCE_EFFORT = 301;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_AGGRESSIVE_PERFORMANCE = 302;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_AGGRESSIVE_AREA = 303;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_AGGRESSIVE_POWER = 304;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_PULSE_WIDTH_0 = 410;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_PULSE_WIDTH_1 = 411;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_PULSE_WIDTH_2 = 412;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_PULSE_WIDTH_3 = 414;
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_FORBID = 428; // routing register: never in a slot
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_FORCE = 429;  // routing register: always in a slot
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_KEEP = 430;   // Fast Forward: keep the asynch clear / the user directive
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_REMOVE = 431; // Fast Forward: drop it (an asynch clear may be converted)
constexpr ACF_ENUM_VALUE_ENUM ACF_ENUM_CONVERT = 432;

// Value kinds of settings; HDB_DERIVED_OPTION<kind, 0> reads a setting of that kind.
enum HDB_VALUE_KIND : int {
    HDB_VALUE_BOOL = 1,
    HDB_VALUE_STRING = 2,
    HDB_VALUE_INT = 4,
    HDB_VALUE_ENUM = 6,
};

// Assignment kinds of HDB_CREATE_ASGN_INFO.
constexpr int HDB_ASGN_KIND_GLOBAL = 13;
constexpr int HDB_ASGN_KIND_INSTANCE = 14;

// Assignment flags (HDB_ASSIGNMENT::test_flag).
constexpr int HDB_ASGN_FLAG_DEFAULT_VALUE = 9; // the value is the setting's built-in default
