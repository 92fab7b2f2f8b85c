// Timing tags of one node merged by key (a launch or a capture key) as the passes of the timing
// analysis and of its path reports produce them. Used by host/timing/sta only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The tags of one node, merged by key as they come. Most nodes carry a few tags and a linear
// search finds a key; a node under many clocks (a register clocked by each, a port with an I/O
// delay of each) carries one per clock, and past a few tags the key's place comes from a
// per-thread index by key, which holds -1 for every key between nodes.
template <typename T> class STA_TAG_MERGE
{
public:
    STA_TAG_MERGE(std::vector<T> &tags, size_t num_keys) : m_tags(tags), m_pos(index(num_keys)) {}
    ~STA_TAG_MERGE()
    {
        if (m_indexed)
            for (const T &t : m_tags)
                m_pos[static_cast<size_t>(t.key)] = -1;
    }
    STA_TAG_MERGE(const STA_TAG_MERGE &) = delete;
    STA_TAG_MERGE &operator=(const STA_TAG_MERGE &) = delete;

    // Adds tag, or combines it into the node's tag of its key.
    template <typename F> void merge(const T &tag, F &&combine)
    {
        if (!m_indexed && m_tags.size() >= k_linear) {
            for (size_t i = 0; i < m_tags.size(); ++i)
                m_pos[static_cast<size_t>(m_tags[i].key)] = static_cast<int32_t>(i);
            m_indexed = true;
        }
        if (m_indexed) {
            int32_t &at = m_pos[static_cast<size_t>(tag.key)];
            if (at >= 0) {
                combine(m_tags[static_cast<size_t>(at)], tag);
                return;
            }
            at = static_cast<int32_t>(m_tags.size());
            m_tags.push_back(tag);
            return;
        }
        for (T &x : m_tags)
            if (x.key == tag.key) {
                combine(x, tag);
                return;
            }
        m_tags.push_back(tag);
    }

private:
    static constexpr size_t k_linear = 16;
    static std::vector<int32_t> &index(size_t num_keys)
    {
        thread_local std::vector<int32_t> pos;
        if (pos.size() < num_keys)
            pos.resize(num_keys, -1);
        return pos;
    }
    std::vector<T> &m_tags;
    std::vector<int32_t> &m_pos;
    bool m_indexed = false;
};
