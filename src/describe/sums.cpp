#include "describe/sums.hpp"

#include <algorithm>
#include <cstring>

#include "common/bytes.hpp"

namespace ox_mkn::describe {

namespace {

constexpr std::uint64_t low_bytes = 0x00FF00FF00FF00FFull;

// Eight bytes as a little-endian number on any host: byte k of memory is
// bits 8k to 8k + 7.
std::uint64_t little_endian_u64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = reverse_u64(v);
    return v;
}

// Adds the 16-bit fields of even (bytes 0, 2, 4, 6 of each word summed) and
// odd (bytes 1, 3, 5, 7) to their lanes: bytes 0 and 4 are lane 0, 1 and 5
// lane 1, and so on.
void add_fields(lane_sums &out, std::uint64_t even, std::uint64_t odd) {
    const auto field = [](std::uint64_t v, int k) {
        return static_cast<std::uint32_t>((v >> (16 * k)) & 0xFFFF);
    };
    out.lane[0] += field(even, 0) + field(even, 2);
    out.lane[2] += field(even, 1) + field(even, 3);
    out.lane[1] += field(odd, 0) + field(odd, 2);
    out.lane[3] += field(odd, 1) + field(odd, 3);
}

std::uint64_t tail_u64(const std::uint8_t *p, std::uint32_t n) {
    std::uint8_t tail[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(tail, p, n);
    return little_endian_u64(tail);
}

}  // namespace

std::uint32_t header_byte_sum(const std::uint8_t *bytes) {
    std::uint64_t pairs = 0;  // four 16-bit fields
    for (std::size_t at = 0; at < OX_MKN_BLOB_HEADER_SIZE; at += 8) {
        const std::uint64_t v = little_endian_u64(bytes + at);
        pairs += (v & low_bytes) + ((v >> 8) & low_bytes);
    }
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
            const std::uint64_t v = little_endian_u64(bytes + at);
            even += v & low_bytes;
            odd += (v >> 8) & low_bytes;
        }
        add_fields(out, even, odd);
    }
    if (at < length) {
        const std::uint64_t v = tail_u64(bytes + at, length - at);
        add_fields(out, v & low_bytes, (v >> 8) & low_bytes);
    }
    return out;
}

}  // namespace ox_mkn::describe
