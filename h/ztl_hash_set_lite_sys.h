// ZTL_HASH_SET_LITE: the engine's hash set, with the same table, growth and iteration-order rules
// as ZTL_HASH_LITE (see ztl_hash_lite_table_sys.h).
//
//   ZTL_HASH_SET_LITE<uint32_t> visited;
//   if (visited.insert(id).second) ...
#pragma once

#include <utility>

#include "h/ztl_hash_lite_table_sys.h"
#include "host/support/msg/msg_internal_error.h"

template <class K, class OPS = ZTL_OPS<K>>
class ZTL_HASH_SET_LITE : public ZTL_HASH_LITE_TABLE<ZTL_HASH_SET_LITE<K, OPS>, K, K, OPS, true>
{
    using BASE = ZTL_HASH_LITE_TABLE<ZTL_HASH_SET_LITE<K, OPS>, K, K, OPS, true>;
    friend BASE;

public:
    using value_type = K;
    // Keys are not modifiable in place: both iterator kinds are const.
    using iterator = ZTL_HASH_LITE_ITERATOR<ZTL_HASH_SET_LITE, true>;
    using const_iterator = iterator;

    ZTL_HASH_SET_LITE() = default;
    // From a range of keys: default bucket count, storage made at once (also for an empty range).
    template <class IT>
    ZTL_HASH_SET_LITE(IT first, IT last)
    {
        this->m_buckets = new typename BASE::NODE *[this->m_bucket_cnt]();
        this->m_arena = new ZTL_NODE_ARENA(BASE::initial_block_size());
        for (; first != last; ++first)
            insert(*first);
    }

    std::pair<iterator, bool> insert(const K &key)
    {
        auto r = this->insert_node(key, [&](void *p) { ::new (p) K(key); });
        return {iterator(this, r.first.first, r.first.second), r.second};
    }

    iterator find(const K &key) const
    {
        auto r = this->lookup(key);
        return iterator(this, r.first, r.second);
    }
    iterator begin() const
    {
        auto r = this->first_node();
        return iterator(this, r.first, r.second);
    }
    iterator end() const { return iterator(this, nullptr, this->m_bucket_cnt); }

    // Increment of an iterator: its set must exist and must not have been rehashed since.
    static void check_iterator(const ZTL_HASH_SET_LITE *m_set, uint32_t m_bucket_cnt)
    {
        if (!((m_set != 0) && (m_bucket_cnt == m_set->bucket_count())))
            MSG_INTERNAL_ERROR::report("(m_set != 0) && (m_bucket_cnt == m_set->bucket_count())", "RTM", __FILE__,
                                       __LINE__);
    }

private:
    static const K &key_of(const K &key) { return key; }
};
