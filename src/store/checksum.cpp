#include <cstdint>
#include <cstring>

#include "bytes.hpp"
#include "ox_mkn.h"

namespace {

// Adds the bytes of one 8-byte word: the four 16-bit lanes of
// (w & 0x00FF..) + ((w >> 8) & 0x00FF..) each hold a sum of two bytes (at
// most 510), so lanes never carry into each other.
inline std::uint64_t pair_sums(std::uint64_t w) {
    constexpr std::uint64_t even = 0x00FF00FF00FF00FFull;
    return (w & even) + ((w >> 8) & even);
}

inline std::uint32_t fold_lanes(std::uint64_t lanes) {
    return static_cast<std::uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) +
                                      ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
}

}  // namespace

extern "C" {

OX_MKN_API std::uint32_t get_8bit_checksum(const void *data, std::uint32_t length) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    std::uint32_t sum = 0;
    std::uint32_t i = 0;
    // 16-bit lanes of pair sums hold up to 65535: 128 words of at most 510
    // per lane stay below it.
    constexpr std::uint32_t block_words = 128;
    while (length - i >= 8) {
        std::uint64_t lanes = 0;
        std::uint32_t words = (length - i) / 8;
        if (words > block_words) words = block_words;
        for (std::uint32_t w = 0; w < words; ++w, i += 8)
            lanes += pair_sums(ox_mkn::load_u64(p + i));
        sum += fold_lanes(lanes);
    }
    for (; i < length; ++i) sum += p[i];
    return sum;
}

OX_MKN_API std::uint32_t get_32bit_checksum(const void *data, std::uint32_t length) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    std::uint32_t sum = 0;
    std::uint32_t i = 0;
    for (; length - i >= 4; i += 4) sum += ox_mkn::load_u32(p + i);
    if (i < length) {
        std::uint8_t tail[4] = {0, 0, 0, 0};
        std::memcpy(tail, p + i, length - i);
        sum += ox_mkn::load_u32(tail);
    }
    return sum;
}

}  // extern "C"
