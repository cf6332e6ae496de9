// The kernels in plain C++, for CPUs without SSE2 and for the short tails of
// the vector paths.  Wide words go through memcpy, so any alignment is fine.
#include <cstdint>
#include <cstring>

#include "common/bytes.hpp"
#include "kernels/paths.hpp"

namespace ox_mkn::kernels::portable {
namespace {

// Adds the bytes of one 8-byte word pairwise: each 16-bit lane of the result
// holds the sum of two bytes (at most 510), so lanes never carry into each
// other.
inline std::uint64_t pair_sums(std::uint64_t w) {
    constexpr std::uint64_t even = 0x00FF00FF00FF00FFull;
    return (w & even) + ((w >> 8) & even);
}

inline std::uint32_t fold_lanes(std::uint64_t lanes) {
    return static_cast<std::uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) +
                                      ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
}

}  // namespace

std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    std::uint32_t sum = 0;
    std::uint32_t i = 0;
    // A 16-bit lane takes 128 pair sums of at most 510 before it could reach
    // 65536.
    constexpr std::uint32_t block_words = 128;
    while (n - i >= 8) {
        std::uint64_t lanes = 0;
        std::uint32_t words = (n - i) / 8;
        if (words > block_words) words = block_words;
        for (std::uint32_t w = 0; w < words; ++w, i += 8) lanes += pair_sums(load_u64(p + i));
        sum += fold_lanes(lanes);
    }
    for (; i < n; ++i) sum += p[i];
    return sum;
}

std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    std::uint32_t sum = 0;
    std::uint32_t i = 0;
    for (; n - i >= 4; i += 4) sum += load_u32(p + i);
    if (i < n) {
        std::uint8_t tail[4] = {0, 0, 0, 0};
        std::memcpy(tail, p + i, n - i);
        sum += load_u32(tail);
    }
    return sum;
}

void xor_stream_from(std::uint8_t *buffer, std::uint32_t k, std::uint32_t n,
                     const stream_bytes &stream) {
    for (; n - k >= 8; k += 8) {
        store_u64(buffer + k, load_u64(buffer + k) ^ load_u64(stream + k % keystream_period));
    }
    for (; k < n; ++k) buffer[k] ^= stream[k % keystream_period];
}

void xor_stream_copy_from(std::uint8_t *to, const std::uint8_t *from, std::uint32_t k,
                          std::uint32_t n, const stream_bytes &stream) {
    for (; n - k >= 8; k += 8) {
        store_u64(to + k, load_u64(from + k) ^ load_u64(stream + k % keystream_period));
    }
    for (; k < n; ++k) to[k] = from[k] ^ stream[k % keystream_period];
}

void reverse_whole(std::uint8_t *p, std::uint32_t n, std::uint32_t element) {
    switch (element) {
    case 2:
        for (std::uint32_t i = 0; i < n; i += 2) store_u16(p + i, reverse_u16(load_u16(p + i)));
        break;
    case 4:
        for (std::uint32_t i = 0; i < n; i += 4) store_u32(p + i, reverse_u32(load_u32(p + i)));
        break;
    case 8:
        for (std::uint32_t i = 0; i < n; i += 8) store_u64(p + i, reverse_u64(load_u64(p + i)));
        break;
    default:
        break;
    }
}

}  // namespace ox_mkn::kernels::portable
