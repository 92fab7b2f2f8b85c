// Bucket-count functions of the template-library support library; see ztl_support.h for the rule.
#include "host/support/ztl/ztl_support.h"

namespace {

bool is_prime(uint64_t n)
{
    if (n < 2)
        return false;
    if (n % 2 == 0)
        return n == 2;
    // Odd divisors up to the square root suffice; the 64-bit product cannot overflow for the
    // 32-bit range used here.
    for (uint64_t d = 3; d * d <= n; d += 2) {
        if (n % d == 0)
            return false;
    }
    return true;
}

uint32_t next_prime_at_least(uint64_t n)
{
    if (n >= ZTL_LARGEST_BUCKET_COUNT)
        return ZTL_LARGEST_BUCKET_COUNT;
    if (n <= 2)
        return 2;
    uint64_t p = n | 1; // even numbers above 2 are never prime
    // Ends at the cap at the latest, since that is itself an odd prime, so the cast below loses
    // nothing.
    while (!is_prime(p))
        p += 2;
    return static_cast<uint32_t>(p);
}

} // namespace

uint32_t ztl_hash_lite_get_next_prime(uint32_t n)
{
    return next_prime_at_least(n);
}

uint32_t ztl_hash_lite_50_percent_increase_size(uint32_t n)
{
    // Widened so that large counts reach the cap instead of wrapping. 61 gives 91, hence 97; for 0
    // and 1 the half is 0, so n + 1 is used.
    const uint64_t grown = static_cast<uint64_t>(n) + n / 2;
    return next_prime_at_least(grown > n ? grown : static_cast<uint64_t>(n) + 1);
}

uint32_t ztl_hash_50_percent_increase_size(uint32_t n)
{
    return ztl_hash_lite_50_percent_increase_size(n);
}
