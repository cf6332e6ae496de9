#include "describe/checksums.hpp"

#include <bit>
#include <cstring>

#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn::describe {

namespace {

constexpr std::uint32_t block = 16;
constexpr std::uint64_t low_bytes = 0x00FF00FF00FF00FFull;

std::uint64_t little_endian_u64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = reverse_u64(v);
    return v;
}

// The lane sums of the first r (< 16) bytes of the block at b, as two
// masked words; the window's last block, which may be cut, is copied first.
lane_sums block_head(const std::uint8_t *window, std::uint32_t length, std::uint32_t b,
                     std::uint32_t r) {
    std::uint8_t cut[block] = {};
    const std::uint8_t *p = window + b;
    if (length - b < block) {
        std::memcpy(cut, p, length - b);
        p = cut;
    }
    const std::uint64_t m0 = r >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * r)) - 1;
    const std::uint64_t m1 = r <= 8 ? 0 : (std::uint64_t{1} << (8 * (r - 8))) - 1;
    const std::uint64_t v0 = little_endian_u64(p) & m0;
    const std::uint64_t v1 = little_endian_u64(p + 8) & m1;
    const std::uint64_t even = (v0 & low_bytes) + (v1 & low_bytes);
    const std::uint64_t odd = ((v0 >> 8) & low_bytes) + ((v1 >> 8) & low_bytes);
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

// prefix[k]: the lane sums of the window's first 16k bytes, k = 0..blocks.
void fill_prefix(const std::uint8_t *window, std::uint32_t blocks, lane_sums *prefix) {
    lane_sums running;
    prefix[0] = running;
    for (std::uint32_t k = 0; k < blocks; ++k) {
        const std::uint8_t *p = window + std::uint64_t{k} * block;
        const std::uint64_t v0 = little_endian_u64(p);
        const std::uint64_t v1 = little_endian_u64(p + 8);
        const std::uint64_t even = (v0 & low_bytes) + (v1 & low_bytes);
        const std::uint64_t odd = ((v0 >> 8) & low_bytes) + ((v1 >> 8) & low_bytes);
        running.lane[0] += static_cast<std::uint32_t>((even & 0xFFFF) + ((even >> 32) & 0xFFFF));
        running.lane[1] += static_cast<std::uint32_t>((odd & 0xFFFF) + ((odd >> 32) & 0xFFFF));
        running.lane[2] +=
            static_cast<std::uint32_t>(((even >> 16) & 0xFFFF) + ((even >> 48) & 0xFFFF));
        running.lane[3] +=
            static_cast<std::uint32_t>(((odd >> 16) & 0xFFFF) + ((odd >> 48) & 0xFFFF));
        prefix[k + 1] = running;
    }
}

// The lane sums of [0, z) of the window, lanes by position modulo 4.
lane_sums sums_before(const std::uint8_t *window, std::uint32_t length, const lane_sums *prefix,
                      std::uint32_t z) {
    lane_sums s = prefix[z / block];
    if (z % block != 0) s += block_head(window, length, z - z % block, z % block);
    return s;
}

void judge_one(const std::uint8_t *window, candidate &c, const lane_sums &blob) {
    const std::uint32_t order = c.opposite != 0 ? ox_mkn_order_opposite : ox_mkn_order_host;
    std::uint32_t checksum = load_u32(window + c.position + 20);
    if (c.opposite != 0) checksum = reverse_u32(checksum);
    const std::uint32_t header_bytes = header_byte_sum(window + c.position);
    const std::uint32_t rule = checksum_rule(checksum, blob.byte_sum() - header_bytes,
                                             blob.word_sum(stores_little_endian(order)) - checksum);
    c.state = rule != 0 ? verdict::valid : verdict::refuted;
    c.checksum_rule = static_cast<std::uint8_t>(rule);
}

// judge_one for sums taken from the prefix table: the lanes of [position,
// end) counted from the window's start, renamed to count from position.
void judge_by_prefix(const std::uint8_t *window, std::uint32_t length, const lane_sums *prefix,
                     candidate &c) {
    const lane_sums end = sums_before(window, length, prefix, c.position + c.size);
    const lane_sums start = sums_before(window, length, prefix, c.position);
    lane_sums blob;
    for (std::uint32_t j = 0; j < 4; ++j) {
        const std::uint32_t lane = (c.position + j) & 3;
        blob.lane[j] = end.lane[lane] - start.lane[lane];
    }
    judge_one(window, c, blob);
}

}  // namespace

bool judge_checksums(const std::uint8_t *window, std::uint32_t length, candidate *candidates,
                     std::size_t count, scratch<lane_sums> &prefix, bool always_prefix) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (candidates[i].state == verdict::chain_ok) total += candidates[i].size;
    if (!always_prefix && total <= 2 * std::uint64_t{length} + 65536) {
        for (std::size_t i = 0; i < count; ++i)
            if (candidates[i].state == verdict::chain_ok)
                judge_one(window, candidates[i],
                          sum_lanes(window + candidates[i].position, candidates[i].size));
        return true;
    }
    const std::uint32_t blocks = length / block;
    if (!prefix.resize(std::uint64_t{blocks} + 1)) return false;
    fill_prefix(window, blocks, prefix.data());
    for (std::size_t i = 0; i < count; ++i)
        if (candidates[i].state == verdict::chain_ok)
            judge_by_prefix(window, length, prefix.data(), candidates[i]);
    return true;
}

}  // namespace ox_mkn::describe
