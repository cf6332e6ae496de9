// The two checksum sums of a blob in either byte order, from the sums of its
// four byte lanes.
//
// A word sum is linear in the bytes: with S_j the sum of the bytes at
// positions j, j + 4, j + 8, ... from the first byte, the wrapping sum of
// the little-endian words is S_0 + S_1 * 2^8 + S_2 * 2^16 + S_3 * 2^24 and
// that of the big-endian words S_3 + S_2 * 2^8 + S_1 * 2^16 + S_0 * 2^24
// (1 to 3 trailing bytes form a word zero-padded at its end in both).  So one
// set of lane sums gives the word sum in the blob's own order, whichever the
// host's, and the byte sum is S_0 + S_1 + S_2 + S_3.  Only each S_j modulo
// 2^32 matters, so lane sums may wrap.
#pragma once

#include <bit>
#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn::describe {

struct lane_sums {
    std::uint32_t lane[4] = {0, 0, 0, 0};

    lane_sums &operator+=(const lane_sums &o) {
        for (int j = 0; j < 4; ++j) lane[j] += o.lane[j];
        return *this;
    }
    lane_sums &operator-=(const lane_sums &o) {
        for (int j = 0; j < 4; ++j) lane[j] -= o.lane[j];
        return *this;
    }
    // The same bytes with lane j renamed lane (j + by) % 4: the sums seen
    // from a first byte that lies `by` positions earlier.
    lane_sums rotated(std::uint32_t by) const {
        lane_sums r;
        for (std::uint32_t j = 0; j < 4; ++j) r.lane[(j + by) % 4] = lane[j];
        return r;
    }
    std::uint32_t byte_sum() const { return lane[0] + lane[1] + lane[2] + lane[3]; }
    std::uint32_t word_sum(bool little_endian) const {
        return little_endian ? lane[0] + (lane[1] << 8) + (lane[2] << 16) + (lane[3] << 24)
                             : lane[3] + (lane[2] << 8) + (lane[1] << 16) + (lane[0] << 24);
    }
};

// Bytes 0, 2, 4, 6 and bytes 1, 3, 5, 7 of little-endian words (load_le64),
// each in a 16-bit field: 256 words can be added before a field overflows.
inline constexpr std::uint64_t even_bytes = 0x00FF00FF00FF00FFull;

// The lane sums from sums of even and odd bytes (see even_bytes): bytes 0
// and 4 of a word are lane 0, 1 and 5 lane 1, and so on.
inline lane_sums lanes_of(std::uint64_t even, std::uint64_t odd) {
    const auto field = [](std::uint64_t v, int k) {
        return static_cast<std::uint32_t>((v >> (16 * k)) & 0xFFFF);
    };
    lane_sums out;
    out.lane[0] = field(even, 0) + field(even, 2);
    out.lane[1] = field(odd, 0) + field(odd, 2);
    out.lane[2] = field(even, 1) + field(even, 3);
    out.lane[3] = field(odd, 1) + field(odd, 3);
    return out;
}

// The lane sums of length bytes at bytes, lane 0 holding bytes[0].
lane_sums sum_lanes(const std::uint8_t *bytes, std::uint32_t length);

// The sum of the 24 bytes of a blob header.
std::uint32_t header_byte_sum(const std::uint8_t *bytes);

// True when a blob of the given order (ox_mkn_order_host or _opposite)
// stores its words little-endian.
inline bool stores_little_endian(std::uint32_t byte_order) {
    const bool host_little = std::endian::native == std::endian::little;
    return byte_order == ox_mkn_order_host ? host_little : !host_little;
}

// Which rule holds (ox_mkn_checksum_*) for a checksum word and the two sums,
// word_sum already taken with the checksum word as 0.
inline std::uint32_t checksum_rule(std::uint32_t checksum, std::uint32_t byte_sum,
                                   std::uint32_t word_sum) {
    return (byte_sum == checksum ? std::uint32_t{ox_mkn_checksum_byte_sum} : 0u) |
           (word_sum == checksum ? std::uint32_t{ox_mkn_checksum_word_sum} : 0u);
}

}  // namespace ox_mkn::describe
