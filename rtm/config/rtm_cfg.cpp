// Engine options: kinds, registry, refresh and reset passes, the changed-option set with its
// "INIs set:" listing, and the body of the rtm_cfg Tcl command. The per-flow-mode defaults are in
// rtm_cfg_flow.cpp.
#include "config/rtm_cfg.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "host/support/cfg/cfg.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg_changed.h"
#include "core/rtm_dbg.h"

// Keeps a registry of named engine options, reads their values from the host's INI library and
// remembers which ones differ from their default. An option registers itself in its base
// constructor and then takes its first value; later passes over the registry refresh the values or
// restore the defaults. Each read passes the option's current default, or its master's value, as
// the fallback, and a result unlike that fallback puts the name in the changed set. A refresh adds
// names to that set but does not take them out.
int32_t rtm_cfg_flow_mode = 0;
bool rtm_cfg_fast_forward_flow = false;
bool rtm_cfg_depopulation_enabled = false;
bool rtm_cfg_partition_forced_writable = false;

namespace {

// Created by the first registration (during static initialisation) and never destroyed, so
// options destroyed at exit can still unregister.
std::unordered_map<std::string, RTM_CFG_INI *> *s_rtm_cfg_inis = nullptr;

} // namespace

// ---- registry ---------------------------------------------------------------------------------

void rtm_cfg_register(const char *name, RTM_CFG_INI *callback)
{
    // The pointer is constant-initialised to null, so this test holds even when an option in
    // another source file is constructed first.
    if (s_rtm_cfg_inis == nullptr)
        s_rtm_cfg_inis = new std::unordered_map<std::string, RTM_CFG_INI *>();
    // Names must be unique, since the assignment below would replace the earlier option's pointer.
    RTM_ASSERT(s_rtm_cfg_inis->find(name) == s_rtm_cfg_inis->end());
    (*s_rtm_cfg_inis)[name] = callback;
}

void rtm_cfg_unregister(const char *name, RTM_CFG_INI *callback)
{
    if (s_rtm_cfg_inis == nullptr)
        return;
    RTM_ASSERT(s_rtm_cfg_inis->find(name) != s_rtm_cfg_inis->end());
    // The entry must belong to the option being destroyed, or another live option would drop out
    // of the refresh passes.
    RTM_ASSERT(s_rtm_cfg_inis->at(name) == callback);
    s_rtm_cfg_inis->erase(name);
}

RTM_CFG_INI *rtm_cfg_find(const char *name)
{
    if (s_rtm_cfg_inis == nullptr)
        return nullptr;
    auto it = s_rtm_cfg_inis->find(name);
    return it == s_rtm_cfg_inis->end() ? nullptr : it->second;
}

// The order is that of a hash map and so unspecified. The callback must not create or destroy
// options, as that changes the map during the walk.
void rtm_cfg_for_each(void (*f)(RTM_CFG_INI *opt, void *ctx), void *ctx)
{
    if (s_rtm_cfg_inis == nullptr)
        return;
    for (auto &entry : *s_rtm_cfg_inis)
        f(entry.second, ctx);
}

int rtm_cfg_num_registered()
{
    return s_rtm_cfg_inis == nullptr ? 0 : static_cast<int>(s_rtm_cfg_inis->size());
}

// A dependent option reads its master when refreshed; refreshing the dependents after all other
// options makes a pass see every master's new value, whatever the registry's order.
void rtm_cfg_refresh_all()
{
    if (s_rtm_cfg_inis == nullptr)
        return;
    for (auto &entry : *s_rtm_cfg_inis)
        if (entry.second->get_kind() != RTM_CFG_INI::KIND_BOOL_DFLT)
            entry.second->refresh();
    // One extra pass is enough because a master is an RTM_CFG_BOOL, never itself a dependent
    // option.
    for (auto &entry : *s_rtm_cfg_inis)
        if (entry.second->get_kind() == RTM_CFG_INI::KIND_BOOL_DFLT)
            entry.second->refresh();
}

// Restores defaults only; the values in use follow at the next refresh.
void rtm_cfg_reset_all_defaults()
{
    if (s_rtm_cfg_inis == nullptr)
        return;
    for (auto &entry : *s_rtm_cfg_inis)
        entry.second->reset_default();
}

// ---- changed-option set -----------------------------------------------------------------------

void rtm_cfg_note_changed(const char *name)
{
    rtm_cfg_changed_inis().insert(name);
}

bool rtm_cfg_is_changed(const char *name)
{
    return rtm_cfg_changed_inis().contains(name);
}

void rtm_cfg_changed_names(void (*f)(const char *name, void *ctx), void *ctx)
{
    rtm_cfg_changed_inis().for_each(f, ctx);
}

// Reads the INI library directly, so the name need not belong to a registered option. With a
// fallback of true, a setting of off is noted as changed and a setting of on is not.
bool rtm_cfg_is_on(const char *name, bool fallback)
{
    bool result = cfg_is_on(std::string(name), fallback);
    if (result != fallback)
        rtm_cfg_note_changed(name);
    return result;
}

void rtm_cfg_print_changed_inis()
{
    rtm_dbg_print("INIs set:");
    // Walk a copy: the names are looked up in the INI library while printing.
    RTM_CFG_CHANGED_SET copy = rtm_cfg_changed_inis();
    copy.for_each(
        [](const char *name, void *) {
            // Prints the text the INI library holds, not the value an option parsed from it.
            std::string text = cfg_get_value(std::string(name));
            rtm_dbg_print("    %s=%s", name, text.c_str());
        },
        nullptr);
}

bool rtm_cfg_is_early_retimer()
{
    return rtm_cfg_flow_mode == RTM_CFG_FLOW_MODE_EARLY_RETIMER;
}

bool rtm_cfg_hold_is_off()
{
    // Both kinds of hold constraint must be disabled; one switch alone leaves hold active.
    return RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS && RTM_CFG::RTM_HOLD_DISABLE_STATIC_CONSTRAINTS;
}

// Refreshes every option, not just the named one, because dependent options may follow it. The
// name is not checked against the registry, and the result is always 0.
int rtm_cfg_set_and_refresh(const char *name, const char *value)
{
    rtm_dbg_print("Setting cfg %s=%s", name, value);
    cfg_set_value(std::string(name), std::string(value));
    rtm_cfg_refresh_all();
    return 0;
}

// ---- option kinds -----------------------------------------------------------------------------

RTM_CFG_INI::RTM_CFG_INI(const char *name) : m_name(name)
{
    // Only the base part exists at this point, so a virtual refresh() could not reach the derived
    // class; each derived constructor takes the first value itself.
    rtm_cfg_register(name, this);
}

RTM_CFG_INI::~RTM_CFG_INI()
{
    rtm_cfg_unregister(m_name, this);
}

void RTM_CFG_INI::set_name(const char *name)
{
    // Keeps the pointer, not a copy, so the text must outlive its use by the option.
    m_name = name;
}

const char *RTM_CFG_INI::get_name() const
{
    return m_name;
}

static void format_bool(char *buf, int size, bool v)
{
    std::snprintf(buf, static_cast<size_t>(size), "%s", v ? "on" : "off");
}

// Three values are kept apart: the declared default stays as constructed, m_default is the
// fallback for reads and can be restored from it, and m_value is the one in effect.
RTM_CFG_BOOL::RTM_CFG_BOOL(const char *name, bool dflt)
    : RTM_CFG_INI(name), m_declared_default(dflt), m_default(dflt), m_value(dflt)
{
    refresh();
}

void RTM_CFG_BOOL::refresh()
{
    m_value = cfg_is_on(std::string(m_name), m_default);
    // An INI entry that merely repeats the default is not noted.
    if (m_value != m_default)
        rtm_cfg_note_changed(m_name);
}

void RTM_CFG_BOOL::reset_default()
{
    // m_value keeps its old setting until refresh() runs.
    m_default = m_declared_default;
}

void RTM_CFG_BOOL::format_value(char *buf, int size) const
{
    format_bool(buf, size, m_value);
}

void RTM_CFG_BOOL::format_declared_default(char *buf, int size) const
{
    format_bool(buf, size, m_declared_default);
}

RTM_CFG_INT::RTM_CFG_INT(const char *name, int32_t dflt)
    : RTM_CFG_INI(name), m_declared_default(dflt), m_default(dflt), m_value(dflt)
{
    refresh();
}

void RTM_CFG_INT::refresh()
{
    m_value = cfg_get_int_value(std::string(m_name), m_default);
    // With a default of 10, a setting of 25 is noted and an explicit 10 is not.
    if (m_value != m_default)
        rtm_cfg_note_changed(m_name);
}

void RTM_CFG_INT::reset_default()
{
    m_default = m_declared_default;
}

void RTM_CFG_INT::format_value(char *buf, int size) const
{
    std::snprintf(buf, static_cast<size_t>(size), "%d", m_value);
}

void RTM_CFG_INT::format_declared_default(char *buf, int size) const
{
    std::snprintf(buf, static_cast<size_t>(size), "%d", m_declared_default);
}

RTM_CFG_FLOAT::RTM_CFG_FLOAT(const char *name, float dflt)
    : RTM_CFG_INI(name), m_declared_default(dflt), m_default(dflt), m_value(dflt)
{
    refresh();
}

void RTM_CFG_FLOAT::refresh()
{
    double result = cfg_get_double_value(std::string(m_name), static_cast<double>(m_default));
    // Narrowed before the comparison: 0.1 read as a double differs from the float 0.1, but equals
    // it once converted, so an unchanged default is not noted.
    m_value = static_cast<float>(result);
    // NaN compares unequal even to itself, so a NaN on either side is noted at every refresh.
    if (m_value != m_default || std::isnan(m_value) || std::isnan(m_default))
        rtm_cfg_note_changed(m_name);
}

void RTM_CFG_FLOAT::reset_default()
{
    m_default = m_declared_default;
}

void RTM_CFG_FLOAT::format_value(char *buf, int size) const
{
    std::snprintf(buf, static_cast<size_t>(size), "%g", static_cast<double>(m_value));
}

void RTM_CFG_FLOAT::format_declared_default(char *buf, int size) const
{
    std::snprintf(buf, static_cast<size_t>(size), "%g", static_cast<double>(m_declared_default));
}

// During static initialisation the master may not be constructed yet and its value must not be
// read, so the caller passes its declared default instead. The master's real value is picked up at
// the next refresh().
RTM_CFG_BOOL_DFLT::RTM_CFG_BOOL_DFLT(const char *name, const RTM_CFG_BOOL *master, bool master_constructed,
                                     bool master_declared_default)
    : RTM_CFG_INI(name), m_master(master),
      m_value(master_constructed ? master->get_value() : master_declared_default)
{
    // The first read falls back to the value just taken (the master may not exist yet).
    bool fallback = m_value;
    m_value = cfg_is_on(std::string(m_name), fallback);
    if (m_value != fallback)
        rtm_cfg_note_changed(m_name);
}

void RTM_CFG_BOOL_DFLT::refresh()
{
    // The master must be refreshed first. If it turns on and this option has no setting of its
    // own, the option turns on too but is not noted, as it equals its fallback.
    bool fallback = m_master->get_value();
    m_value = cfg_is_on(std::string(m_name), fallback);
    if (m_value != fallback)
        rtm_cfg_note_changed(m_name);
}

void RTM_CFG_BOOL_DFLT::format_value(char *buf, int size) const
{
    format_bool(buf, size, m_value);
}

void RTM_CFG_BOOL_DFLT::format_declared_default(char *buf, int size) const
{
    // Shows the master's name after an equals sign, because the default is whatever the master's
    // value is rather than a fixed on or off.
    std::snprintf(buf, static_cast<size_t>(size), "=%s", m_master->get_name());
}

// ---- internal helpers -------------------------------------------------------------------------

RTM_CFG_CHANGED_SET &rtm_cfg_changed_inis()
{
    // Made on first use because options constructed during static initialisation may already note
    // changes, and never deleted so it stays usable during exit.
    static RTM_CFG_CHANGED_SET *s_set = new RTM_CFG_CHANGED_SET();
    return *s_set;
}
