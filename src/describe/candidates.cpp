#include "describe/candidates.hpp"

#include <bit>
#include <cstring>

#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn::describe {

namespace {

constexpr std::uint32_t opposite_magic = __builtin_bswap32(OX_MKN_MAGIC);

// The first two bytes of the magic in either order, as stored in memory: the
// same pair of pairs on either host ("MK" and "TN").
struct pair_bytes {
    std::uint8_t first, second;
};
pair_bytes stored_pair(std::uint32_t word) {
    std::uint8_t b[4];
    std::memcpy(b, &word, sizeof b);
    return {b[0], b[1]};
}

// Bit k set for each lane k (byte k in memory) of eight that is 0xFF.
std::uint32_t lane_mask(std::uint64_t half) {
    if constexpr (std::endian::native == std::endian::big) half = reverse_u64(half);
    return static_cast<std::uint32_t>(((half & 0x8040201008040201ull) * 0x0101010101010101ull) >>
                                      56);
}

bool add_candidate(const std::uint8_t *window, std::uint32_t p, std::uint64_t refute_beyond,
                   scratch<candidate> &out) {
    const std::uint32_t first = load_u32(window + p);
    const bool host = first == OX_MKN_MAGIC;
    if (!host && first != opposite_magic) return true;
    std::uint32_t size = load_u32(window + p + 4);
    if (!host) size = reverse_u32(size);
    if (size < OX_MKN_BLOB_HEADER_SIZE || std::uint64_t{p} + size > refute_beyond) return true;
    return out.push_back(
        candidate{p, size, 0, static_cast<std::uint8_t>(host ? 0 : 1), verdict::judge, 0, 0});
}

}  // namespace

// Positions are sifted sixteen at a time: a lane is a hit when its byte and
// the next one are the first two bytes of the magic in either order, which
// random bytes give once in 32 KiB; only hits have their whole word compared.
// The vector type compiles to SIMD compares where the target has them and to
// plain code elsewhere.
bool collect_candidates(const std::uint8_t *window, std::uint32_t from, std::uint32_t limit,
                        std::uint64_t refute_beyond, scratch<candidate> &out) {
    using lanes = std::uint8_t __attribute__((vector_size(16)));
    const pair_bytes host = stored_pair(OX_MKN_MAGIC);
    const pair_bytes other = stored_pair(opposite_magic);
    // Filled in place: a function returning a vector type has no stable
    // calling convention on targets without SIMD registers (32-bit x86).
    lanes h0;
    lanes h1;
    lanes o0;
    lanes o1;
    std::memset(&h0, host.first, sizeof h0);
    std::memset(&h1, host.second, sizeof h1);
    std::memset(&o0, other.first, sizeof o0);
    std::memset(&o1, other.second, sizeof o1);

    std::uint32_t p = from;
    // Each load reads 17 bytes from p: within the header of position p + 15.
    for (; p < limit && limit - p >= 16; p += 16) {
        lanes a;
        lanes b;
        std::memcpy(&a, window + p, sizeof a);
        std::memcpy(&b, window + p + 1, sizeof b);
        const lanes hits = ((a == h0) & (b == h1)) | ((a == o0) & (b == o1));
        std::uint64_t half[2];
        std::memcpy(half, &hits, sizeof half);
        if ((half[0] | half[1]) == 0) continue;
        std::uint32_t mask = lane_mask(half[0]) | lane_mask(half[1]) << 8;
        for (; mask != 0; mask &= mask - 1)
            if (!add_candidate(window, p + static_cast<std::uint32_t>(std::countr_zero(mask)),
                               refute_beyond, out))
                return false;
    }
    for (; p < limit; ++p)
        if (!add_candidate(window, p, refute_beyond, out)) return false;
    return true;
}

}  // namespace ox_mkn::describe
