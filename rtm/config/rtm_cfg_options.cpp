// Definitions of the engine option objects, generated from config/rtm_cfg_options.def. They are
// constructed in the order of the list when the library loads; each registers itself under its
// name and reads its INI key at once. Only this file instantiates them; everything else sees the
// extern declarations of config/rtm_cfg.h.
#include "config/rtm_cfg.h"

namespace {

// Position of every option in the list: a dependent option whose master comes later cannot read
// the master's value yet and starts from the master's compiled-in default instead.
enum RTM_CFG_OPTION_INDEX : int {
#define RTM_CFG_BOOL_OPTION(name, dflt) IDX_##name,
#define RTM_CFG_INT_OPTION(name, dflt) IDX_##name,
#define RTM_CFG_FLOAT_OPTION(name, dflt) IDX_##name,
#define RTM_CFG_BOOL_DFLT_OPTION(name, master) IDX_##name,
#include "config/rtm_cfg_options.def"
#undef RTM_CFG_BOOL_OPTION
#undef RTM_CFG_INT_OPTION
#undef RTM_CFG_FLOAT_OPTION
#undef RTM_CFG_BOOL_DFLT_OPTION
    IDX_COUNT
};

// Compiled-in defaults of the boolean options (the possible masters).
#define RTM_CFG_BOOL_OPTION(name, dflt) constexpr bool DECL_##name = dflt;
#define RTM_CFG_INT_OPTION(name, dflt)
#define RTM_CFG_FLOAT_OPTION(name, dflt)
#define RTM_CFG_BOOL_DFLT_OPTION(name, master)
#include "config/rtm_cfg_options.def"
#undef RTM_CFG_BOOL_OPTION
#undef RTM_CFG_INT_OPTION
#undef RTM_CFG_FLOAT_OPTION
#undef RTM_CFG_BOOL_DFLT_OPTION

} // namespace

namespace RTM_CFG {

#define RTM_CFG_BOOL_OPTION(name, dflt) RTM_CFG_BOOL name(#name, dflt);
#define RTM_CFG_INT_OPTION(name, dflt) RTM_CFG_INT name(#name, dflt);
#define RTM_CFG_FLOAT_OPTION(name, dflt) RTM_CFG_FLOAT name(#name, dflt);
#define RTM_CFG_BOOL_DFLT_OPTION(name, master) \
    RTM_CFG_BOOL_DFLT name(#name, &master, IDX_##master < IDX_##name, DECL_##master);
#include "config/rtm_cfg_options.def"
#undef RTM_CFG_BOOL_OPTION
#undef RTM_CFG_INT_OPTION
#undef RTM_CFG_FLOAT_OPTION
#undef RTM_CFG_BOOL_DFLT_OPTION

const RTM_CFG_MODE_SELECTOR RTM_USE_FREE_FF_AFTER_LUT = {
    rtm_cfg_is_early_retimer, &RTM_USE_FREE_FF_AFTER_LUT_IN_EARLY_RETIMER,
    &RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER};
const RTM_CFG_MODE_SELECTOR RTM_MINIMIZE_SETUP_COST = {
    rtm_cfg_is_early_retimer, &RTM_MINIMIZE_SETUP_COST_IN_EARLY_RETIMER,
    &RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER};

} // namespace RTM_CFG
