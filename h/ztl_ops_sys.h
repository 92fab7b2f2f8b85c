// Hash and equality of the key kinds of the hash-lite containers (ZTL_OPS, the default operations
// type of ZTL_HASH_LITE and ZTL_HASH_SET_LITE).
//
// The hashes fix bucket positions and with them iteration order, so they are part of the
// containers' contract: 32-bit integers hash to their own bits, pointers to their address shifted
// right by 3, pairs to hash(first) * 7 + hash(second), strings byte by byte with signed bytes.
// Key types of other components (tagged handles, host GUIDs) bring an operations type of their own.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

template <class K, class = void>
struct ZTL_OPS; // no default: a key kind without operations does not compile

namespace ztl_detail {

template <class T>
constexpr bool is_int32_like = (std::is_integral_v<T> || std::is_enum_v<T>) && !std::is_same_v<T, bool> &&
                               sizeof(T) <= 4;

template <class T>
constexpr bool is_int16_like = (std::is_integral_v<T> || std::is_enum_v<T>) && sizeof(T) == 2;

template <class T>
constexpr uint32_t int_bits(T v)
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<uint32_t>(static_cast<std::underlying_type_t<T>>(v));
    else
        return static_cast<uint32_t>(v);
}

// Hash of a byte string: h ^= (h << 5) + (h >> 2) + byte, bytes taken as signed 8-bit values.
inline uint32_t string_hash(const char *s, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h ^= (h << 5) + (h >> 2) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[i])));
    return h;
}

} // namespace ztl_detail

// 32-bit (and narrower) integers and enumerations: the bits of the key.
template <class K>
struct ZTL_OPS<K, std::enable_if_t<ztl_detail::is_int32_like<K>>>
{
    uint32_t hash(K k) const { return ztl_detail::int_bits(k); }
    bool equal(K a, K b) const { return a == b; }
};

// Pointers: the address shifted right by 3, low 32 bits.
template <class T>
struct ZTL_OPS<T *>
{
    uint32_t hash(const T *p) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 3); }
    bool equal(const T *a, const T *b) const { return a == b; }
};

// std::string: every byte of its whole size, embedded zero bytes included.
template <>
struct ZTL_OPS<std::string>
{
    uint32_t hash(const std::string &s) const { return ztl_detail::string_hash(s.data(), s.size()); }
    bool equal(const std::string &a, const std::string &b) const { return a == b; }
};

// Pairs whose first member is a 32-bit integer: hash(first) * 7 + hash(second).
template <class A, class B>
struct ZTL_OPS<std::pair<A, B>, std::enable_if_t<ztl_detail::is_int32_like<A>>>
{
    uint32_t hash(const std::pair<A, B> &k) const
    {
        return ZTL_OPS<A>().hash(k.first) * 7u + ZTL_OPS<B>().hash(k.second);
    }
    bool equal(const std::pair<A, B> &a, const std::pair<A, B> &b) const
    {
        return ZTL_OPS<A>().equal(a.first, b.first) && ZTL_OPS<B>().equal(a.second, b.second);
    }
};

// Three 32-bit integers: combined as h ^= v + 0x9e3779b9 + (h << 6) + (h >> 2).
template <class A, class B, class C>
struct ZTL_OPS<std::tuple<A, B, C>,
               std::enable_if_t<ztl_detail::is_int32_like<A> && ztl_detail::is_int32_like<B> &&
                                ztl_detail::is_int32_like<C> && !ztl_detail::is_int16_like<C>>>
{
    uint32_t hash(const std::tuple<A, B, C> &k) const
    {
        uint32_t h = 0;
        for (uint32_t v : {ztl_detail::int_bits(std::get<0>(k)), ztl_detail::int_bits(std::get<1>(k)),
                           ztl_detail::int_bits(std::get<2>(k))})
            h ^= v + 0x9e3779b9u + (h << 6) + (h >> 2);
        return h;
    }
    bool equal(const std::tuple<A, B, C> &a, const std::tuple<A, B, C> &b) const { return a == b; }
};

// Two 32-bit integers and a 16-bit integer: a XOR b XOR c (c zero-extended).
template <class A, class B, class C>
struct ZTL_OPS<std::tuple<A, B, C>,
               std::enable_if_t<ztl_detail::is_int32_like<A> && ztl_detail::is_int32_like<B> &&
                                ztl_detail::is_int16_like<C>>>
{
    uint32_t hash(const std::tuple<A, B, C> &k) const
    {
        return ztl_detail::int_bits(std::get<0>(k)) ^ ztl_detail::int_bits(std::get<1>(k)) ^
               static_cast<uint32_t>(static_cast<uint16_t>(ztl_detail::int_bits(std::get<2>(k))));
    }
    bool equal(const std::tuple<A, B, C> &a, const std::tuple<A, B, C> &b) const { return a == b; }
};
