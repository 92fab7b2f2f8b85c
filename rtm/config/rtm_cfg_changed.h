// The changed-option set: the INI keys whose value differed from the fallback of a lookup made
// through the option code. Used by rtm_cfg and its tests.
#pragma once

#include <string>

#include "h/ztl_hash_lite_sys.h"

// Keys whose INI value differed from the fallback of a lookup; names are only ever added.
class RTM_CFG_CHANGED_SET
{
public:
    void insert(const char *name) { m_names[name] = 1; }
    bool contains(const char *name) const { return m_names.find(name) != m_names.end(); }
    int size() const { return static_cast<int>(m_names.size()); }
    void for_each(void (*f)(const char *name, void *ctx), void *ctx) const
    {
        for (const auto &entry : m_names)
            f(entry.first.c_str(), ctx);
    }

private:
    ZTL_HASH_LITE<std::string, int> m_names;
};

// The changed-option set, created on first use and never freed.
RTM_CFG_CHANGED_SET &rtm_cfg_changed_inis();
