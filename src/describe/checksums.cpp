#include "describe/checksums.hpp"

#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn::describe {

namespace {

constexpr std::uint32_t block = 32;

// The lane sums of [0, z) of the window, lanes by position modulo 4.
lane_sums sums_before(const std::uint8_t *window, const lane_sums *prefix, std::uint32_t z) {
    lane_sums s = prefix[z / block];
    s += sum_lanes(window + (z - z % block), z % block);
    return s;
}

void judge_one(const std::uint8_t *window, candidate &c, const lane_sums &blob) {
    const std::uint32_t order = c.opposite != 0 ? ox_mkn_order_opposite : ox_mkn_order_host;
    std::uint32_t checksum = load_u32(window + c.position + 20);
    if (c.opposite != 0) checksum = reverse_u32(checksum);
    const std::uint32_t header_bytes =
        sum_lanes(window + c.position, OX_MKN_BLOB_HEADER_SIZE).byte_sum();
    const std::uint32_t rule = checksum_rule(checksum, blob.byte_sum() - header_bytes,
                                             blob.word_sum(stores_little_endian(order)) - checksum);
    c.state = rule != 0 ? verdict::valid : verdict::refuted;
    c.checksum_rule = static_cast<std::uint8_t>(rule);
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
    prefix[0] = lane_sums{};
    for (std::uint32_t k = 0; k < blocks; ++k) {
        prefix[k + 1] = prefix[k];
        prefix[k + 1] += sum_lanes(window + std::uint64_t{k} * block, block);
    }
    for (std::size_t i = 0; i < count; ++i) {
        candidate &c = candidates[i];
        if (c.state != verdict::chain_ok) continue;
        lane_sums s = sums_before(window, prefix.data(), c.position + c.size);
        s -= sums_before(window, prefix.data(), c.position);
        // Lanes counted from the window's start, renamed from the blob's.
        judge_one(window, c, s.rotated((4 - c.position % 4) % 4));
    }
    return true;
}

}  // namespace ox_mkn::describe
