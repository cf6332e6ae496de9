// The descriptor lengths a reader target tries on one input's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fuzz {

// For n bytes: none, one byte short of the header, the header alone, the
// bytes' own length, n + 1 + extra, and each of the totals (the header's size
// words as the target reads them) with one byte either side, as far as 64
// bytes past the end.  Sorted, each length once.
inline std::vector<std::uint32_t> descriptor_lengths(std::uint32_t n, std::uint32_t extra,
                                                     std::initializer_list<std::uint32_t> totals) {
    std::vector<std::uint32_t> lengths = {0, n, 23, 24, n + 1 + extra};
    for (std::uint32_t total : totals) {
        for (std::int64_t delta : {-1, 0, 1}) {
            const std::int64_t length = std::int64_t{total} + delta;
            if (length >= 0 && length <= std::int64_t{n} + 64)
                lengths.push_back(static_cast<std::uint32_t>(length));
        }
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

}  // namespace fuzz
