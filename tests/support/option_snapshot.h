// Saves every engine option's value and current default and puts them back on destruction, so a
// test can change options freely.
#pragma once

#include <string>
#include <vector>

#include "config/rtm_cfg.h"

namespace vexel_test {

// Records the value and default of each engine option on construction and writes them back through
// the option's own typed setters on destruction. Both are held as doubles whatever the option's
// kind, so one record type serves all of them. changed() takes a second snapshot and compares the
// two entry by entry, then empties it so that its destruction writes nothing. After forget() a
// snapshot has nothing left to restore or compare.
class RTM_OPTION_SNAPSHOT
{
public:
    RTM_OPTION_SNAPSHOT()
    {
        // The lambda captures nothing, so the snapshot reaches it through the context pointer.
        rtm_cfg_for_each([](RTM_CFG_INI *opt, void *ctx) { static_cast<RTM_OPTION_SNAPSHOT *>(ctx)->save(opt); },
                         this);
    }
    ~RTM_OPTION_SNAPSHOT()
    {
        for (const SAVED &s : m_saved)
            s.restore();
    }
    // A copy would restore the same options a second time, at a moment of its own.
    RTM_OPTION_SNAPSHOT(const RTM_OPTION_SNAPSHOT &) = delete;
    RTM_OPTION_SNAPSHOT &operator=(const RTM_OPTION_SNAPSHOT &) = delete;

    // The names of the options whose value or default differs from the saved one now.
    std::vector<std::string> changed() const
    {
        RTM_OPTION_SNAPSHOT now;
        std::vector<std::string> out;
        // Entries are paired by position, which relies on both walks visiting the options in the
        // same order; a different option at the same position also counts as changed.
        for (size_t i = 0; i < m_saved.size() && i < now.m_saved.size(); ++i)
            if (now.m_saved[i].opt != m_saved[i].opt || now.m_saved[i].value != m_saved[i].value ||
                now.m_saved[i].dflt != m_saved[i].dflt)
                out.push_back(m_saved[i].opt->get_name());
        now.forget();
        return out;
    }
    // Does not put the options back when it goes (a record to compare with).
    void forget() { m_saved.clear(); }

private:
    struct SAVED {
        RTM_CFG_INI *opt;
        // A double holds every int32_t and float exactly, so the casts in restore() give back the
        // saved number.
        double value;
        double dflt;
        void restore() const
        {
            switch (opt->get_kind()) {
            case RTM_CFG_INI::KIND_BOOL: {
                auto *o = static_cast<RTM_CFG_BOOL *>(opt);
                // The default goes in first and the value last, so the saved value is the final
                // write.
                o->set_default(dflt != 0);
                o->set_value(value != 0);
                break;
            }
            case RTM_CFG_INI::KIND_INT: {
                auto *o = static_cast<RTM_CFG_INT *>(opt);
                o->set_default(static_cast<int32_t>(dflt));
                o->set_value(static_cast<int32_t>(value));
                break;
            }
            case RTM_CFG_INI::KIND_FLOAT: {
                auto *o = static_cast<RTM_CFG_FLOAT *>(opt);
                o->set_default(static_cast<float>(dflt));
                o->set_value(static_cast<float>(value));
                break;
            }
            case RTM_CFG_INI::KIND_BOOL_DFLT:
                static_cast<RTM_CFG_BOOL_DFLT *>(opt)->set_value(value != 0);
                break;
            }
        }
    };
    void save(RTM_CFG_INI *opt)
    {
        switch (opt->get_kind()) {
        case RTM_CFG_INI::KIND_BOOL: {
            auto *o = static_cast<RTM_CFG_BOOL *>(opt);
            m_saved.push_back({opt, o->get_value() ? 1.0 : 0.0, o->get_default() ? 1.0 : 0.0});
            break;
        }
        case RTM_CFG_INI::KIND_INT: {
            auto *o = static_cast<RTM_CFG_INT *>(opt);
            m_saved.push_back({opt, static_cast<double>(o->get_value()), static_cast<double>(o->get_default())});
            break;
        }
        case RTM_CFG_INI::KIND_FLOAT: {
            auto *o = static_cast<RTM_CFG_FLOAT *>(opt);
            m_saved.push_back({opt, static_cast<double>(o->get_value()), static_cast<double>(o->get_default())});
            break;
        }
        case RTM_CFG_INI::KIND_BOOL_DFLT:
            // Only the value is recorded for this kind; the default is a fixed 0.0, so changed()
            // can't report a changed default here and restore() leaves it alone.
            m_saved.push_back({opt, static_cast<RTM_CFG_BOOL_DFLT *>(opt)->get_value() ? 1.0 : 0.0, 0.0});
            break;
        }
    }
    std::vector<SAVED> m_saved;
};

} // namespace vexel_test
