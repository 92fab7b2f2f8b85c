// ZTL_HASH_LITE: the engine's hash map (separate chaining, prime bucket counts, growth by half,
// nodes from a per-map arena). Iteration order follows the rules in ztl_hash_lite_table_sys.h and
// is part of the contract: reports and graph builders inherit it.
//
//   ZTL_HASH_LITE<int, double> m;
//   m[3] = 1.5;
//   for (auto &[key, value] : m) ...
#pragma once

#include <stdexcept>
#include <utility>

#include "h/ztl_hash_lite_table_sys.h"
#include "host/support/msg/msg_internal_error.h"

template <class K, class V, class OPS = ZTL_OPS<K>>
class ZTL_HASH_LITE : public ZTL_HASH_LITE_TABLE<ZTL_HASH_LITE<K, V, OPS>, K, std::pair<const K, V>, OPS, false>
{
    using BASE = ZTL_HASH_LITE_TABLE<ZTL_HASH_LITE<K, V, OPS>, K, std::pair<const K, V>, OPS, false>;
    friend BASE;

public:
    using mapped_type = V;
    using value_type = std::pair<const K, V>;
    using iterator = ZTL_HASH_LITE_ITERATOR<ZTL_HASH_LITE, false>;
    using const_iterator = ZTL_HASH_LITE_ITERATOR<ZTL_HASH_LITE, true>;

    ZTL_HASH_LITE() = default;
    // From a range of key/value pairs, sized for it; a repeated key keeps its first value.
    template <class IT>
    ZTL_HASH_LITE(IT first, IT last)
    {
        const uint64_t n = static_cast<uint64_t>(std::distance(first, last));
        const uint64_t want = (5 * n + 3) / 4;
        this->m_bucket_cnt = ztl_hash_lite_get_next_prime(want > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(want));
        this->m_grow_limit = BASE::grow_limit_of(this->m_bucket_cnt);
        for (; first != last; ++first)
            insert(first->first, first->second);
    }

    std::pair<iterator, bool> insert(const K &key, const V &value)
    {
        auto r = this->insert_node(key, [&](void *p) { ::new (p) value_type(key, value); });
        return {iterator(this, r.first.first, r.first.second), r.second};
    }
    std::pair<iterator, bool> insert(const value_type &kv) { return insert(kv.first, kv.second); }

    // The value of key, inserted value-initialised when missing.
    V &operator[](const K &key)
    {
        auto r = this->insert_node(key, [&](void *p) { ::new (p) value_type(key, V()); });
        return r.first.first->m_item.second;
    }

    V &at(const K &key)
    {
        auto *node = this->lookup(key).first;
        if (node == nullptr)
            throw std::out_of_range("ZTL_HASH_LITE key-not-found");
        return node->m_item.second;
    }
    const V &at(const K &key) const { return const_cast<ZTL_HASH_LITE *>(this)->at(key); }

    iterator find(const K &key)
    {
        auto r = this->lookup(key);
        return iterator(this, r.first, r.second);
    }
    const_iterator find(const K &key) const
    {
        auto r = this->lookup(key);
        return const_iterator(this, r.first, r.second);
    }

    iterator begin()
    {
        auto r = this->first_node();
        return iterator(this, r.first, r.second);
    }
    const_iterator begin() const
    {
        auto r = this->first_node();
        return const_iterator(this, r.first, r.second);
    }
    iterator end() { return iterator(this, nullptr, this->m_bucket_cnt); }
    const_iterator end() const { return const_iterator(this, nullptr, this->m_bucket_cnt); }

    // Increment of an iterator: its map must exist and must not have been rehashed since.
    static void check_iterator(const ZTL_HASH_LITE *m_hash, uint32_t m_bucket_cnt)
    {
        if (!((m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())))
            MSG_INTERNAL_ERROR::report("(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())", "RTM", __FILE__,
                                       __LINE__);
    }

private:
    static const K &key_of(const value_type &kv) { return kv.first; }
};
