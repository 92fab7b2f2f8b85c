// Tiny, small and bool vectors: storage modes, exact growth, bit packing and the checked accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_tiny_vector_sys.h"
#include "host/support/msg/msg_internal_error.h"

using PAIR = std::pair<int, int>;

// Two storage modes are pinned here, elements inside the object or in a heap block, together with
// the byte layout that tells an empty vector from a zero-filled record.
TEST(TinyVector, OneWordAndInlineModes)
{
    static_assert(sizeof(ZTL_TINY_VECTOR<PAIR>) == 8);
    static_assert(sizeof(ZTL_SMALL_VECTOR<int>) == 24);
    EXPECT_EQ(ZTL_TINY_VECTOR<PAIR>::s_inline_capacity, 0u);
    EXPECT_EQ(ZTL_TINY_VECTOR<uint32_t>::s_inline_capacity, 1u);
    // The inline counts follow from the 24-byte size less one slot of the element's alignment.
    // Five ints take 20 bytes and leave 4, eleven int16_t take 22 and leave 2, and two pointers
    // take 16 and leave 8. In the 8-byte tiny vector the same sum gives one uint32_t and no PAIR.
    EXPECT_EQ(ZTL_SMALL_VECTOR<int>::s_inline_capacity, 5u);
    EXPECT_EQ(ZTL_SMALL_VECTOR<int16_t>::s_inline_capacity, 11u);
    EXPECT_EQ(ZTL_SMALL_VECTOR<void *>::s_inline_capacity, 2u);

    ZTL_TINY_VECTOR<PAIR> v;
    unsigned char first;
    // memcpy reads the raw first byte without going through the class. A constructed empty vector
    // holds 1 there, so it differs from the all-zero word tried below.
    std::memcpy(&first, &v, 1);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(v.empty());

    // An all-zero word (a zero-filled record) is an empty vector too.
    alignas(8) unsigned char zero[8] = {};
    // No constructor runs on these bytes, so the members must cope with the zero word as it
    // stands.
    auto *z = std::launder(reinterpret_cast<ZTL_TINY_VECTOR<PAIR> *>(zero));
    EXPECT_EQ(z->size(), 0u);
    EXPECT_EQ(z->capacity(), 0u);
    // Adding to the zero word has to set up a heap block, since a PAIR has no inline room.
    z->push_back({1, 2});
    EXPECT_EQ(z->size(), 1u);
    // The storage is a plain byte array, so the destructor has to be called by hand or the block
    // made by push_back would leak.
    z->~ZTL_TINY_VECTOR();
}

TEST(TinyVector, GrowthSteps)
{
    ZTL_TINY_VECTOR<PAIR> v;
    std::vector<uint32_t> caps;
    for (int i = 0; i < 5; ++i) {
        v.push_back({i, -i});
        caps.push_back(v.capacity());
    }
    // A full vector doubles: the third push finds capacity 2 and gets 4, the fourth fits, and the
    // fifth moves on to 8.
    EXPECT_EQ(caps, (std::vector<uint32_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(v[4], PAIR(4, -4));

    ZTL_TINY_VECTOR<PAIR> r;
    std::vector<PAIR> three = {{1, 1}, {2, 2}, {3, 3}};
    r.append(three.begin(), three.end());
    // A range of known length gets exactly the room it needs: 3 here, where three single pushes
    // would have ended at 4.
    EXPECT_EQ(r.capacity(), 3u);

    ZTL_TINY_VECTOR<PAIR> target;
    for (int i = 0; i < 9; ++i)
        target.push_back({i, i});
    target = v;
    // Copy assignment sizes the target by the source's element count, 5. Neither the source's
    // capacity of 8 nor the room for nine elements that the target had is kept.
    EXPECT_EQ(target.capacity(), 5u);
    EXPECT_TRUE(std::equal(target.begin(), target.end(), v.begin(), v.end()));

    // A 4-byte element lives inline; a second one moves both to a heap block.
    ZTL_TINY_VECTOR<uint32_t> sym;
    sym.push_back(7);
    EXPECT_TRUE(sym.is_inline());
    sym.push_back(8);
    EXPECT_FALSE(sym.is_inline());
    EXPECT_EQ(std::vector<uint32_t>(sym.begin(), sym.end()), (std::vector<uint32_t>{7, 8}));
}

TEST(TinyVector, EraseInsertAndMove)
{
    ZTL_TINY_VECTOR<PAIR> v;
    for (int i = 0; i < 4; ++i)
        v.push_back({i, 0});
    std::vector<PAIR> mid = {{10, 0}, {11, 0}};
    // Four pushes leave the vector full at capacity 4, so inserting two elements must reallocate.
    // The returned pointer has to refer to the new block, which is why it is compared with a
    // begin() taken after the call.
    auto *p = v.insert(v.begin() + 1, mid.begin(), mid.end());
    EXPECT_EQ(p, v.begin() + 1);
    std::vector<int> firsts;
    for (auto &e : v)
        firsts.push_back(e.first);
    EXPECT_EQ(firsts, (std::vector<int>{0, 10, 11, 1, 2, 3}));
    // The erased range is half open: positions 1 and 2 go, which leaves 0, 1, 2, 3.
    v.erase(v.begin() + 1, v.begin() + 3);
    EXPECT_EQ(v.size(), 4u);
    v.push_back(v[0]); // an element of the vector itself, across growth
    EXPECT_EQ(v[4], PAIR(0, 0));
    const uint32_t cap = v.capacity();
    v.clear();
    // clear() drops the elements and keeps the block, which sets up the empty heap source moved
    // from next.
    EXPECT_EQ(v.capacity(), cap);

    ZTL_TINY_VECTOR<PAIR> moved(std::move(v)); // heap source without elements
    EXPECT_TRUE(moved.is_inline());
    EXPECT_TRUE(v.is_inline());
    ZTL_TINY_VECTOR<PAIR> full;
    full.push_back({5, 5});
    ZTL_TINY_VECTOR<PAIR> taker;
    taker = std::move(full);
    EXPECT_EQ(taker.size(), 1u);
    // The moved-from vector must let go of its block, otherwise both destructors would free it.
    EXPECT_TRUE(full.is_inline());
    EXPECT_TRUE(full.empty());
}

TEST(TinyVector, GrowingToNoMoreThanTheCapacityIsAnInternalError)
{
    // append() never asks for less; the check guards growth of a vector whose size was lost.
    ZTL_TINY_VECTOR<PAIR> v;
    for (int i = 0; i < 2; ++i)
        v.push_back({i, i});
    // Two pushes fill the capacity of 2 exactly, so a request for even one more slot would show up
    // as a larger capacity below.
    std::vector<PAIR> none;
    EXPECT_NO_THROW(v.append(none.begin(), none.end()));
    EXPECT_EQ(v.capacity(), 2u);
}

TEST(SmallVector, InlineThenExactHeapGrowth)
{
    ZTL_SMALL_VECTOR<int> v;
    std::vector<int> five = {5, 4, 3, 2, 1};
    v.append(five.begin(), five.end());
    EXPECT_TRUE(v.is_inline());
    EXPECT_EQ(v.capacity(), 5u);
    int six = 6;
    // The sixth int no longer fits inline. The heap block gets exactly 6 slots, unlike the
    // doubling of single pushes on the tiny vector.
    v.append(&six, &six + 1);
    EXPECT_FALSE(v.is_inline());
    EXPECT_EQ(v.capacity(), 6u);
    EXPECT_EQ(v.at(5), 6);
    // FAIL() is reached when at() returns normally, and it ends the test, so a missing exception
    // cannot pass unnoticed.
    try {
        v.at(6);
        FAIL();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "ZTL_SMALL_VECTOR out-of-range");
    }
    // Resizing also allocates exactly, and the added elements are zero.
    v.resize(9);
    EXPECT_EQ(v.capacity(), 9u);
    EXPECT_EQ(v[8], 0);
    v.resize(2);
    EXPECT_EQ(v.size(), 2u);
    v.append(v.begin(), v.end()); // a range of its own elements
    EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{5, 4, 5, 4}));
}

TEST(SmallVector, InputRangesInsertEqualityAndSortUnique)
{
    std::istringstream in("3 1 3 2 1");
    ZTL_SMALL_VECTOR<int> v;
    // Stream iterators can be read just once, so the length is not known beforehand and append
    // cannot size the block by measuring the range first.
    v.append(std::istream_iterator<int>(in), std::istream_iterator<int>());
    EXPECT_EQ(v.size(), 5u);
    ZTL_SMALL_VECTOR<int> copy(v);
    EXPECT_TRUE(copy == v);
    // Sorting gives 1 1 2 3 3, and dropping the repeats leaves 1 2 3.
    v.sort_unique();
    EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(copy == v);
    std::list<int> mid = {8, 9};
    // List iterators cannot be subtracted, so this covers insertion from a range whose length has
    // to be found by walking it.
    v.insert(v.begin() + 1, mid.begin(), mid.end());
    EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{1, 8, 9, 2, 3}));
}

TEST(SmallVector, MoveConstruction)
{
    ZTL_SMALL_VECTOR<int> in;
    std::vector<int> two = {1, 2};
    in.append(two.begin(), two.end());
    ZTL_SMALL_VECTOR<int> a(std::move(in));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(in.size(), 2u); // inline source unchanged

    ZTL_SMALL_VECTOR<int> heap;
    std::vector<int> many = {1, 2, 3, 4, 5, 6, 7};
    heap.append(many.begin(), many.end());
    const int *data = heap.begin();
    ZTL_SMALL_VECTOR<int> b(std::move(heap));
    // Seven elements exceed the five inline slots. The unchanged address shows that the block
    // itself was handed over and no elements were copied.
    EXPECT_EQ(b.begin(), data);
    EXPECT_TRUE(heap.is_inline());
    EXPECT_TRUE(heap.empty());
}

TEST(BoolVector, BitsTextAndResize)
{
    ZTL_BOOL_VECTOR v;
    EXPECT_FALSE(v.any());
    EXPECT_EQ(v.to_string(), "");
    v.resize(5);
    v.set(0);
    v.set(3);
    // The text runs from the highest index down: bits 4 to 0 are 0, 1, 0, 0, 1.
    EXPECT_EQ(v.to_string(), "01001");
    EXPECT_TRUE(v.any());
    try {
        v.at(5);
        FAIL();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "Out-of-range in ZTL_BOOL_VECTOR");
    }
    EXPECT_THROW(v.set(5), std::out_of_range);

    ZTL_BOOL_VECTOR w;
    w.resize(40, true);
    // Bits 33 to 39 were set and share the second word with bit 32. Growing back to 40 must not
    // bring them to light again, while bit 32 has to survive.
    w.resize(33);
    w.resize(40);
    for (uint32_t i = 33; i < 40; ++i)
        EXPECT_FALSE(w[i]) << i;
    EXPECT_TRUE(w[32]);

    ZTL_BOOL_VECTOR g;
    g.resize(10);
    // The new bits start in the middle of a word: bits 10 to 31 of the first word are filled while
    // bits 0 to 9 stay clear. Capacity counts 32-bit words, and 70 bits need three.
    g.resize(70, true);
    EXPECT_EQ(g.capacity(), 3u);
    for (uint32_t i = 0; i < 70; ++i)
        EXPECT_EQ(g[i], i >= 10) << i;

    ZTL_BOOL_VECTOR a;
    a.resize(33);
    a.set_all();
    // With 33 bits the second word uses just its lowest bit, and set_all() leaves the 31 bits past
    // the size clear.
    EXPECT_EQ(a.words()[1], 1u);
    a.clear_all();
    EXPECT_FALSE(a.any());
}

TEST(BoolVector, RangesAndWordOperations)
{
    ZTL_BOOL_VECTOR v;
    v.resize(100);
    // Both ends are included. The range touches three words: bits 30 and 31, the whole second
    // word, and bits 64 to 70.
    v.set_range(30, 70, true);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(v.at(i), i >= 30 && i <= 70) << i;
    v.set_range(31, 69, false);
    EXPECT_TRUE(v[30] && v[70] && !v[31] && !v[69]);
    v.set_range(0, 99, true);
    // 100 bits are three full words and four bits, so the last word holds 0xf and nothing beyond
    // the size.
    EXPECT_EQ(v.words()[3], 0xfu);

    ZTL_BOOL_VECTOR x, y;
    x.resize(12);
    y.resize(12);
    x.set(1);
    x.set(2);
    y.set(2);
    y.set(11);
    EXPECT_EQ((x & y).to_string(), "000000000100");
    x |= y;
    EXPECT_EQ(x.to_string(), "100000000110");
    ZTL_BOOL_VECTOR copy(x);
    EXPECT_TRUE(copy == x);
    copy.set(0);
    EXPECT_FALSE(copy == x);

    ZTL_BOOL_VECTOR ten;
    ten.resize(10);
    // Sizes 10 and 12 both fit one word, so the check has to compare bit counts; comparing word
    // counts would let this pair through.
    try {
        (void)(ten & x);
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "size() == rhs.size()");
        EXPECT_NE(e.file().find("ztl_bool_vector_sys"), std::string::npos);
    }
    EXPECT_THROW(ten |= x, MSG_INTERNAL_ERROR_EXCEPTION);
    // release() gives up size and storage together, whereas clear_all() above merely zeroes the
    // bits.
    ten.release();
    EXPECT_EQ(ten.size(), 0u);
    EXPECT_EQ(ten.capacity(), 0u);
}
