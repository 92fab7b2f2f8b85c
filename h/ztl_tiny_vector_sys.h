// ZTL_TINY_VECTOR (one machine word) and ZTL_SMALL_VECTOR (three words): vectors with room for a
// few elements inside the object, for records that exist by the million (dual-graph
// emitter/accepter records) and for short id lists handed to the host's timing analysis.
//
// Both tell their modes apart by bit 0 of their first byte: set means the elements are inline and
// the byte holds size * 2 + 1; clear means the object holds pointers. Inline elements start at the
// element alignment, so a tiny vector holds (8 - align) / size elements inline (one 4-byte symbol,
// no 8-byte element) and a small vector (24 - align) / size (5 ints, 11 shorts, 2 pointers).
// A tiny vector in heap mode points to a block {size, capacity, elements...} (null: empty); a
// small vector in heap mode holds begin, end and end-of-storage pointers.
// Elements are plain values, copied bytewise (ids, pointers, pairs of ints, host symbols).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "host/support/msg/msg_internal_error.h"

namespace ztl_detail {

// Copies [first, last) into a buffer when it points into [lo, hi), so that growing the vector
// cannot pull the source from under the copy; otherwise uses the range as it is.
template <class T, class IT, class FN>
void with_stable_range(const T *lo, const T *hi, IT first, IT last, FN &&fn)
{
    if constexpr (std::is_pointer_v<IT>) {
        if (first != last && std::to_address(first) >= lo && std::to_address(first) < hi) {
            std::vector<T> copy(first, last);
            fn(copy.data(), copy.data() + copy.size());
            return;
        }
    }
    if constexpr (std::forward_iterator<IT>) {
        fn(first, last);
    } else {
        std::vector<T> copy(first, last); // single-pass input: counted through a buffer
        fn(copy.data(), copy.data() + copy.size());
    }
}

} // namespace ztl_detail

template <class T, class ALLOC = std::allocator<T>>
class ZTL_TINY_VECTOR
{
    static_assert(std::is_trivially_copy_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "tiny vectors hold plain elements");
    static_assert(alignof(T) <= 8, "tiny-vector blocks are 8-byte aligned");

    struct BLOCK
    {
        uint64_t m_size;
        uint64_t m_capacity;
    };
    using WORD_ALLOC = typename std::allocator_traits<ALLOC>::template rebind_alloc<uint64_t>;

public:
    using value_type = T;
    using iterator = T *;
    using const_iterator = const T *;
    static constexpr uint32_t s_inline_capacity = static_cast<uint32_t>((8 - alignof(T)) / sizeof(T));

    ZTL_TINY_VECTOR() { set_inline_empty(); }
    ZTL_TINY_VECTOR(const ZTL_TINY_VECTOR &src) : ZTL_TINY_VECTOR() { *this = src; }
    ZTL_TINY_VECTOR(ZTL_TINY_VECTOR &&src) noexcept : ZTL_TINY_VECTOR() { *this = std::move(src); }
    ~ZTL_TINY_VECTOR() { release_block(); }

    ZTL_TINY_VECTOR &operator=(const ZTL_TINY_VECTOR &src)
    {
        if (this == &src)
            return *this;
        clear();
        release_block();
        set_inline_empty();
        append(src.begin(), src.end());
        return *this;
    }
    ZTL_TINY_VECTOR &operator=(ZTL_TINY_VECTOR &&src) noexcept
    {
        if (this == &src)
            return *this;
        release_block();
        if (src.is_inline()) {
            std::memcpy(m_word, src.m_word, sizeof(m_word));
        } else if (src.block() != nullptr && src.block()->m_size != 0) {
            std::memcpy(m_word, src.m_word, sizeof(m_word));
            src.set_inline_empty();
            return *this;
        } else {
            set_inline_empty();
            src.release_block();
        }
        src.set_inline_empty();
        return *this;
    }

    bool is_inline() const { return m_word[0] & 1u; }
    uint32_t size() const
    {
        if (is_inline())
            return m_word[0] >> 1;
        return block() != nullptr ? static_cast<uint32_t>(block()->m_size) : 0;
    }
    bool empty() const { return size() == 0; }
    uint32_t capacity() const
    {
        if (is_inline())
            return s_inline_capacity;
        return block() != nullptr ? static_cast<uint32_t>(block()->m_capacity) : 0;
    }

    T *begin() { return data(); }
    T *end() { return data() + size(); }
    const T *begin() const { return data(); }
    const T *end() const { return data() + size(); }
    T &operator[](uint32_t i) { return data()[i]; }
    const T &operator[](uint32_t i) const { return data()[i]; }

    void push_back(const T &value)
    {
        const T copy = value; // value may live in this vector
        const uint32_t n = size();
        if (n == capacity())
            grow(0);
        data()[n] = copy;
        set_size(n + 1);
    }

    template <class IT>
    void append(IT first, IT last)
    {
        ztl_detail::with_stable_range(begin(), end(), first, last, [&](auto f, auto l) {
            const uint32_t k = static_cast<uint32_t>(std::distance(f, l));
            const uint32_t n = size();
            if (capacity() < n + k)
                grow(n + k);
            std::copy(f, l, data() + n);
            set_size(n + k);
        });
    }

    // Inserts [first, last) before pos; returns the first inserted element.
    template <class IT>
    T *insert(const T *pos, IT first, IT last)
    {
        const uint32_t at = static_cast<uint32_t>(pos - begin());
        const uint32_t old = size();
        append(first, last);
        std::rotate(begin() + at, begin() + old, end());
        return begin() + at;
    }

    // Removes [first, last); the storage stays.
    T *erase(const T *first, const T *last)
    {
        T *f = begin() + (first - begin());
        T *l = begin() + (last - begin());
        const uint32_t removed = static_cast<uint32_t>(l - f);
        std::copy(l, end(), f);
        set_size(size() - removed);
        return f;
    }
    void clear() { erase(begin(), end()); }

private:
    BLOCK *block() const
    {
        BLOCK *b;
        std::memcpy(&b, m_word, sizeof(b));
        return b;
    }
    void set_block(BLOCK *b) { std::memcpy(m_word, &b, sizeof(b)); }
    void set_inline_empty()
    {
        std::memset(m_word, 0, sizeof(m_word));
        m_word[0] = 1;
    }
    static T *elements(BLOCK *b) { return reinterpret_cast<T *>(reinterpret_cast<unsigned char *>(b) + sizeof(BLOCK)); }
    T *data() const
    {
        if (is_inline())
            return reinterpret_cast<T *>(const_cast<unsigned char *>(m_word) + alignof(T));
        return block() != nullptr ? elements(block()) : nullptr;
    }
    void set_size(uint32_t n)
    {
        if (is_inline())
            m_word[0] = static_cast<unsigned char>(n * 2 + 1);
        else if (block() != nullptr)
            block()->m_size = n;
    }

    static uint64_t block_words(uint64_t capacity) { return 2 + (capacity * sizeof(T) + 7) / 8; }

    // Moves the elements into a heap block of capacity n (0: the next doubling step).
    void grow(uint32_t n)
    {
        const uint32_t saved_capacity = is_inline() || block() == nullptr ? 0 : static_cast<uint32_t>(block()->m_capacity);
        const uint32_t cur = size();
        if (n == 0)
            n = saved_capacity != 0 ? 2 * saved_capacity : std::max(1u, 2 * cur); // an inline element needs room too
        if (!(n > saved_capacity))
            MSG_INTERNAL_ERROR::report("n > saved_capacity", "RTM", __FILE__, __LINE__);
        WORD_ALLOC alloc;
        BLOCK *b = reinterpret_cast<BLOCK *>(alloc.allocate(block_words(n)));
        b->m_size = cur;
        b->m_capacity = n;
        if (cur != 0)
            std::memcpy(static_cast<void *>(elements(b)), data(), cur * sizeof(T));
        release_block();
        set_block(b);
    }

    void release_block()
    {
        if (is_inline())
            return;
        BLOCK *b = block();
        if (b != nullptr) {
            WORD_ALLOC alloc;
            alloc.deallocate(reinterpret_cast<uint64_t *>(b), block_words(b->m_capacity));
        }
        set_block(nullptr);
    }

    alignas(8) unsigned char m_word[8];
};

template <class T, class ALLOC = std::allocator<T>>
class ZTL_SMALL_VECTOR
{
    static_assert(std::is_trivially_copy_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "small vectors hold plain elements");

public:
    using value_type = T;
    using iterator = T *;
    using const_iterator = const T *;
    static constexpr uint32_t s_inline_capacity = static_cast<uint32_t>((24 - alignof(T)) / sizeof(T));

    ZTL_SMALL_VECTOR() { set_inline_empty(); }
    ZTL_SMALL_VECTOR(const ZTL_SMALL_VECTOR &src) : ZTL_SMALL_VECTOR() { append(src.begin(), src.end()); }
    // From an inline source: a copy, the source unchanged. From a heap source: its array, the
    // source left inline and empty.
    ZTL_SMALL_VECTOR(ZTL_SMALL_VECTOR &&src) noexcept
    {
        std::memcpy(m_words, src.m_words, sizeof(m_words));
        if (!src.is_inline())
            src.set_inline_empty();
    }
    ZTL_SMALL_VECTOR &operator=(const ZTL_SMALL_VECTOR &src)
    {
        if (this != &src) {
            resize(0);
            append(src.begin(), src.end());
        }
        return *this;
    }
    ZTL_SMALL_VECTOR &operator=(ZTL_SMALL_VECTOR &&src) noexcept
    {
        if (this != &src) {
            release();
            std::memcpy(m_words, src.m_words, sizeof(m_words));
            if (!src.is_inline())
                src.set_inline_empty();
        }
        return *this;
    }
    ~ZTL_SMALL_VECTOR() { release(); }

    bool is_inline() const { return m_words[0] & 1u; }
    uint32_t size() const { return is_inline() ? m_words[0] >> 1 : static_cast<uint32_t>(ptr(1) - ptr(0)); }
    bool empty() const { return size() == 0; }
    uint32_t capacity() const { return is_inline() ? s_inline_capacity : static_cast<uint32_t>(ptr(2) - ptr(0)); }

    T *begin() { return data(); }
    T *end() { return data() + size(); }
    const T *begin() const { return data(); }
    const T *end() const { return data() + size(); }
    T &operator[](uint32_t i) { return data()[i]; }
    const T &operator[](uint32_t i) const { return data()[i]; }
    T &at(uint32_t i)
    {
        if (i >= size())
            throw std::out_of_range("ZTL_SMALL_VECTOR out-of-range");
        return data()[i];
    }
    const T &at(uint32_t i) const { return const_cast<ZTL_SMALL_VECTOR *>(this)->at(i); }

    // Appends a range; grows to exactly the size needed.
    template <class IT>
    void append(IT first, IT last)
    {
        ztl_detail::with_stable_range(begin(), end(), first, last, [&](auto f, auto l) {
            const uint32_t k = static_cast<uint32_t>(std::distance(f, l));
            const uint32_t n = size();
            T *base = capacity() < n + k ? reallocate(n + k) : data();
            std::copy(f, l, base + n);
            set_size(n + k);
        });
    }

    // Inserts [first, last) before pos; returns the first inserted element.
    template <class IT>
    T *insert(const T *pos, IT first, IT last)
    {
        const uint32_t at = static_cast<uint32_t>(pos - begin());
        const uint32_t old = size();
        append(first, last);
        std::rotate(begin() + at, begin() + old, end());
        return begin() + at;
    }

    // New elements are zero; growth is to exactly n.
    void resize(uint32_t n)
    {
        T *base = n > capacity() ? reallocate(n) : data();
        const uint32_t old = size();
        if (n > old)
            std::fill(base + old, base + n, T{});
        set_size(n);
    }

    bool operator==(const ZTL_SMALL_VECTOR &rhs) const
    {
        return size() == rhs.size() && (size() == 0 || std::memcmp(data(), rhs.data(), size() * sizeof(T)) == 0);
    }

    // Sorts ascending and drops repeated elements.
    void sort_unique()
    {
        std::sort(begin(), end());
        set_size(static_cast<uint32_t>(std::unique(begin(), end()) - begin()));
    }

private:
    T *ptr(int i) const
    {
        T *p;
        std::memcpy(&p, m_words + 8 * i, sizeof(p));
        return p;
    }
    void set_ptr(int i, T *p) { std::memcpy(m_words + 8 * i, &p, sizeof(p)); }
    void set_inline_empty()
    {
        std::memset(m_words, 0, sizeof(m_words));
        m_words[0] = 1;
    }
    T *data() const
    {
        return is_inline() ? reinterpret_cast<T *>(const_cast<unsigned char *>(m_words) + alignof(T)) : ptr(0);
    }
    void set_size(uint32_t n)
    {
        if (is_inline())
            m_words[0] = static_cast<unsigned char>(n * 2 + 1);
        else
            set_ptr(1, ptr(0) + n);
    }

    // Moves the elements to a heap array of exactly n; returns it.
    T *reallocate(uint32_t n)
    {
        ALLOC alloc;
        T *fresh = alloc.allocate(n);
        const uint32_t cur = size();
        if (cur != 0)
            std::memcpy(static_cast<void *>(fresh), data(), cur * sizeof(T));
        release();
        set_ptr(0, fresh);
        set_ptr(1, fresh + cur);
        set_ptr(2, fresh + n);
        return fresh;
    }

    void release()
    {
        if (!is_inline() && ptr(0) != nullptr) {
            ALLOC alloc;
            alloc.deallocate(ptr(0), static_cast<size_t>(ptr(2) - ptr(0)));
        }
        set_inline_empty();
    }

    alignas(8) unsigned char m_words[24];
};
