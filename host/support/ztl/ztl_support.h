// Bucket-count functions of the host's template-library support library, called by the hash
// containers under h/ (ZTL_HASH_LITE, ZTL_HASH_SET_LITE, ZTL_HASH).
//
// The bucket counts fix the iteration order of every hash container, and reports, dumps and graph
// builders inherit that order. The rule below is therefore fixed for good; do not change it.
//
//   ztl_hash_lite_get_next_prime(n)          = the smallest prime p >= n (2 for n <= 2).
//   ztl_hash_lite_50_percent_increase_size(n) = ztl_hash_lite_get_next_prime(n + n / 2), and at
//                                               least the smallest prime above n.
//   ztl_hash_50_percent_increase_size(n)      = the same as ztl_hash_lite_50_percent_increase_size.
//
// "The table" is thus every prime: 60 gives 61, and a table of 61 buckets grows to 97, then 149,
// 223, 337, 509, 769, 1153, 1733, 2609, 3917, ... Results are capped at 4294967291, the largest
// prime below 2^32; arguments above it give that cap.
#pragma once

#include <cstdint>

// The largest prime that fits in 32 bits; the upper bound of every bucket count.
constexpr uint32_t ZTL_LARGEST_BUCKET_COUNT = 4294967291u;

uint32_t ztl_hash_lite_get_next_prime(uint32_t n);
uint32_t ztl_hash_lite_50_percent_increase_size(uint32_t n);
uint32_t ztl_hash_50_percent_increase_size(uint32_t n);
