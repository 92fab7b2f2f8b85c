// Project settings and assignments: the table of known settings, typed values, option interfaces
// with inheritance, and the store of a project.
#include "host/design/hdb/hdb_option.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "host/support/msg/msg_internal_error.h"

namespace {

// Turns setting ids and texts into typed assignments and finds the one that applies to the project
// or to an instance. An HDB_OPTION_DB owns one project interface and a tree of instance interfaces
// keyed by path, and an interface owns its assignments. create_assignment takes the kind from this
// table, builds the matching object with new_assignment and lets set_value check the text.
// hdb_find_single_assignment reads back: the interface's own assignment first, then the computed
// default for the project or the parent levels for an instance. The store's recursive mutex guards
// the maps.
const std::vector<HDB_SETTING_INFO> &settings_table()
{
    // An entry holds the id, the name, the kind, the values an enum setting accepts and the
    // default as text. Names must be in upper case, since lookups compare them with upper-cased
    // input. A null default means that an unassigned setting yields no assignment at all, which
    // differs from OFF or 0. A default goes through set_value like user text and must suit its
    // kind. OPTIMIZE_HOLD_TIMING is an enum rather than a bool, so it takes "ON" but refuses
    // "YES".
    static const std::vector<HDB_SETTING_INFO> s_table = {
        {ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, "TIMING_CCPP_TRADEOFF_TOLERANCE", HDB_VALUE_INT, {}, nullptr},
        {ACF_OPTIMIZATION_MODE, "OPTIMIZATION_MODE", HDB_VALUE_ENUM,
         {ACF_ENUM_BALANCED, ACF_ENUM_HIGH_PERFORMANCE_EFFORT, ACF_ENUM_AGGRESSIVE_PERFORMANCE,
          ACF_ENUM_AGGRESSIVE_AREA, ACF_ENUM_AGGRESSIVE_POWER},
         "BALANCED"},
        // Default: on when OPTIMIZATION_MODE asks for performance (see get_project_default).
        {ACF_HIGH_PERFORMANCE_EFFORT, "HIGH_PERFORMANCE_EFFORT", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_RETIME_RAMS, "RETIME_RAMS", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_RETIME_DSPS, "RETIME_DSPS", HDB_VALUE_BOOL, {}, nullptr},
        // On: a register the design declares don't care at power-up (BLIF initial value 2 or 3) is
        // treated as such; registers with a declared value keep it either way.
        {ACF_ALLOW_POWER_UP_DONT_CARE, "ALLOW_POWER_UP_DONT_CARE", HDB_VALUE_BOOL, {}, "ON"},
        {ACF_ENABLE_NO_HIPI_INITIALIZATION_FLOW, "ENABLE_NO_HIPI_INITIALIZATION_FLOW", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_ENABLE_FORMAL_VERIFICATION, "ENABLE_FORMAL_VERIFICATION", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_FRACTAL_SYNTHESIS, "FRACTAL_SYNTHESIS", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_OPTIMIZE_HOLD_TIMING, "OPTIMIZE_HOLD_TIMING", HDB_VALUE_ENUM, {ACF_ENUM_OFF, ACF_ENUM_ON}, "ON"},
        {ACF_MULTI_CORNER_TIMING, "MULTI_CORNER_TIMING", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_PERIPHERY_REGISTER, "PERIPHERY_REGISTER", HDB_VALUE_INT, {}, nullptr},
        {ACF_DUPLICATE_REGISTER, "DUPLICATE_REGISTER", HDB_VALUE_INT, {}, nullptr},
        {ACF_REGISTER_PULSE_WIDTH, "REGISTER_PULSE_WIDTH", HDB_VALUE_ENUM,
         {ACF_ENUM_PULSE_WIDTH_0, ACF_ENUM_PULSE_WIDTH_1, ACF_ENUM_PULSE_WIDTH_2, ACF_ENUM_PULSE_WIDTH_3}, nullptr},
        {ACF_ROUTING_REGISTER, "ROUTING_REGISTER", HDB_VALUE_ENUM, {ACF_ENUM_FORBID, ACF_ENUM_FORCE}, nullptr},
        {ACF_ROUTING_REGISTER_LOCATION, "ROUTING_REGISTER_LOCATION", HDB_VALUE_STRING, {}, nullptr},
        {ACF_FAST_FORWARD_ON_HIERARCHY, "VEXEL_RETIMER_FAST_FORWARD_ON_HIERARCHY", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_FAST_FORWARD_ADD_PIPELINING_MAX, "VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX", HDB_VALUE_INT, {},
         nullptr},
        {ACF_FAST_FORWARD_ASYNCH_CLEAR, "VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR", HDB_VALUE_ENUM,
         {ACF_ENUM_REMOVE, ACF_ENUM_CONVERT, ACF_ENUM_KEEP}, nullptr},
        {ACF_FAST_FORWARD_USER_PRESERVE, "VEXEL_RETIMER_FAST_FORWARD_USER_PRESERVE", HDB_VALUE_ENUM,
         {ACF_ENUM_REMOVE, ACF_ENUM_KEEP}, nullptr},
        {ACF_FAST_FORWARD_FALSE_PATH, "VEXEL_RETIMER_FAST_FORWARD_FALSE_PATH", HDB_VALUE_ENUM,
         {ACF_ENUM_REMOVE, ACF_ENUM_KEEP}, nullptr},
        {ACF_FAST_FORWARD_UNREGISTERED_DSPS, "VEXEL_RETIMER_FAST_FORWARD_UNREGISTERED_DSPS", HDB_VALUE_BOOL, {},
         nullptr},
        {ACF_FAST_FORWARD_UNREGISTERED_RAMS, "VEXEL_RETIMER_FAST_FORWARD_UNREGISTERED_RAMS", HDB_VALUE_BOOL, {},
         nullptr},
        {ACF_FAST_FORWARD_EMULATE_ALL, "VEXEL_RETIMER_FAST_FORWARD_EMULATE_ALL", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_FAST_FORWARD_EMULATE_ADD_PIPELINING, "VEXEL_RETIMER_FAST_FORWARD_EMULATE_ADD_PIPELINING", HDB_VALUE_INT,
         {}, nullptr},
        {ACF_FAST_FORWARD_EMULATE_ASYNCH_CLEAR, "VEXEL_RETIMER_FAST_FORWARD_EMULATE_ASYNCH_CLEAR", HDB_VALUE_ENUM,
         {ACF_ENUM_REMOVE, ACF_ENUM_CONVERT, ACF_ENUM_KEEP}, nullptr},
        {ACF_FAST_FORWARD_EMULATE_USER_PRESERVE, "VEXEL_RETIMER_FAST_FORWARD_EMULATE_USER_PRESERVE", HDB_VALUE_ENUM,
         {ACF_ENUM_REMOVE, ACF_ENUM_KEEP}, nullptr},
        {ACF_ADD_PIPELINING, "ADD_PIPELINING", HDB_VALUE_INT, {}, nullptr},
        {ACF_ENABLE_ADD_PIPELINING, "ENABLE_ADD_PIPELINING", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_ADD_PIPELINING_GROUP, "ADD_PIPELINING_GROUP", HDB_VALUE_STRING, {}, nullptr},
        {ACF_REGISTER_BYPASS, "REGISTER_BYPASS", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_FAST_FORWARD_MAX_RECOMMENDATIONS, "VEXEL_RETIMER_FAST_FORWARD_MAX_RECOMMENDATIONS", HDB_VALUE_INT, {},
         nullptr},
        {ACF_REGISTER_INITIAL_STATE, "REGISTER_INITIAL_STATE", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_DONT_TOUCH, "DONT_TOUCH", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_PRESERVE_REGISTER, "PRESERVE_REGISTER", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_HIPI_DEPOPULATION, "HIPI_DEPOPULATION", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_LEIM_HIPI_DEPOPULATION, "LEIM_HIPI_DEPOPULATION", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_EARLY_RETIMING, "EARLY_RETIMING", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_VEXEL_AWARE_OPTIMIZE_TIMING, "VEXEL_AWARE_OPTIMIZE_TIMING", HDB_VALUE_BOOL, {}, nullptr},
        {ACF_FIXED_REGION, "FIXED_REGION", HDB_VALUE_STRING, {}, nullptr},
        {ACF_FLOATING_REGION, "FLOATING_REGION", HDB_VALUE_STRING, {}, nullptr},
        {ACF_GLOBAL_SIGNAL, "GLOBAL_SIGNAL", HDB_VALUE_BOOL, {}, nullptr},
    };
    return s_table;
}

struct ENUM_NAME
{
    ACF_ENUM_VALUE_ENUM value;
    const char *name;
};

// A new enum value needs a row here as well as a place in the enum_values of its setting. Without
// the row it prints as a number, and set_value accepts it only as that number. Names stay in upper
// case because set_value compares them with upper-cased text.
const ENUM_NAME k_enum_names[] = {
    {ACF_ENUM_OFF, "OFF"},
    {ACF_ENUM_ON, "ON"},
    {ACF_ENUM_BALANCED, "BALANCED"},
    {ACF_ENUM_HIGH_PERFORMANCE_EFFORT, "HIGH_PERFORMANCE_EFFORT"},
    {ACF_ENUM_AGGRESSIVE_PERFORMANCE, "AGGRESSIVE_PERFORMANCE"},
    {ACF_ENUM_AGGRESSIVE_AREA, "AGGRESSIVE_AREA"},
    {ACF_ENUM_AGGRESSIVE_POWER, "AGGRESSIVE_POWER"},
    {ACF_ENUM_PULSE_WIDTH_0, "PULSE_WIDTH_0"},
    {ACF_ENUM_PULSE_WIDTH_1, "PULSE_WIDTH_1"},
    {ACF_ENUM_PULSE_WIDTH_2, "PULSE_WIDTH_2"},
    {ACF_ENUM_PULSE_WIDTH_3, "PULSE_WIDTH_3"},
    {ACF_ENUM_FORBID, "FORBID"},
    {ACF_ENUM_FORCE, "FORCE"},
    {ACF_ENUM_REMOVE, "REMOVE"},
    {ACF_ENUM_CONVERT, "CONVERT"},
    {ACF_ENUM_KEEP, "KEEP"},
};

std::string upper(const std::string &s)
{
    std::string u = s;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and char may be signed.
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool parse_int(const std::string &text, long long lo, long long hi, long long &out)
{
    // strtoll would read an empty text as 0 and leave end at the terminator, which looks like
    // success below.
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for a new one.
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // Text left over after the digits fails, as in "12x", and so does a text without digits. On
    // failure out keeps its old value.
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

} // namespace

// ---- setting table ----------------------------------------------------------------------------

const std::vector<HDB_SETTING_INFO> &hdb_all_settings()
{
    return settings_table();
}

const HDB_SETTING_INFO *hdb_find_setting(int id)
{
    for (const auto &s : settings_table())
        if (s.id == id)
            return &s;
    return nullptr;
}

const HDB_SETTING_INFO *hdb_find_setting_by_name(const std::string &name)
{
    long long id = 0;
    // Digits are taken as an id, and an id that is not in the table gives null without a search by
    // name. A negative number fails the range and is then compared as a name.
    if (parse_int(name, 0, INT32_MAX, id))
        return hdb_find_setting(static_cast<int>(id));
    std::string u = upper(name);
    for (const auto &s : settings_table())
        if (u == s.name)
            return &s;
    // The names the retimer's advice gives for allowing registers across RAM and DSP blocks.
    if (u == "ALLOW_RAM_RETIMING")
        return hdb_find_setting(ACF_RETIME_RAMS);
    if (u == "ALLOW_DSP_RETIMING")
        return hdb_find_setting(ACF_RETIME_DSPS);
    return nullptr;
}

std::string acf_variable_type_to_string(int id)
{
    const HDB_SETTING_INFO *s = hdb_find_setting(id);
    // An unknown id comes back as its number, so messages can name a setting that is not in the
    // table.
    return s ? std::string(s->name) : std::to_string(id);
}

std::string acf_enum_type_to_string(ACF_ENUM_VALUE_ENUM value)
{
    for (const auto &e : k_enum_names)
        if (e.value == value)
            return e.name;
    // ACF_ENUM_NOT_SET has no row in the name table and is written as its number. set_value
    // accepts that number again for any enum setting, so the text can be read back.
    return std::to_string(value);
}

// ---- assignments ------------------------------------------------------------------------------

bool HDB_ASSIGNMENT::set_value(const std::string &text, std::string *error)
{
    // Returns false so that a case can fail with a single return. The cases below fail before they
    // touch a member, so a refused text leaves the old value in place.
    auto fail = [&](const std::string &what) {
        if (error)
            *error = what;
        return false;
    };
    const std::string name = acf_variable_type_to_string(m_variable);
    switch (m_kind) {
    case HDB_VALUE_BOOL: {
        std::string u = upper(text);
        if (u == "ON" || u == "TRUE" || u == "YES" || u == "1")
            m_bool = true;
        else if (u == "OFF" || u == "FALSE" || u == "NO" || u == "0")
            m_bool = false;
        else
            return fail("setting " + name + " takes ON or OFF, not '" + text + "'");
        // m_text holds one spelling per value, whatever the input was: "yes", "True" and "1" are
        // kept as "ON".
        m_text = m_bool ? "ON" : "OFF";
        return true;
    }
    case HDB_VALUE_INT: {
        long long v = 0;
        if (!parse_int(text, INT32_MIN, INT32_MAX, v))
            return fail("setting " + name + " takes a whole number from " + std::to_string(INT32_MIN) + " to " +
                        std::to_string(INT32_MAX) + ", not '" + text + "'");
        m_int = static_cast<int32_t>(v);
        // The text is rebuilt from the number, so "+07" is kept as "7".
        m_text = std::to_string(m_int);
        return true;
    }
    case HDB_VALUE_STRING:
        m_text = text;
        return true;
    case HDB_VALUE_ENUM: {
        const HDB_SETTING_INFO *info = hdb_find_setting(m_variable);
        const std::vector<ACF_ENUM_VALUE_ENUM> none;
        const auto &allowed = info ? info->enum_values : none;
        long long v = 0;
        bool found = false;
        // A number in the 16-bit range is checked against the allowed values, with
        // ACF_ENUM_NOT_SET accepted on top of them. Anything else, 70000 included, is tried as a
        // name and then refused.
        if (parse_int(text, 0, UINT16_MAX, v)) {
            found = v == ACF_ENUM_NOT_SET ||
                    std::find(allowed.begin(), allowed.end(), static_cast<ACF_ENUM_VALUE_ENUM>(v)) != allowed.end();
        } else {
            std::string u = upper(text);
            for (ACF_ENUM_VALUE_ENUM a : allowed)
                if (acf_enum_type_to_string(a) == u) {
                    v = a;
                    found = true;
                }
        }
        if (!found) {
            std::string list;
            for (ACF_ENUM_VALUE_ENUM a : allowed)
                list += (list.empty() ? "" : ", ") + acf_enum_type_to_string(a);
            return fail("setting " + name + " takes one of " + list + ", not '" + text + "'");
        }
        m_enum = static_cast<ACF_ENUM_VALUE_ENUM>(v);
        m_text = acf_enum_type_to_string(m_enum);
        return true;
    }
    }
    return fail("setting " + name + " has an unknown kind");
}

// flag is a bit position, not a mask: flag 3 changes the bit with the value 8.
void HDB_ASSIGNMENT::set_flag(int flag, bool on)
{
    if (on)
        m_flags |= 1u << flag;
    else
        m_flags &= ~(1u << flag);
}

namespace {

// Turns the kind known at run time into the class template that is chosen at compile time. A table
// entry must have one of these four kinds, because the callers use the result without a null test.
std::unique_ptr<HDB_ASSIGNMENT> new_assignment(const HDB_SETTING_INFO &info)
{
    auto var = info.id;
    switch (info.kind) {
    case HDB_VALUE_BOOL: return std::make_unique<HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>>(var);
    case HDB_VALUE_STRING: return std::make_unique<HDB_DERIVED_OPTION<HDB_VALUE_STRING, 0>>(var);
    case HDB_VALUE_INT: return std::make_unique<HDB_DERIVED_OPTION<HDB_VALUE_INT, 0>>(var);
    case HDB_VALUE_ENUM: return std::make_unique<HDB_DERIVED_OPTION<HDB_VALUE_ENUM, 0>>(var);
    }
    return nullptr;
}

} // namespace

void hdb_kind_mismatch(int variable, int kind_asked)
{
    MSG_INTERNAL_ERROR::report_varg("HDB", __FILE__, __LINE__, "setting %s (%d) read as value kind %d",
                                    acf_variable_type_to_string(variable).c_str(), variable, kind_asked);
}

// ---- option interfaces ------------------------------------------------------------------------

HDB_ASSIGNMENT *HDB_OPTION::get_assignment(int variable)
{
    // The lock covers the search, not the use of the result. The interface owns the assignment,
    // and a later create_assignment for the same variable destroys it, so the pointer should not
    // be kept across one.
    std::lock_guard<std::recursive_mutex> guard(m_db->m_lock);
    auto it = m_assignments.find(variable);
    return it == m_assignments.end() ? nullptr : it->second.get();
}

const HDB_ASSIGNMENT *HDB_OPTION::get_assignment(int variable) const
{
    // Shares the lookup of the other overload, which changes nothing. Without the cast this
    // function would call itself without end.
    return const_cast<HDB_OPTION *>(this)->get_assignment(variable);
}

HDB_ASSIGNMENT *HDB_OPTION::create_assignment(const HDB_CREATE_ASGN_INFO &info, std::string *error)
{
    const HDB_SETTING_INFO *setting = hdb_find_setting(info.variable);
    if (setting == nullptr) {
        if (error)
            *error = "unknown setting id " + std::to_string(info.variable);
        return nullptr;
    }
    std::unique_ptr<HDB_ASSIGNMENT> a = new_assignment(*setting);
    // The text is checked before the map is touched, so a refused value leaves an earlier
    // assignment of this variable as it was.
    if (!a->set_value(info.value, error))
        return nullptr;
    a->set_flag(HDB_ASGN_FLAG_DEFAULT_VALUE, info.is_default);
    std::lock_guard<std::recursive_mutex> guard(m_db->m_lock);
    auto &slot = m_assignments[info.variable];
    // Replaces and destroys an earlier assignment of the variable; an interface holds at most one
    // for each.
    slot = std::move(a);
    return slot.get();
}

std::vector<const HDB_ASSIGNMENT *> HDB_OPTION::get_assignments() const
{
    std::lock_guard<std::recursive_mutex> guard(m_db->m_lock);
    std::vector<const HDB_ASSIGNMENT *> out;
    for (const auto &entry : m_assignments)
        out.push_back(entry.second.get());
    return out;
}

const HDB_ASSIGNMENT *hdb_find_single_assignment(const HDB_OPTION *option, int variable, bool inherit)
{
    if (option == nullptr)
        return nullptr;
    // The interface's own assignment wins, and it is the only one considered when inherit is
    // false.
    if (const HDB_ASSIGNMENT *own = option->get_assignment(variable))
        return own;
    if (!inherit)
        return nullptr;
    // The project has no parent, so what it inherits is the default. An instance does not get
    // here: when its levels hold nothing it yields null, and the caller has to ask the project
    // itself.
    if (option->is_project())
        return option->m_db->get_project_default(variable);
    // The nearest level wins: seen from "a|b|c", an assignment on "a|b" hides one on "a".
    for (const HDB_OPTION *p = option->get_parent(); p != nullptr; p = p->get_parent())
        if (const HDB_ASSIGNMENT *a = p->get_assignment(variable))
            return a;
    return nullptr;
}

// ---- the store of a project -------------------------------------------------------------------

const std::string &HDB_OPTION::get_target() const
{
    std::lock_guard<std::recursive_mutex> guard(m_db->m_lock);
    // Built once and kept, as the units and parents on the way up make the same path each time.
    // The flag is needed because a later call would otherwise append the path again. The project's
    // target stays empty.
    if (!m_target_made && !m_is_project) {
        // Top-level instances have no parent interface: the walk ends at them.
        std::vector<const HDB_OPTION *> levels;
        for (const HDB_OPTION *o = this; o; o = o->m_parent)
            levels.push_back(o);
        for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
            // Tests the position and not whether m_target is empty, so an empty first unit keeps
            // its bar and the target matches the path that walk_path was given.
            if (it != levels.rbegin())
                m_target += '|';
            m_target += (*it)->m_unit;
        }
    }
    m_target_made = true;
    return m_target;
}

// m_root only holds the top-level instances. It is separate from m_project, so project assignments
// are not inherited by walking up from an instance.
HDB_OPTION_DB::HDB_OPTION_DB()
    : m_project(new HDB_OPTION(this, std::string(), nullptr, true)), m_root(new HDB_OPTION(this, std::string(), nullptr))
{
}

HDB_OPTION_DB::~HDB_OPTION_DB()
{
    // Paths may be very deep: take the tree apart level by level instead of recursively.
    std::vector<std::unique_ptr<HDB_OPTION>> all;
    all.push_back(std::move(m_root));
    // all grows while it is walked, hence the index. Appending may move the pointers in all but
    // not the interfaces they point to, so the loop over m_children stays valid. The maps are left
    // with null pointers, and destroying an interface then does not reach its children.
    for (size_t i = 0; i < all.size(); ++i)
        for (auto &child : all[i]->m_children)
            all.push_back(std::move(child.second));
}

// The caller holds m_lock. With create, missing levels on the way are made too; without it the
// first missing level gives null and nothing changes, which lets the const lookup share this
// function.
HDB_OPTION *HDB_OPTION_DB::walk_path(const std::string &path, bool create) const
{
    HDB_OPTION *cur = m_root.get();
    size_t start = 0;
    for (;;) {
        size_t bar = path.find('|', start);
        // For "a|b" the first round has start 0 and bar 1 and takes "a"; the second starts at 2,
        // finds no bar and takes the rest, "b". Empty units count as levels, so "a||b" has three.
        std::string unit = path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        auto it = cur->m_children.find(unit);
        if (it == cur->m_children.end()) {
            if (!create)
                return nullptr;
            // Top-level instances have no parent interface.
            HDB_OPTION *parent = cur == m_root.get() ? nullptr : cur;
            it = cur->m_children
                     .emplace(unit, std::unique_ptr<HDB_OPTION>(
                                        new HDB_OPTION(const_cast<HDB_OPTION_DB *>(this), unit, parent)))
                     .first;
        }
        cur = it->second.get();
        if (bar == std::string::npos)
            return cur;
        start = bar + 1;
    }
}

HDB_OPTION *HDB_OPTION_DB::get_instance_option(const std::string &path)
{
    // An empty path names no instance, and m_root is not handed out in its place.
    if (path.empty())
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The interface is made even if nothing is assigned to it later; get_assigned_instances leaves
    // such empty ones out.
    return walk_path(path, true);
}

const HDB_OPTION *HDB_OPTION_DB::find_instance_option(const std::string &path) const
{
    if (path.empty())
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Gives null for "a|b|c" when only "a|b" exists; the nearest level that does exist is not
    // returned instead.
    return walk_path(path, false);
}

std::vector<const HDB_OPTION *> HDB_OPTION_DB::get_assigned_instances() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<const HDB_OPTION *> out;
    // An explicit stack replaces recursion, so the depth of the paths does not use up the call
    // stack.
    std::vector<const HDB_OPTION *> todo{m_root.get()};
    while (!todo.empty()) {
        const HDB_OPTION *o = todo.back();
        todo.pop_back();
        if (o != m_root.get() && !o->m_assignments.empty())
            out.push_back(o);
        for (const auto &child : o->m_children)
            todo.push_back(child.second.get());
    }
    // The stack visits interfaces in no useful order, so the result is sorted by path. get_target
    // locks m_lock again inside the comparison, which works only because the mutex is recursive.
    std::sort(out.begin(), out.end(),
              [](const HDB_OPTION *a, const HDB_OPTION *b) { return a->get_target() < b->get_target(); });
    return out;
}

const HDB_ASSIGNMENT *HDB_OPTION_DB::get_project_default(int variable) const
{
    // Computes the default without looking for an assignment of this variable on the project;
    // hdb_find_single_assignment does that before it comes here.
    const HDB_SETTING_INFO *setting = hdb_find_setting(variable);
    if (setting == nullptr)
        return nullptr;
    std::string text;
    if (variable == ACF_HIGH_PERFORMANCE_EFFORT) {
        // Follows the optimisation mode unless assigned itself.
        auto *mode = HDB_DERIVED_OPTION<HDB_VALUE_ENUM, 0>::get_single_option(m_project.get(), ACF_OPTIMIZATION_MODE,
                                                                              true);
        // HIGH_PERFORMANCE_EFFORT and AGGRESSIVE_PERFORMANCE give ON. The other modes, such as
        // BALANCED or AGGRESSIVE_AREA, give OFF, and so does a missing mode.
        bool high = mode != nullptr && (mode->get_value() == ACF_ENUM_HIGH_PERFORMANCE_EFFORT ||
                                        mode->get_value() == ACF_ENUM_AGGRESSIVE_PERFORMANCE);
        text = high ? "ON" : "OFF";
    } else if (setting->project_default != nullptr) {
        text = setting->project_default;
    } else {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // One object per variable is made on first use and kept, so repeated calls return the same
    // pointer, owned by the store.
    auto &slot = m_defaults[variable];
    if (!slot) {
        slot = new_assignment(*setting);
        slot->set_flag(HDB_ASGN_FLAG_DEFAULT_VALUE, true);
    }
    // Set on each call because the derived default can change with OPTIMIZATION_MODE. A pointer
    // from an earlier call then shows the new value.
    slot->set_value(text);
    return slot.get();
}
