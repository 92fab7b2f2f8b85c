// ZTL_BOOL_VECTOR: packed bit vector of the engine (enabled clock transfers of slack vectors,
// visited and membership marks, per-transfer masks).
//
// Bit i is bit i % 32 of word i / 32. Bits at positions at or above the size are always 0, so
// word-wise operations and any() need no masking. Capacity grows to exactly what is asked.
// to_string() prints the highest index first: bits 0 and 3 of a 5-bit vector give "01001".
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/support/msg/msg_internal_error.h"

class ZTL_BOOL_VECTOR
{
public:
    ZTL_BOOL_VECTOR() = default;
    ZTL_BOOL_VECTOR(const ZTL_BOOL_VECTOR &src)
    {
        resize(src.m_size);
        copy_words(m_words, src.m_words, src.words_in_use());
    }
    ZTL_BOOL_VECTOR(ZTL_BOOL_VECTOR &&src) noexcept
        : m_words(std::exchange(src.m_words, nullptr)), m_size(std::exchange(src.m_size, 0)),
          m_capacity(std::exchange(src.m_capacity, 0))
    {
    }
    ZTL_BOOL_VECTOR &operator=(const ZTL_BOOL_VECTOR &src)
    {
        if (this != &src) {
            resize(0);
            resize(src.m_size);
            copy_words(m_words, src.m_words, src.words_in_use());
        }
        return *this;
    }
    ZTL_BOOL_VECTOR &operator=(ZTL_BOOL_VECTOR &&src) noexcept
    {
        if (this != &src) {
            release();
            m_words = std::exchange(src.m_words, nullptr);
            m_size = std::exchange(src.m_size, 0);
            m_capacity = std::exchange(src.m_capacity, 0);
        }
        return *this;
    }
    ~ZTL_BOOL_VECTOR() { release(); }

    uint32_t size() const { return m_size; }

    // Bit i without a bounds test.
    bool operator[](uint32_t i) const { return (m_words[i >> 5] >> (i & 31)) & 1u; }
    bool at(uint32_t i) const
    {
        check_index(i);
        return (*this)[i];
    }
    void set(uint32_t i)
    {
        check_index(i);
        m_words[i >> 5] |= 1u << (i & 31);
    }

    void reserve(uint32_t n)
    {
        if (static_cast<uint64_t>(m_capacity) * 32 >= n)
            return;
        const uint32_t words = static_cast<uint32_t>((static_cast<uint64_t>(n) + 31) / 32);
        uint32_t *fresh = new uint32_t[words]();
        copy_words(fresh, m_words, m_capacity);
        delete[] m_words;
        m_words = fresh;
        m_capacity = words;
    }

    // New bits take the value v; bits dropped by shrinking are cleared.
    void resize(uint32_t n, bool v = false)
    {
        const uint32_t old = m_size;
        if (n < old)
            set_bits(n, old - 1, false);
        reserve(n);
        m_size = n;
        if (v && n > old)
            set_bits(old, n - 1, true);
    }

    // Sets the inclusive range [first, last] of bits to v (nothing when first > last).
    void set_range(uint32_t first, uint32_t last, bool v)
    {
        if (first > last)
            return;
        check_index(last);
        set_bits(first, last, v);
    }
    void set_all()
    {
        if (m_size != 0)
            set_bits(0, m_size - 1, true);
    }
    void clear_all()
    {
        if (m_size != 0)
            set_bits(0, m_size - 1, false);
    }

    bool any() const
    {
        for (uint32_t w = 0, n = words_in_use(); w < n; ++w) {
            if (m_words[w] != 0)
                return true;
        }
        return false;
    }

    ZTL_BOOL_VECTOR operator&(const ZTL_BOOL_VECTOR &rhs) const
    {
        check_same_size(rhs);
        ZTL_BOOL_VECTOR out;
        out.resize(m_size);
        for (uint32_t w = 0, n = words_in_use(); w < n; ++w)
            out.m_words[w] = m_words[w] & rhs.m_words[w];
        return out;
    }
    ZTL_BOOL_VECTOR &operator|=(const ZTL_BOOL_VECTOR &rhs)
    {
        check_same_size(rhs);
        for (uint32_t w = 0, n = words_in_use(); w < n; ++w)
            m_words[w] |= rhs.m_words[w];
        return *this;
    }
    // The same size and the same bits.
    bool operator==(const ZTL_BOOL_VECTOR &rhs) const
    {
        return m_size == rhs.m_size &&
               (m_size == 0 || std::memcmp(m_words, rhs.m_words, words_in_use() * sizeof(uint32_t)) == 0);
    }

    std::string to_string() const
    {
        std::string s(m_size, '0');
        for (uint32_t i = 0; i < m_size; ++i) {
            if ((*this)[i])
                s[m_size - 1 - i] = '1';
        }
        return s;
    }

    // Frees the words; size and capacity become 0.
    void release()
    {
        delete[] m_words;
        m_words = nullptr;
        m_size = 0;
        m_capacity = 0;
    }

    // Raw words, (size + 31) / 32 of them in use; for hot loops that test bits in place.
    const uint32_t *words() const { return m_words; }
    uint32_t capacity() const { return m_capacity; }

private:
    uint32_t words_in_use() const { return static_cast<uint32_t>((static_cast<uint64_t>(m_size) + 31) / 32); }

    static void copy_words(uint32_t *dst, const uint32_t *src, uint32_t n)
    {
        if (n != 0)
            std::memcpy(dst, src, n * sizeof(uint32_t));
    }

    void check_index(uint32_t i) const
    {
        if (i >= m_size)
            throw std::out_of_range("Out-of-range in ZTL_BOOL_VECTOR");
    }

    void check_same_size(const ZTL_BOOL_VECTOR &rhs) const
    {
        if (!(size() == rhs.size()))
            MSG_INTERNAL_ERROR::report("size() == rhs.size()", "RTM", __FILE__, __LINE__);
    }

    // Bits [first, last] (within the allocated words) to v: partial end words masked, full words
    // between them written whole.
    void set_bits(uint32_t first, uint32_t last, bool v)
    {
        const uint32_t fw = first >> 5, lw = last >> 5;
        const uint32_t fmask = ~0u << (first & 31);
        const uint32_t lmask = ~0u >> (31 - (last & 31));
        if (fw == lw) {
            apply(fw, fmask & lmask, v);
            return;
        }
        apply(fw, fmask, v);
        for (uint32_t w = fw + 1; w < lw; ++w)
            m_words[w] = v ? ~0u : 0u;
        apply(lw, lmask, v);
    }
    void apply(uint32_t w, uint32_t mask, bool v)
    {
        if (v)
            m_words[w] |= mask;
        else
            m_words[w] &= ~mask;
    }

    uint32_t *m_words = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};
