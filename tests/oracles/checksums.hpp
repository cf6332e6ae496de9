// The two checksums written out plainly: the sum of the bytes, and the sum
// of the host-order 32-bit words, a short last word padded with zero bytes
// after its own.
#pragma once

#include <bit>
#include <cstdint>

namespace plain {

inline std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

inline std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; i += 4) {
        std::uint32_t word = 0;
        for (std::uint32_t b = 0; b < 4 && i + b < n; ++b) {
            // Byte b of the word in memory is its lowest on a little-endian
            // host and its highest on a big-endian one.
            const std::uint32_t shift =
                std::endian::native == std::endian::little ? 8 * b : 8 * (3 - b);
            word |= std::uint32_t{p[i + b]} << shift;
        }
        sum += word;
    }
    return sum;
}

}  // namespace plain
