// Where blobs lie in a run of bytes, written out plainly: every offset
// judged on its own, by the rules of a valid blob read in its own byte order.
#pragma once

#include <cstdint>
#include <vector>

#include "oracles/blob.hpp"
#include "ox_mkn.h"

namespace plain {

// The word sum of n bytes read as words of the given order (little-endian
// or big-endian), a short last word padded with zero bytes after its own.
inline std::uint32_t ordered_word_sum(const std::uint8_t *p, std::uint32_t n, bool little) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; i += 4) {
        std::uint8_t w[4] = {0, 0, 0, 0};
        for (std::uint32_t b = 0; b < 4 && i + b < n; ++b) w[b] = p[i + b];
        sum += little ? le32(w) : be32(w);
    }
    return sum;
}

struct found {
    std::uint64_t offset;
    std::uint32_t size, records, byte_order, checksum_rule;
    friend bool operator==(const found &, const found &) = default;
};

// The valid blob at the first byte of rest[0, n), if any.
inline bool blob_at(const std::uint8_t *b, std::uint64_t n, std::uint64_t offset, found &out) {
    if (n < 24) return false;
    const blob_order order = order_of(b);
    if (order == blob_order::neither) return false;
    const bool swapped = order == blob_order::swapped;
    const std::uint32_t size = swapped ? swapped32(b + 4) : host32(b + 4);
    if (size < 24 || size > n) return false;
    const chain c = walk(b, size, swapped);
    if (c.why != stop::end) return false;
    const bool little = swapped ? !host_is_little : host_is_little;
    const std::uint32_t checksum = swapped ? swapped32(b + 20) : host32(b + 20);
    const std::uint32_t bytes = byte_sum(b + 24, size - 24);
    const std::uint32_t words = ordered_word_sum(b, size, little) - checksum;
    const std::uint32_t rule = (bytes == checksum ? 1u : 0u) | (words == checksum ? 2u : 0u);
    if (rule == 0) return false;
    out =
        found{offset, size, static_cast<std::uint32_t>(c.records.size()), swapped ? 2u : 1u, rule};
    return true;
}

inline std::vector<found> scan(const std::vector<std::uint8_t> &bytes) {
    std::vector<found> out;
    for (std::size_t p = 0; p < bytes.size(); ++p) {
        found f{};
        if (blob_at(bytes.data() + p, bytes.size() - p, p, f)) out.push_back(f);
    }
    return out;
}

}  // namespace plain
