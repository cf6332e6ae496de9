/*
 * Adds bytes eight at a time by masking words into 16-bit fields, so one addition advances four
 * sums. The lane sums widen their fields to 32 bits after each batch, while the header sum is
 * short enough to fold once.
 */
#include "describe/sums.hpp"

#include <algorithm>
#include <cstring>

#include "common/bytes.hpp"

namespace ox_mkn::describe {

namespace {

// Needs n <= 8; the zero padding adds nothing to any lane.
std::uint64_t tail_u64(const std::uint8_t *p, std::uint32_t n) {
    std::uint8_t tail[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(tail, p, n);
    return load_le64(tail);
}

}  // namespace

std::uint32_t header_byte_sum(const std::uint8_t *bytes) {
    std::uint64_t pairs = 0;  // four 16-bit fields
    for (std::size_t at = 0; at < OX_MKN_BLOB_HEADER_SIZE; at += 8) {
        const std::uint64_t v = load_le64(bytes + at);
        pairs += (v & even_bytes) + ((v >> 8) & even_bytes);
    }
    // The multiplication gathers all four fields in the top one, which holds at most 24 * 255 =
    // 6120.
    return static_cast<std::uint32_t>((pairs * 0x0001000100010001ull) >> 48);
}

// Eight bytes at a time, split into their even and odd bytes: four 16-bit
// fields each, which 256 words cannot overflow.
lane_sums sum_lanes(const std::uint8_t *bytes, std::uint32_t length) {
    lane_sums out;
    std::uint32_t at = 0;
    while (length - at >= 8) {
        std::uint64_t even = 0;
        std::uint64_t odd = 0;
        const std::uint32_t words = std::min<std::uint32_t>((length - at) / 8, 256);
        for (std::uint32_t w = 0; w < words; ++w, at += 8) {
            const std::uint64_t v = load_le64(bytes + at);
            even += v & even_bytes;
            odd += (v >> 8) & even_bytes;
        }
        out += lanes_of(even, odd);
    }
    // Here at is a multiple of 8, so the tail's first byte is still lane 0; 2053 bytes leave 5.
    if (at < length) {
        const std::uint64_t v = tail_u64(bytes + at, length - at);
        out += lanes_of(v & even_bytes, (v >> 8) & even_bytes);
    }
    return out;
}

}  // namespace ox_mkn::describe
