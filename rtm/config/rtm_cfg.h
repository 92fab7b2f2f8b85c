// Engine options: the option kinds, the registry of options by name, the changed-option set and
// its "INIs set:" listing, the flow mode and the per-flow-mode defaults.
//
// Every engine option is one global object in the namespace RTM_CFG, named exactly like its INI key
// (config/rtm_cfg_options.def lists them). Engine code reads an option as a plain value:
//     if (RTM_CFG::RTM_DUMP_GRAPHS) ...;  int n = RTM_CFG::RTM_MAX_NON_FFC_ITERATIONS;
// The objects are defined in rtm_cfg_options.cpp, constructed, registered and read from the INI
// when the library loads. Included by the whole engine, so it stays light.
#pragma once

#include <cstdint>

class RTM_ZSF;
class RTM_ENV;

// Flow modes given to rtm_cfg_initialize_for_flow.
enum RTM_CFG_FLOW_MODE : int32_t {
    RTM_CFG_FLOW_MODE_NONE = 0,
    RTM_CFG_FLOW_MODE_EARLY_RETIMER = 1,
    RTM_CFG_FLOW_MODE_RACAD = 2,
    RTM_CFG_FLOW_MODE_DEPOPULATION = 3,
    RTM_CFG_FLOW_MODE_POST_FIT_RETIMER = 4,
};

// Base of every option: its name is its INI key (static text, never owned).
class RTM_CFG_INI
{
public:
    enum KIND { KIND_BOOL, KIND_INT, KIND_FLOAT, KIND_BOOL_DFLT };

    explicit RTM_CFG_INI(const char *name);
    virtual ~RTM_CFG_INI();
    virtual void set_name(const char *name);
    virtual const char *get_name() const;
    // Reads the current value from the INI settings, falling back to the current default.
    virtual void refresh() = 0;
    // Current default := compiled-in default (the value does not change).
    virtual void reset_default() = 0;

    // Introspection for listings (the vexel front end, tests).
    virtual KIND get_kind() const = 0;
    // True when the value equals the current default.
    virtual bool is_value_default() const = 0;
    // Value and compiled-in default as INI text ("on"/"off", "%d", "%g").
    virtual void format_value(char *buf, int size) const = 0;
    virtual void format_declared_default(char *buf, int size) const = 0;

    RTM_CFG_INI(const RTM_CFG_INI &) = delete;
    RTM_CFG_INI &operator=(const RTM_CFG_INI &) = delete;

protected:
    const char *m_name;
};

class RTM_CFG_BOOL final : public RTM_CFG_INI
{
public:
    RTM_CFG_BOOL(const char *name, bool dflt);
    operator bool() const { return m_value; }
    bool get_value() const { return m_value; }
    void set_value(bool v) { m_value = v; }
    bool get_default() const { return m_default; }
    void set_default(bool v) { m_default = v; }
    bool get_declared_default() const { return m_declared_default; }

    void refresh() override;
    void reset_default() override;
    KIND get_kind() const override { return KIND_BOOL; }
    bool is_value_default() const override { return m_value == m_default; }
    void format_value(char *buf, int size) const override;
    void format_declared_default(char *buf, int size) const override;

private:
    bool m_declared_default;
    bool m_default;
    bool m_value;
};

class RTM_CFG_INT final : public RTM_CFG_INI
{
public:
    RTM_CFG_INT(const char *name, int32_t dflt);
    operator int32_t() const { return m_value; }
    int32_t get_value() const { return m_value; }
    void set_value(int32_t v) { m_value = v; }
    int32_t get_default() const { return m_default; }
    void set_default(int32_t v) { m_default = v; }
    int32_t get_declared_default() const { return m_declared_default; }

    void refresh() override;
    void reset_default() override;
    KIND get_kind() const override { return KIND_INT; }
    bool is_value_default() const override { return m_value == m_default; }
    void format_value(char *buf, int size) const override;
    void format_declared_default(char *buf, int size) const override;

private:
    int32_t m_declared_default;
    int32_t m_default;
    int32_t m_value;
};

class RTM_CFG_FLOAT final : public RTM_CFG_INI
{
public:
    RTM_CFG_FLOAT(const char *name, float dflt);
    operator float() const { return m_value; }
    float get_value() const { return m_value; }
    void set_value(float v) { m_value = v; }
    float get_default() const { return m_default; }
    void set_default(float v) { m_default = v; }
    float get_declared_default() const { return m_declared_default; }

    void refresh() override;
    void reset_default() override;
    KIND get_kind() const override { return KIND_FLOAT; }
    bool is_value_default() const override { return m_value == m_default; }
    void format_value(char *buf, int size) const override;
    void format_declared_default(char *buf, int size) const override;

private:
    float m_declared_default;
    float m_default;
    float m_value;
};

// A boolean whose default is the current value of another (master) option.
class RTM_CFG_BOOL_DFLT final : public RTM_CFG_INI
{
public:
    // master_constructed is false only when the master is defined after this option: then the
    // master's compiled-in default serves as the first default.
    RTM_CFG_BOOL_DFLT(const char *name, const RTM_CFG_BOOL *master, bool master_constructed,
                      bool master_declared_default);
    operator bool() const { return m_value; }
    bool get_value() const { return m_value; }
    void set_value(bool v) { m_value = v; }
    const RTM_CFG_BOOL *get_master() const { return m_master; }

    void refresh() override;
    void reset_default() override {}
    KIND get_kind() const override { return KIND_BOOL_DFLT; }
    bool is_value_default() const override { return m_value == m_master->get_value(); }
    void format_value(char *buf, int size) const override;
    void format_declared_default(char *buf, int size) const override;

private:
    const RTM_CFG_BOOL *m_master;
    bool m_value;
};

// Chooses one of two options by a predicate; no INI key of its own.
struct RTM_CFG_MODE_SELECTOR
{
    bool (*predicate)();
    const RTM_CFG_BOOL *if_true;
    const RTM_CFG_BOOL *if_false;
    operator bool() const { return predicate() ? if_true->get_value() : if_false->get_value(); }
};

// The option objects.
namespace RTM_CFG {
#define RTM_CFG_BOOL_OPTION(name, dflt) extern RTM_CFG_BOOL name;
#define RTM_CFG_INT_OPTION(name, dflt) extern RTM_CFG_INT name;
#define RTM_CFG_FLOAT_OPTION(name, dflt) extern RTM_CFG_FLOAT name;
#define RTM_CFG_BOOL_DFLT_OPTION(name, master) extern RTM_CFG_BOOL_DFLT name;
#include "config/rtm_cfg_options.def"
#undef RTM_CFG_BOOL_OPTION
#undef RTM_CFG_INT_OPTION
#undef RTM_CFG_FLOAT_OPTION
#undef RTM_CFG_BOOL_DFLT_OPTION

extern const RTM_CFG_MODE_SELECTOR RTM_USE_FREE_FF_AFTER_LUT;
extern const RTM_CFG_MODE_SELECTOR RTM_MINIMIZE_SETUP_COST;
} // namespace RTM_CFG

// Process-wide state beside the options.
extern int32_t rtm_cfg_flow_mode;
extern bool rtm_cfg_fast_forward_flow;
extern bool rtm_cfg_depopulation_enabled;
extern bool rtm_cfg_partition_forced_writable;

// Registry (called by the option constructors and destructors).
void rtm_cfg_register(const char *name, RTM_CFG_INI *callback);
void rtm_cfg_unregister(const char *name, RTM_CFG_INI *callback);
// The registered option of a name, or null.
RTM_CFG_INI *rtm_cfg_find(const char *name);
// Calls f for every registered option, in the registry's order.
void rtm_cfg_for_each(void (*f)(RTM_CFG_INI *opt, void *ctx), void *ctx);
int rtm_cfg_num_registered();

// Passes over all options.
void rtm_cfg_refresh_all();
void rtm_cfg_reset_all_defaults();

// Records an INI key as set to something other than its fallback.
void rtm_cfg_note_changed(const char *name);
// True when the key is in the changed-option set.
bool rtm_cfg_is_changed(const char *name);
// The changed keys in the set's iteration order (the order of "INIs set:").
void rtm_cfg_changed_names(void (*f)(const char *name, void *ctx), void *ctx);

// cfg_is_on that records the key in the changed-option set when the result differs from fallback.
bool rtm_cfg_is_on(const char *name, bool fallback);
// Writes "INIs set:" and one "    NAME=TEXT" line per changed key to the debug log.
void rtm_cfg_print_changed_inis();

bool rtm_cfg_is_early_retimer();
bool rtm_cfg_hold_is_off();
namespace RTM_CFG {
// The same test under the name assertion texts use.
inline bool is_hold_off()
{
    return rtm_cfg_hold_is_off();
}
} // namespace RTM_CFG

// Body of the Tcl command rtm_cfg -config NAME -value TEXT: sets the INI key and refreshes every
// option. Returns 0.
int rtm_cfg_set_and_refresh(const char *name, const char *value);

// Adapts the options to a flow (per-flow-mode defaults, INI refresh, forced values).
void rtm_cfg_initialize_for_flow(const RTM_ZSF *zsf, int32_t flow_mode, const RTM_ENV *env, bool unit_test);
