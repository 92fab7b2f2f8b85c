// Project settings and per-instance assignments: the option side of the hierarchy-name database.
//
// An HDB_OPTION is the option interface of one target: the project (global assignments) or one
// hierarchy instance ("top|sub|reg"). It holds assignments, each a setting id with a value of the
// setting's kind. Readers ask for one setting with
//     HDB_DERIVED_OPTION<HDB_VALUE_INT, 0>::get_single_option(option, ACF_ADD_PIPELINING, true)
// which returns the typed assignment or null. With inherit true an instance also answers with the
// assignments of its enclosing instances, and the project with the setting's built-in default when
// it has one. The store of a project (HDB_OPTION_DB) is filled from a Tcl settings file of
// set_global_assignment / set_instance_assignment commands.
// Used by the compiler facade (host/flow/cmp), the device-utility settings queries (host/design/cut) and the
// engine's settings reader.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/design/hdb/hdb_option_constants.h"

class HDB_OPTION;
class HDB_OPTION_DB;

// One known setting: id, readable name, value kind, the enumeration values it accepts and the
// project default (or null).
struct HDB_SETTING_INFO
{
    ACF_VARIABLE_TYPE_ENUM id;
    const char *name;
    HDB_VALUE_KIND kind;
    std::vector<ACF_ENUM_VALUE_ENUM> enum_values;
    const char *project_default;
};

// The setting of an id, or null.
const HDB_SETTING_INFO *hdb_find_setting(int id);
// The setting of a name (case-insensitive) or of a decimal id, or null.
const HDB_SETTING_INFO *hdb_find_setting_by_name(const std::string &name);
// Every known setting, in id order.
const std::vector<HDB_SETTING_INFO> &hdb_all_settings();
// Readable names; unknown numbers print as decimal.
std::string acf_variable_type_to_string(int id);
std::string acf_enum_type_to_string(ACF_ENUM_VALUE_ENUM value);

class HDB_ASSIGNMENT
{
public:
    virtual ~HDB_ASSIGNMENT() = default;
    ACF_VARIABLE_TYPE_ENUM get_variable() const { return m_variable; }
    HDB_VALUE_KIND get_kind() const { return m_kind; }
    // The value as written (normalised for booleans and enumerations).
    const std::string &get_value_text() const { return m_text; }
    // Parses text for the setting's kind; false (value unchanged, error set) when malformed.
    bool set_value(const std::string &text, std::string *error = nullptr);
    bool test_flag(int flag) const { return (m_flags >> flag) & 1u; }
    void set_flag(int flag, bool on);
    // Where the assignment was made ("file:line"), empty when made in code.
    const std::string &get_source() const { return m_source; }
    void set_source(const std::string &s) { m_source = s; }

    HDB_ASSIGNMENT(const HDB_ASSIGNMENT &) = delete;
    HDB_ASSIGNMENT &operator=(const HDB_ASSIGNMENT &) = delete;

protected:
    HDB_ASSIGNMENT(ACF_VARIABLE_TYPE_ENUM variable, HDB_VALUE_KIND kind) : m_variable(variable), m_kind(kind) {}
    bool m_bool = false;
    int32_t m_int = 0;
    ACF_ENUM_VALUE_ENUM m_enum = ACF_ENUM_NOT_SET;

private:
    ACF_VARIABLE_TYPE_ENUM m_variable;
    HDB_VALUE_KIND m_kind;
    std::string m_text;
    uint32_t m_flags = 0;
    std::string m_source;
};

// The assignment a reader gets for (option, id, inherit), or null; see the header comment.
const HDB_ASSIGNMENT *hdb_find_single_assignment(const HDB_OPTION *option, int variable, bool inherit);
// Reports a read of a setting with the wrong kind (an internal error).
[[noreturn]] void hdb_kind_mismatch(int variable, int kind_asked);

template <int KIND>
struct HDB_VALUE_TYPE;
template <>
struct HDB_VALUE_TYPE<HDB_VALUE_BOOL> { using type = bool; };
template <>
struct HDB_VALUE_TYPE<HDB_VALUE_STRING> { using type = std::string; };
template <>
struct HDB_VALUE_TYPE<HDB_VALUE_INT> { using type = int32_t; };
template <>
struct HDB_VALUE_TYPE<HDB_VALUE_ENUM> { using type = ACF_ENUM_VALUE_ENUM; };

// A typed assignment. Every assignment is created as the HDB_DERIVED_OPTION of its setting's kind.
template <int KIND, int SUB>
class HDB_DERIVED_OPTION final : public HDB_ASSIGNMENT
{
public:
    using value_type = typename HDB_VALUE_TYPE<KIND>::type;

    explicit HDB_DERIVED_OPTION(ACF_VARIABLE_TYPE_ENUM variable)
        : HDB_ASSIGNMENT(variable, static_cast<HDB_VALUE_KIND>(KIND))
    {
    }

    value_type get_value() const
    {
        if constexpr (KIND == HDB_VALUE_BOOL)
            return m_bool;
        else if constexpr (KIND == HDB_VALUE_STRING)
            return get_value_text();
        else if constexpr (KIND == HDB_VALUE_INT)
            return m_int;
        else
            return m_enum;
    }

    static const HDB_DERIVED_OPTION *get_single_option(const HDB_OPTION *option, int variable, bool inherit)
    {
        const HDB_ASSIGNMENT *a = hdb_find_single_assignment(option, variable, inherit);
        if (a == nullptr)
            return nullptr;
        if (a->get_kind() != KIND)
            hdb_kind_mismatch(variable, KIND);
        return static_cast<const HDB_DERIVED_OPTION *>(a);
    }
};

// What HDB_OPTION::create_assignment needs: the assignment kind (HDB_ASGN_KIND_GLOBAL or
// HDB_ASGN_KIND_INSTANCE), the setting, its value text, and whether it is a default value.
struct HDB_CREATE_ASGN_INFO
{
    int kind;
    int variable;
    std::string value;
    bool is_default;
};

class HDB_OPTION
{
public:
    // The instance path ("a|b|c"); empty for the project. Made from the levels on first use.
    const std::string &get_target() const;
    bool is_project() const { return m_is_project; }
    // The enclosing instance's option interface; null for the project and top-level instances.
    const HDB_OPTION *get_parent() const { return m_parent; }

    // The target's own assignment of a setting, or null.
    HDB_ASSIGNMENT *get_assignment(int variable);
    const HDB_ASSIGNMENT *get_assignment(int variable) const;
    // Creates (or replaces) the assignment; null with error set for an unknown setting or a
    // malformed value.
    HDB_ASSIGNMENT *create_assignment(const HDB_CREATE_ASGN_INFO &info, std::string *error = nullptr);
    // The target's own assignments in id order.
    std::vector<const HDB_ASSIGNMENT *> get_assignments() const;

    HDB_OPTION(const HDB_OPTION &) = delete;
    HDB_OPTION &operator=(const HDB_OPTION &) = delete;

private:
    friend class HDB_OPTION_DB;
    friend const HDB_ASSIGNMENT *hdb_find_single_assignment(const HDB_OPTION *, int, bool);
    HDB_OPTION(HDB_OPTION_DB *db, std::string unit, HDB_OPTION *parent, bool is_project = false)
        : m_db(db), m_unit(std::move(unit)), m_parent(parent), m_is_project(is_project)
    {
    }

    HDB_OPTION_DB *m_db;
    std::string m_unit; // the last level of the path
    HDB_OPTION *m_parent;
    bool m_is_project;
    // Instances one level below, by their last level. Every level is kept once, so a path of
    // many levels costs memory in proportion to its length.
    std::map<std::string, std::unique_ptr<HDB_OPTION>> m_children;
    mutable std::string m_target; // the whole path, once asked for
    mutable bool m_target_made = false;
    std::map<int, std::unique_ptr<HDB_ASSIGNMENT>> m_assignments;
};

// The compiler's name for an option interface.
using HDB_OPTION_INTERFACE = HDB_OPTION;

// The settings of one project: the project's option interface and one per instance.
class HDB_OPTION_DB
{
public:
    HDB_OPTION_DB();
    ~HDB_OPTION_DB();

    HDB_OPTION *get_project_option() { return m_project.get(); }
    const HDB_OPTION *get_project_option() const { return m_project.get(); }
    // The option interface of an instance path ("a|b|c"), made (with its parents) on first use.
    // Safe to call from several threads.
    // Takes time in proportion to the length of the path.
    HDB_OPTION *get_instance_option(const std::string &path);
    // The instance's interface when it exists, else null.
    const HDB_OPTION *find_instance_option(const std::string &path) const;
    // Every instance interface that holds assignments, in path order.
    std::vector<const HDB_OPTION *> get_assigned_instances() const;

    // Evaluates a settings file (Tcl) or text. On an error returns false and sets error to
    // "FILE:LINE: what is wrong"; assignments before the failing command stay made.
    bool load_settings_file(const std::string &path, std::string &error);
    bool load_settings_text(const std::string &text, const std::string &source_name, std::string &error);

    // Built-in default of a setting on the project, as an assignment flagged as default, or null.
    const HDB_ASSIGNMENT *get_project_default(int variable) const;

    HDB_OPTION_DB(const HDB_OPTION_DB &) = delete;
    HDB_OPTION_DB &operator=(const HDB_OPTION_DB &) = delete;

private:
    friend class HDB_OPTION;
    // Finds (or with create makes) the interface of a path; the lock is held.
    HDB_OPTION *walk_path(const std::string &path, bool create) const;

    std::unique_ptr<HDB_OPTION> m_project;
    std::unique_ptr<HDB_OPTION> m_root; // holds the top-level instances as its children
    mutable std::map<int, std::unique_ptr<HDB_ASSIGNMENT>> m_defaults;
    mutable std::recursive_mutex m_lock;
};
