#pragma once

// Sums of on-disk figures, computed in 64 bits and checked: empty when the
// sum passes 2^64 - 1, or, through Fit32, when a position kept in 32 bits
// would pass 2^32 - 1. Callers refuse what does not fit instead of wrapping.

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace stelvoran {

inline std::optional<std::uint64_t> CheckedSum(std::initializer_list<std::uint64_t> terms)
{
    std::uint64_t total = 0;
    for (std::uint64_t term : terms) {
        if (__builtin_add_overflow(total, term, &total))
            return std::nullopt;
    }
    return total;
}

inline std::optional<std::uint32_t> Fit32(std::optional<std::uint64_t> value)
{
    if (!value || *value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}
