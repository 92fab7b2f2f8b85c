// OPEN_ADDRESS_INT_MAP: open-addressing table keyed by 32-bit integers, as a set
// (OPEN_ADDRESS_INT_MAP<void>, alias OPEN_ADDRESS_INT_SET: the dual graph's emitter and accepter
// sets) or as a map to a 32-bit integer (OPEN_ADDRESS_INT_MAP<int32_t>: clock-map tables,
// routing-element lookups). No nodes and no allocation per element: slots sit in one array whose
// size is a power of two, with two state bits per slot (occupied, erased) in a second array.
//
// Probing starts at (key * 37) & (capacity - 1) and steps by 1, 2, 3 ... (triangular offsets),
// which visits every slot of a power-of-two table. The load stays at three quarters at most.
// Erased slots are skipped by probes and not reused by insertions; only a rebuild clears them.
// Iteration visits the occupied slots in slot order.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

template <class V>
struct OPEN_ADDRESS_INT_MAP_SLOT
{
    int32_t first;  // key
    V second;       // value
};
template <>
struct OPEN_ADDRESS_INT_MAP_SLOT<void>
{
    int32_t first; // key
};

template <class V = int32_t>
class OPEN_ADDRESS_INT_MAP
{
    static_assert(std::is_void_v<V> || std::is_same_v<V, int32_t>, "a set, or a map to a 32-bit integer");

public:
    using SLOT = OPEN_ADDRESS_INT_MAP_SLOT<V>;
    static constexpr bool s_is_map = !std::is_void_v<V>;

    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = SLOT;
        using reference = SLOT &;
        using pointer = SLOT *;

        iterator() = default;
        iterator(const OPEN_ADDRESS_INT_MAP *table, uint32_t slot) : m_table(table), m_slot(slot) { skip(); }
        SLOT &operator*() const { return m_table->m_slots[m_slot]; }
        SLOT *operator->() const { return &m_table->m_slots[m_slot]; }
        iterator &operator++()
        {
            ++m_slot;
            skip();
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator &o) const { return m_slot == o.m_slot; }
        uint32_t slot() const { return m_slot; }

    private:
        void skip()
        {
            while (m_slot < m_table->m_capacity && !m_table->is_occupied(m_slot))
                ++m_slot;
        }
        const OPEN_ADDRESS_INT_MAP *m_table = nullptr;
        uint32_t m_slot = 0;
    };

    OPEN_ADDRESS_INT_MAP() = default;
    OPEN_ADDRESS_INT_MAP(const OPEN_ADDRESS_INT_MAP &src) { *this = src; }
    OPEN_ADDRESS_INT_MAP &operator=(const OPEN_ADDRESS_INT_MAP &src)
    {
        if (this != &src) {
            release();
            if (src.m_capacity != 0) {
                m_slots = new SLOT[src.m_capacity];
                m_state = new uint8_t[state_bytes(src.m_capacity)];
                std::memcpy(m_slots, src.m_slots, sizeof(SLOT) * src.m_capacity);
                std::memcpy(m_state, src.m_state, state_bytes(src.m_capacity));
            }
            m_size = src.m_size;
            m_capacity = src.m_capacity;
            m_erased = src.m_erased;
        }
        return *this;
    }
    OPEN_ADDRESS_INT_MAP(OPEN_ADDRESS_INT_MAP &&src) noexcept { swap(src); }
    OPEN_ADDRESS_INT_MAP &operator=(OPEN_ADDRESS_INT_MAP &&src) noexcept
    {
        if (this != &src) {
            release();
            swap(src);
        }
        return *this;
    }
    ~OPEN_ADDRESS_INT_MAP() { release(); }

    uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t erased_count() const { return m_erased; }

    // The slot where key is, or where it would be inserted (capacity must not be 0).
    uint32_t find_slot(int32_t key) const
    {
        const uint32_t mask = m_capacity - 1;
        uint32_t s = (static_cast<uint32_t>(key) * 37u) & mask;
        for (uint32_t j = 1;; ++j) {
            if (is_occupied(s)) {
                if (m_slots[s].first == key)
                    return s;
            } else if (!is_erased(s)) {
                return s;
            }
            s = (s + j) & mask;
        }
    }

    // Makes room for n elements at a load of three quarters; true when the table was rebuilt.
    bool reserve(uint32_t n)
    {
        const uint64_t needed = (4ull * n + 2) / 3;
        if (m_capacity >= needed && static_cast<uint64_t>(m_erased) * 8 < m_capacity)
            return false;
        uint64_t cap = 0;
        if (n != 0)
            for (cap = 1; cap < needed; cap <<= 1) {
            }
        if (cap > (1ull << 31))
            throw std::length_error("OPEN_ADDRESS_INT_MAP too large");
        OPEN_ADDRESS_INT_MAP fresh;
        fresh.m_capacity = static_cast<uint32_t>(cap);
        if (cap != 0) {
            fresh.m_slots = new SLOT[cap]();
            fresh.m_state = new uint8_t[state_bytes(fresh.m_capacity)]();
        }
        for (uint32_t s = 0; s < m_capacity; ++s) {
            if (!is_occupied(s))
                continue;
            const uint32_t t = fresh.find_slot(m_slots[s].first);
            fresh.m_state[t / 4] |= static_cast<uint8_t>(1u << (2 * (t % 4)));
            fresh.m_slots[t] = m_slots[s];
            ++fresh.m_size;
        }
        release();
        swap(fresh);
        return true;
    }

    // Set: adds key; true when it was not present.
    bool insert(int32_t key)
        requires(!s_is_map)
    {
        return place(key).second;
    }

    // Map: the value of key, inserted as 0 when missing.
    int32_t &operator[](int32_t key)
        requires(s_is_map)
    {
        if (m_capacity != 0) {
            const uint32_t s = find_slot(key);
            if (is_occupied(s))
                return m_slots[s].second;
        }
        const uint32_t s = place(key).first; // may rebuild: read m_slots after it
        return m_slots[s].second;
    }

    bool contains(int32_t key) const { return m_size != 0 && is_occupied(find_slot(key)); }

    int32_t &at(int32_t key)
        requires(s_is_map)
    {
        if (m_size != 0) {
            const uint32_t s = find_slot(key);
            if (is_occupied(s))
                return m_slots[s].second;
        }
        throw std::out_of_range("Key not found");
    }

    // Removes key; its slot stays marked erased until the next rebuild. 1 when removed.
    uint32_t erase(int32_t key)
    {
        if (m_size == 0)
            return 0;
        const uint32_t s = find_slot(key);
        if (!is_occupied(s))
            return 0;
        m_state[s / 4] = static_cast<uint8_t>((m_state[s / 4] & ~(1u << (2 * (s % 4)))) | (2u << (2 * (s % 4))));
        --m_size;
        ++m_erased;
        return 1;
    }

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, m_capacity); }

    // Frees both arrays.
    void release()
    {
        delete[] m_slots;
        delete[] m_state;
        m_slots = nullptr;
        m_state = nullptr;
        m_size = 0;
        m_capacity = 0;
        m_erased = 0;
    }

private:
    static uint32_t state_bytes(uint32_t capacity) { return static_cast<uint32_t>((2ull * capacity + 7) / 8); }
    bool is_occupied(uint32_t s) const { return (m_state[s / 4] >> (2 * (s % 4))) & 1u; }
    bool is_erased(uint32_t s) const { return (m_state[s / 4] >> (2 * (s % 4) + 1)) & 1u; }

    // The slot of key, inserted when missing (with value 0 in a map), and whether it was inserted.
    std::pair<uint32_t, bool> place(int32_t key)
    {
        uint32_t s = m_capacity != 0 ? find_slot(key) : 0;
        if (reserve(m_size + 1) || m_capacity == 0)
            s = find_slot(key);
        if (is_occupied(s))
            return {s, false};
        m_state[s / 4] |= static_cast<uint8_t>(1u << (2 * (s % 4)));
        ++m_size;
        m_slots[s].first = key;
        if constexpr (s_is_map)
            m_slots[s].second = 0;
        return {s, true};
    }

    void swap(OPEN_ADDRESS_INT_MAP &o) noexcept
    {
        std::swap(m_slots, o.m_slots);
        std::swap(m_size, o.m_size);
        std::swap(m_capacity, o.m_capacity);
        std::swap(m_state, o.m_state);
        std::swap(m_erased, o.m_erased);
    }

    SLOT *m_slots = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint8_t *m_state = nullptr;
    uint32_t m_erased = 0;
};

using OPEN_ADDRESS_INT_SET = OPEN_ADDRESS_INT_MAP<void>;
