// Node arena of the hash-lite containers (ZTL_HASH_LITE, ZTL_HASH_SET_LITE).
//
// Each container creates one arena with its first insertion and takes every node from it. The
// arena bumps a cursor through zero-filled blocks, never frees a single allocation and releases
// all blocks at once when its container is cleared or destroyed. Standard blocks start at the
// container's initial block size, double every fourth block up to 4096 bytes and are rounded up to
// fixed size classes; a request of at least the current block size gets a block of its own.
//
// Block list order: the head (allocations are tried there first, then in the block after it);
// then the blocks with more than m_keep_threshold free bytes, most room first; then the nearly
// full and dedicated blocks in filing order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

class ZTL_NODE_ARENA
{
public:
    // Size and room of one block, for inspection (tests, statistics).
    struct BLOCK_INFO
    {
        uint32_t size;
        uint32_t free_bytes;
        bool operator==(const BLOCK_INFO &) const = default;
    };

    explicit ZTL_NODE_ARENA(uint32_t initial_block_size) : m_block_size(initial_block_size) {}
    ZTL_NODE_ARENA(const ZTL_NODE_ARENA &) = delete;
    ZTL_NODE_ARENA &operator=(const ZTL_NODE_ARENA &) = delete;
    ~ZTL_NODE_ARENA() { release_all(); }

    // n zero bytes (n rounded up to a multiple of 8), at an offset within its block that is a
    // multiple of 8.
    void *allocate(uint32_t n)
    {
        n = (n + 7u) & ~7u;
        if (m_head != nullptr && m_head->m_free >= n)
            return take(m_head, n);
        BLOCK *second = m_head != nullptr ? m_head->m_next : nullptr;
        if (second != nullptr && second->m_free >= n) {
            void *p = take(second, n);
            BLOCK *old_head = m_head;
            m_head = second;
            file_block(old_head);
            return p;
        }
        uint32_t size = n;
        if (n < m_block_size) {
            size = size_class(m_block_size);
            if (--m_countdown == 0) {
                m_countdown = m_countdown_start;
                m_block_size = m_block_size * 2 < m_max_block_size ? m_block_size * 2 : m_max_block_size;
            }
        }
        BLOCK *block = new_block(size);
        void *p = take(block, n);
        if (block->m_free > m_keep_threshold) {
            BLOCK *old_head = m_head;
            block->m_next = second;
            m_head = block;
            if (second == nullptr)
                m_tail = block;
            if (old_head != nullptr) {
                old_head->m_next = nullptr;
                if (m_tail == old_head)
                    m_tail = block;
                file_block(old_head);
            }
        } else {
            append(block);
        }
        return p;
    }

    // The blocks in list order.
    std::vector<BLOCK_INFO> blocks() const
    {
        std::vector<BLOCK_INFO> out;
        for (const BLOCK *b = m_head; b != nullptr; b = b->m_next)
            out.push_back({b->m_size, b->m_free});
        return out;
    }
    // The standard block size before rounding to its size class.
    uint32_t block_size() const { return m_block_size; }

    // Size class of a standard block of s bytes.
    static uint32_t size_class(uint32_t s)
    {
        auto up = [](uint32_t v, uint32_t m) { return (v + m - 1) / m * m; };
        if (s <= 8)
            return 8;
        if (s <= 64)
            return up(s, 8);
        if (s <= 128)
            return up(s, 16);
        if (s <= 256)
            return up(s, 32);
        if (s <= 512)
            return up(s, 64);
        if (s <= 1024)
            return up(s, 128);
        if (s <= 1792)
            return 1792;
        if (s <= 2688)
            return 2688;
        if (s <= 4032)
            return 4032;
        if (s <= 5376)
            return 5376;
        if (s <= 8128)
            return 8128;
        return static_cast<uint32_t>((static_cast<uint64_t>(s) + 40 + 63) / 64 * 64 - 40);
    }

private:
    struct BLOCK
    {
        BLOCK *m_next;
        unsigned char *m_storage;
        unsigned char *m_cursor;
        uint32_t m_free;
        uint32_t m_size;
    };

    static void *take(BLOCK *b, uint32_t n)
    {
        void *p = b->m_cursor;
        b->m_cursor += n;
        b->m_free -= n;
        return p;
    }

    static BLOCK *new_block(uint32_t size)
    {
        BLOCK *b = new BLOCK{nullptr, nullptr, nullptr, size, size};
        b->m_storage = static_cast<unsigned char *>(std::calloc(size ? size : 1, 1));
        if (b->m_storage == nullptr) {
            delete b;
            throw std::bad_alloc();
        }
        b->m_cursor = b->m_storage;
        return b;
    }

    void append(BLOCK *b)
    {
        b->m_next = nullptr;
        if (m_tail == nullptr)
            m_head = b;
        else
            m_tail->m_next = b;
        m_tail = b;
    }

    // Files a block that has left the head position (it is not linked into the list).
    void file_block(BLOCK *p)
    {
        if (p->m_free > m_keep_threshold) {
            for (BLOCK *cur = m_head; cur->m_next != nullptr; cur = cur->m_next) {
                if (cur->m_next->m_free <= p->m_free) {
                    p->m_next = cur->m_next;
                    cur->m_next = p;
                    return;
                }
            }
        }
        append(p);
    }

    void release_all()
    {
        for (BLOCK *b = m_head; b != nullptr;) {
            BLOCK *next = b->m_next;
            std::free(b->m_storage);
            delete b;
            b = next;
        }
        m_head = m_tail = nullptr;
    }

    uint8_t m_countdown = 4;
    uint8_t m_countdown_start = 4;
    uint32_t m_block_size;
    uint32_t m_max_block_size = 4096;
    uint32_t m_doubling_period = 4;
    uint32_t m_keep_threshold = 7;
    BLOCK *m_head = nullptr;
    BLOCK *m_tail = nullptr;
};
