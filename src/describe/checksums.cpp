#include "describe/checksums.hpp"

#include <bit>
#include <cstring>

#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn::describe {

namespace {

constexpr std::uint32_t block = 16;
// The lane sums of the first r (< 16) bytes of the block at b, as two
// masked words; the window's last block, which may be cut, is copied first.
lane_sums block_head(const std::uint8_t *window, std::uint32_t length, std::uint32_t b,
                     std::uint32_t r) {
    std::uint8_t cut[block] = {};
    const std::uint8_t *p = window + b;
    // The loads below take 16 bytes, so a block cut by the window's end is read from the zeroed
    // copy. Callers keep r within length - b, so the mask drops the padding.
    if (length - b < block) {
        std::memcpy(cut, p, length - b);
        p = cut;
    }
    // A shift by 64 would be undefined, hence the separate case for r >= 8. With r = 11, m0 keeps
    // 8 bytes and m1 the next 3.
    const std::uint64_t m0 = r >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * r)) - 1;
    const std::uint64_t m1 = r <= 8 ? 0 : (std::uint64_t{1} << (8 * (r - 8))) - 1;
    const std::uint64_t v0 = load_le64(p) & m0;
    const std::uint64_t v1 = load_le64(p + 8) & m1;
    const std::uint64_t even = (v0 & even_bytes) + (v1 & even_bytes);
    const std::uint64_t odd = ((v0 >> 8) & even_bytes) + ((v1 >> 8) & even_bytes);
    return lanes_of(even, odd);
}

// prefix[k]: the lane sums of the window's first 16k bytes, k = 0..blocks.
void fill_prefix(const std::uint8_t *window, std::uint32_t blocks, lane_sums *prefix) {
    lane_sums running;
    prefix[0] = running;
    for (std::uint32_t k = 0; k < blocks; ++k) {
        const std::uint8_t *p = window + std::uint64_t{k} * block;
        const std::uint64_t v0 = load_le64(p);
        const std::uint64_t v1 = load_le64(p + 8);
        const std::uint64_t even = (v0 & even_bytes) + (v1 & even_bytes);
        const std::uint64_t odd = ((v0 >> 8) & even_bytes) + ((v1 >> 8) & even_bytes);
        running += lanes_of(even, odd);
        prefix[k + 1] = running;
    }
}

// The lane sums of [0, z) of the window, lanes by position modulo 4.
lane_sums sums_before(const std::uint8_t *window, std::uint32_t length, const lane_sums *prefix,
                      std::uint32_t z) {
    // For z = 100 this is prefix[6], covering 96 bytes, plus the first 4 bytes of the block at 96.
    lane_sums s = prefix[z / block];
    if (z % block != 0) s += block_head(window, length, z - z % block, z % block);
    return s;
}

void judge_one(const std::uint8_t *window, candidate &c, const lane_sums &blob) {
    const std::uint32_t order = c.opposite != 0 ? ox_mkn_order_opposite : ox_mkn_order_host;
    std::uint32_t checksum = load_u32(window + c.position + 20);
    if (c.opposite != 0) checksum = reverse_u32(checksum);
    const std::uint32_t header_bytes = header_byte_sum(window + c.position);
    // The word sum includes the stored checksum itself, so that is taken out again, converted to
    // the same byte order. A result of 0 means no rule matched.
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
    // For position 6, j = 0, 1, 2, 3 reads lanes 2, 3, 0, 1.
    for (std::uint32_t j = 0; j < 4; ++j) {
        const std::uint32_t lane = (c.position + j) & 3;
        blob.lane[j] = end.lane[lane] - start.lane[lane];
    }
    judge_one(window, c, blob);
}

}  // namespace

bool judge_checksums(const std::uint8_t *window, std::uint32_t length, candidate *candidates,
                     std::size_t count, scratch<lane_sums> &prefix, std::uint64_t &steps,
                     bool always_prefix) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (candidates[i].state == verdict::chain_ok) total += candidates[i].size;
    steps += count;
    if (!always_prefix && total <= 2 * std::uint64_t{length} + 65536) {
        steps += total / block;
        for (std::size_t i = 0; i < count; ++i)
            if (candidates[i].state == verdict::chain_ok)
                judge_one(window, candidates[i],
                          sum_lanes(window + candidates[i].position, candidates[i].size));
        return true;
    }
    const std::uint32_t blocks = length / block;
    steps += blocks;
    if (!prefix.resize(std::uint64_t{blocks} + 1)) return false;
    fill_prefix(window, blocks, prefix.data());
    for (std::size_t i = 0; i < count; ++i)
        if (candidates[i].state == verdict::chain_ok)
            judge_by_prefix(window, length, prefix.data(), candidates[i]);
    return true;
}

}  // namespace ox_mkn::describe
