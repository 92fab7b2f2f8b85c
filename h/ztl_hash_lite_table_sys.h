// The chained table shared by ZTL_HASH_LITE (map) and ZTL_HASH_SET_LITE (set); include those
// headers, not this one.
//
// Rules that fix iteration order, which the engine's outputs inherit:
// - bucket of a key: hash modulo the bucket count; a new table has ztl_hash_lite_get_next_prime(60)
//   buckets, grows when the element count exceeds four fifths of the bucket count, to
//   ztl_hash_lite_50_percent_increase_size of the old count, and never shrinks;
// - a new node goes to the front of its chain; iteration walks buckets in index order, each chain
//   from its head (so within a bucket the newest element comes first);
// - a rehash walks the old buckets in index order, each chain head to tail, pushing every node at
//   the front of its new chain; a copy walks the source in iteration order the same way, so each
//   chain of a copy is the source's chain reversed.
// Nodes come from a ZTL_NODE_ARENA owned by the container and never move; erased nodes wait on a
// free list for the next insertion. Incrementing an iterator after the table was rehashed is an
// internal error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

#include "h/ztl_node_arena_sys.h"
#include "h/ztl_ops_sys.h"
#include "host/support/ztl/ztl_support.h"

template <class TABLE, bool IS_CONST>
class ZTL_HASH_LITE_ITERATOR
{
    using NODE = typename TABLE::NODE;

public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = typename TABLE::value_type;
    using reference = std::conditional_t<IS_CONST, const typename TABLE::stored_type &, typename TABLE::stored_type &>;
    using pointer = std::conditional_t<IS_CONST, const typename TABLE::stored_type *, typename TABLE::stored_type *>;

    ZTL_HASH_LITE_ITERATOR() = default;
    ZTL_HASH_LITE_ITERATOR(const TABLE *table, NODE *node, uint32_t bucket)
        : m_table(table), m_node(node), m_bucket(bucket), m_bucket_cnt(table->bucket_count())
    {
    }
    // An iterator converts to a const iterator.
    template <bool C = IS_CONST, class = std::enable_if_t<C>>
    ZTL_HASH_LITE_ITERATOR(const ZTL_HASH_LITE_ITERATOR<TABLE, false> &other)
        : m_table(other.m_table), m_node(other.m_node), m_bucket(other.m_bucket), m_bucket_cnt(other.m_bucket_cnt)
    {
    }

    reference operator*() const { return m_node->m_item; }
    pointer operator->() const { return &m_node->m_item; }

    ZTL_HASH_LITE_ITERATOR &operator++()
    {
        TABLE::check_iterator(m_table, m_bucket_cnt);
        if (m_node == nullptr)
            return *this;
        m_node = m_node->m_next;
        while (m_node == nullptr && ++m_bucket < m_bucket_cnt)
            m_node = m_table->m_buckets[m_bucket];
        return *this;
    }
    ZTL_HASH_LITE_ITERATOR operator++(int)
    {
        ZTL_HASH_LITE_ITERATOR old = *this;
        ++*this;
        return old;
    }

    template <bool C>
    bool operator==(const ZTL_HASH_LITE_ITERATOR<TABLE, C> &other) const
    {
        return m_node == other.m_node;
    }

    uint32_t bucket() const { return m_bucket; }

private:
    template <class, bool>
    friend class ZTL_HASH_LITE_ITERATOR;

    const TABLE *m_table = nullptr;
    NODE *m_node = nullptr;
    uint32_t m_bucket = 0;
    uint32_t m_bucket_cnt = 0;
};

// KEY_OF gives the key of a stored item; ARENA_KIND_SET selects the set's arena sizing.
template <class DERIVED, class KEY, class ITEM, class OPS, bool IS_SET>
class ZTL_HASH_LITE_TABLE
{
public:
    using key_type = KEY;
    using stored_type = ITEM;
    using size_type = uint32_t;

    struct NODE
    {
        ITEM m_item;
        NODE *m_next;
    };

    static constexpr uint32_t s_initial_prime_request = 60;

    ZTL_HASH_LITE_TABLE() : m_bucket_cnt(ztl_hash_lite_get_next_prime(s_initial_prime_request))
    {
        m_grow_limit = grow_limit_of(m_bucket_cnt);
    }
    ZTL_HASH_LITE_TABLE(const ZTL_HASH_LITE_TABLE &src) : m_bucket_cnt(src.m_bucket_cnt), m_grow_limit(src.m_grow_limit)
    {
        copy_elements_from(src);
    }
    ZTL_HASH_LITE_TABLE &operator=(const ZTL_HASH_LITE_TABLE &src)
    {
        if (this == &src)
            return *this;
        clear();
        if (src.m_size != 0) {
            m_bucket_cnt = src.m_bucket_cnt;
            m_grow_limit = src.m_grow_limit;
            copy_elements_from(src);
        }
        return *this;
    }
    // A move hands over the whole table (same chains, same iteration order); the source is left
    // as a default-constructed container.
    ZTL_HASH_LITE_TABLE(ZTL_HASH_LITE_TABLE &&src) noexcept
        : m_size(src.m_size), m_bucket_cnt(src.m_bucket_cnt), m_grow_limit(src.m_grow_limit), m_ops(src.m_ops),
          m_buckets(src.m_buckets), m_free(src.m_free), m_arena(src.m_arena)
    {
        src.forget();
    }
    ZTL_HASH_LITE_TABLE &operator=(ZTL_HASH_LITE_TABLE &&src) noexcept
    {
        if (this != &src) {
            release();
            m_size = src.m_size;
            m_bucket_cnt = src.m_bucket_cnt;
            m_grow_limit = src.m_grow_limit;
            m_buckets = src.m_buckets;
            m_free = src.m_free;
            m_arena = src.m_arena;
            src.forget();
        }
        return *this;
    }
    ~ZTL_HASH_LITE_TABLE() { release(); }

    uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    uint32_t bucket_count() const { return m_bucket_cnt; }
    uint32_t grow_limit() const { return m_grow_limit; }
    // The container's node arena; null until the first insertion.
    const ZTL_NODE_ARENA *node_arena() const { return m_arena; }

    bool contains(const KEY &key) const { return lookup(key).first != nullptr; }

    // 1 when an element was removed, else 0. The node waits on the free list.
    uint32_t erase(const KEY &key)
    {
        if (m_size == 0)
            return 0;
        NODE **link = &m_buckets[bucket_of(key)];
        for (; *link != nullptr; link = &(*link)->m_next) {
            NODE *node = *link;
            if (m_ops.equal(DERIVED::key_of(node->m_item), key)) {
                *link = node->m_next;
                node->m_item.~ITEM();
                node->m_next = m_free;
                m_free = node;
                --m_size;
                return 1;
            }
        }
        return 0;
    }

    // Destroys all elements, releases the arena and the bucket array and returns to the default
    // bucket count. A table that never allocated only empties.
    void clear()
    {
        if (m_buckets == nullptr) {
            m_size = 0;
            return;
        }
        release();
        m_size = 0;
        m_bucket_cnt = ztl_hash_lite_get_next_prime(s_initial_prime_request);
        m_grow_limit = grow_limit_of(m_bucket_cnt);
    }

    // Makes room for n elements without growth: rehashes to the next prime of (5n + 3) / 4 when
    // the grow limit is below n.
    void reserve(uint32_t n)
    {
        if (m_grow_limit < n) {
            const uint64_t want = (5ull * n + 3) / 4;
            rehash(ztl_hash_lite_get_next_prime(want > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(want)));
        }
    }

    // Rebuilds the chains for n buckets (0: the next growth step).
    void rehash(uint32_t n)
    {
        const uint32_t new_cnt = n != 0 ? n : ztl_hash_lite_50_percent_increase_size(m_bucket_cnt);
        if (m_buckets == nullptr) {
            m_bucket_cnt = new_cnt;
            m_grow_limit = grow_limit_of(new_cnt);
            return;
        }
        NODE **fresh = new NODE *[new_cnt]();
        NODE **old = m_buckets;
        const uint32_t old_cnt = m_bucket_cnt;
        m_buckets = fresh;
        m_bucket_cnt = new_cnt;
        m_grow_limit = grow_limit_of(new_cnt);
        for (uint32_t b = 0; b < old_cnt; ++b) {
            for (NODE *node = old[b]; node != nullptr;) {
                NODE *next = node->m_next;
                push_front(node);
                node = next;
            }
        }
        delete[] old;
    }

protected:
    template <class, bool>
    friend class ZTL_HASH_LITE_ITERATOR;

    // The node of a key (null when absent) and the key's bucket.
    std::pair<NODE *, uint32_t> lookup(const KEY &key) const
    {
        const uint32_t b = bucket_of(key);
        if (m_size == 0)
            return {nullptr, b}; // the bucket array may not exist yet
        for (NODE *node = m_buckets[b]; node != nullptr; node = node->m_next) {
            if (m_ops.equal(DERIVED::key_of(node->m_item), key))
                return {node, b};
        }
        return {nullptr, b};
    }

    uint32_t bucket_of(const KEY &key) const { return m_ops.hash(key) % m_bucket_cnt; }

    // Inserts the item made by make(void *storage) unless the key is present; returns the node
    // with its bucket after any growth, and whether it was inserted.
    template <class MAKE>
    std::pair<std::pair<NODE *, uint32_t>, bool> insert_node(const KEY &key, MAKE &&make)
    {
        if (m_buckets == nullptr) {
            m_buckets = new NODE *[m_bucket_cnt]();
            m_arena = new ZTL_NODE_ARENA(initial_block_size());
        }
        auto found = lookup(key);
        if (found.first != nullptr)
            return {found, false};
        NODE *node;
        if (m_free != nullptr) {
            node = m_free;
            m_free = node->m_next;
        } else {
            node = static_cast<NODE *>(m_arena->allocate(sizeof(NODE)));
        }
        try {
            make(static_cast<void *>(&node->m_item));
        } catch (...) {
            node->m_next = m_free;
            m_free = node;
            throw;
        }
        push_front(node);
        ++m_size;
        if (m_size > m_grow_limit)
            rehash(0);
        return {{node, bucket_of(DERIVED::key_of(node->m_item))}, true};
    }

    std::pair<NODE *, uint32_t> first_node() const
    {
        if (m_size == 0)
            return {nullptr, m_bucket_cnt};
        for (uint32_t b = 0; b < m_bucket_cnt; ++b) {
            if (m_buckets[b] != nullptr)
                return {m_buckets[b], b};
        }
        return {nullptr, m_bucket_cnt};
    }

    static uint32_t grow_limit_of(uint32_t buckets) { return static_cast<uint32_t>(4ull * buckets / 5); }

    static constexpr uint32_t initial_block_size()
    {
        if constexpr (IS_SET)
            return sizeof(NODE) <= 24 ? 256 : 10 * sizeof(NODE);
        else
            return sizeof(NODE) <= 48 ? 512 : 10 * sizeof(NODE);
    }

    uint32_t m_size = 0;
    uint32_t m_bucket_cnt;
    uint32_t m_grow_limit;
    [[no_unique_address]] OPS m_ops{};
    NODE **m_buckets = nullptr;
    NODE *m_free = nullptr;
    ZTL_NODE_ARENA *m_arena = nullptr;

private:
    static_assert(alignof(NODE) <= 8, "arena nodes are 8-byte aligned");

    // Drops ownership of everything (after a move) and returns to the default state.
    void forget()
    {
        m_buckets = nullptr;
        m_free = nullptr;
        m_arena = nullptr;
        m_size = 0;
        m_bucket_cnt = ztl_hash_lite_get_next_prime(s_initial_prime_request);
        m_grow_limit = grow_limit_of(m_bucket_cnt);
    }

    void push_front(NODE *node)
    {
        NODE *&head = m_buckets[bucket_of(DERIVED::key_of(node->m_item))];
        node->m_next = head;
        head = node;
    }

    // Destroys the live items and releases the arena and the bucket array (size left as it is).
    void release()
    {
        if (m_buckets == nullptr)
            return;
        if constexpr (!std::is_trivially_destructible_v<ITEM>) {
            for (uint32_t b = 0; b < m_bucket_cnt; ++b) {
                for (NODE *node = m_buckets[b]; node != nullptr; node = node->m_next)
                    node->m_item.~ITEM();
            }
        }
        delete m_arena;
        delete[] m_buckets;
        m_arena = nullptr;
        m_buckets = nullptr;
        m_free = nullptr;
    }

    // Links a copy of every element of src, walked in iteration order, at the front of its chain.
    void copy_elements_from(const ZTL_HASH_LITE_TABLE &src)
    {
        if (src.m_size == 0)
            return;
        m_buckets = new NODE *[m_bucket_cnt]();
        m_arena = new ZTL_NODE_ARENA(initial_block_size());
        try {
            const DERIVED &source = static_cast<const DERIVED &>(src);
            for (auto it = source.begin(); it != source.end(); ++it) {
                NODE *node = static_cast<NODE *>(m_arena->allocate(sizeof(NODE)));
                ::new (static_cast<void *>(&node->m_item)) ITEM(*it);
                push_front(node);
                ++m_size;
            }
        } catch (...) {
            release();
            m_size = 0;
            throw;
        }
    }
};
