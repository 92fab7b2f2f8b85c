// ZTL_HASH: chained table from C strings to int, with doubly linked nodes. The Tcl command
// package maps option and argument names to small integers with it.
//
// The table does not copy its keys: a key must outlive the table (string literals do). It starts
// with 61 buckets and grows when the element count passes (buckets / 4) * 5, to
// ztl_hash_50_percent_increase_size of the needed count. Keys hash as
// h ^= (h << 5) + (h >> 2) + c over their characters taken as signed bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/support/ztl/ztl_support.h"

class ZTL_HASH
{
public:
    struct NODE
    {
        const char *m_key;
        int m_value;
        NODE *m_next;
        NODE *m_prev;
    };

    // {table, bucket index, bucket count, node}; no node when a lookup missed.
    struct ITERATOR
    {
        const ZTL_HASH *m_table;
        uint32_t m_bucket;
        uint32_t m_bucket_cnt;
        NODE *m_node;

        bool found() const { return m_node != nullptr; }
        const char *key() const { return m_node->m_key; }
        int &value() const { return m_node->m_value; }
    };

    static constexpr uint32_t s_initial_bucket_count = 61;

    ZTL_HASH() : m_bucket_cnt(s_initial_bucket_count), m_buckets(new NODE *[s_initial_bucket_count]()) {}
    // Enters names[1] .. names[count] with their index as value (names[0] is not entered; a name
    // that occurs twice keeps its later index).
    ZTL_HASH(const char *const *names, uint32_t count) : ZTL_HASH() { fill(names, count); }
    ZTL_HASH(const ZTL_HASH &) = delete;
    ZTL_HASH &operator=(const ZTL_HASH &) = delete;
    ~ZTL_HASH()
    {
        for (uint32_t b = 0; b < m_bucket_cnt; ++b) {
            for (NODE *n = m_buckets[b]; n != nullptr;) {
                NODE *next = n->m_next;
                delete n;
                n = next;
            }
        }
        delete[] m_buckets;
    }

    uint32_t size() const { return m_size; }
    uint32_t bucket_count() const { return m_bucket_cnt; }

    static uint32_t hash(const char *s)
    {
        uint32_t h = 0;
        for (; *s != '\0'; ++s)
            h ^= (h << 5) + (h >> 2) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*s)));
        return h;
    }

    void fill(const char *const *names, uint32_t count)
    {
        for (uint32_t i = 1; i <= count; ++i)
            (*this)[names[i]] = static_cast<int>(i);
    }

    // The value of key, inserted as 0 when missing.
    int &operator[](const char *key)
    {
        const uint32_t b = hash(key) % m_bucket_cnt;
        for (NODE *n = m_buckets[b]; n != nullptr; n = n->m_next) {
            if (std::strcmp(n->m_key, key) == 0)
                return n->m_value;
        }
        NODE *n = new NODE{key, 0, m_buckets[b], nullptr};
        if (n->m_next != nullptr)
            n->m_next->m_prev = n;
        m_buckets[b] = n;
        ++m_size;
        reserve(m_size);
        return n->m_value;
    }

    ITERATOR find(const char *key) const
    {
        const uint32_t b = hash(key) % m_bucket_cnt;
        for (NODE *n = m_buckets[b]; n != nullptr; n = n->m_next) {
            if (std::strcmp(n->m_key, key) == 0)
                return {this, b, m_bucket_cnt, n};
        }
        return {this, b, m_bucket_cnt, nullptr};
    }

    // Grows the bucket array when n elements need more than (buckets / 4) * 5.
    void reserve(uint32_t n)
    {
        const uint64_t needed = static_cast<uint64_t>(n / 4) * 5;
        if (m_bucket_cnt >= needed)
            return;
        const uint32_t cnt = ztl_hash_50_percent_increase_size(needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed));
        NODE **fresh = new NODE *[cnt]();
        for (uint32_t b = 0; b < m_bucket_cnt; ++b) {
            for (NODE *node = m_buckets[b]; node != nullptr;) {
                NODE *next = node->m_next;
                NODE *&head = fresh[hash(node->m_key) % cnt];
                node->m_prev = nullptr;
                node->m_next = head;
                if (head != nullptr)
                    head->m_prev = node;
                head = node;
                node = next;
            }
        }
        delete[] m_buckets;
        m_buckets = fresh;
        m_bucket_cnt = cnt;
    }

private:
    uint32_t m_bucket_cnt;
    uint32_t m_size = 0;
    NODE **m_buckets;
};
