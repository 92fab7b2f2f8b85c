// Room for n more elements in a vector or an unordered container. It grows at least twofold, so
// that asking again and again for a little more stays linear.
#pragma once

#include <algorithm>
#include <cstddef>

template <class C>
void gen_reserve_more(C &c, std::size_t n)
{
    const std::size_t want = c.size() + n;
    if constexpr (requires { c.capacity(); }) {
        if (c.capacity() < want)
            c.reserve(std::max(want, 2 * c.capacity()));
    } else if (static_cast<double>(want) > static_cast<double>(c.bucket_count()) * c.max_load_factor()) {
        c.reserve(std::max(want, 2 * c.size()));
    }
}
