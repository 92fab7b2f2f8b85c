// A process-wide record of what the runs of one engine step did, for the summary of a run: the
// steps add to it from whichever thread runs them, a caller that reports it clears it before the
// run and reads a copy after.
#pragma once

#include <mutex>

template <typename T> class RTM_RUN_RECORD
{
public:
    // Calls add with the record, under the record's lock.
    template <typename F> void update(F &&add)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        add(m_value);
    }
    T get() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_value;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_value = T();
    }

private:
    mutable std::mutex m_lock;
    T m_value{};
};
