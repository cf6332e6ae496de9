// The kernels with 16-byte Advanced SIMD (NEON) vectors, built for every
// little-endian aarch64 target (OX_MKN_NEON in common/cpu.hpp), whose CPUs
// all have them.  Every load and store is of a vector of bytes (vld1q_u8,
// vst1q_u8), which needs no alignment.  The unrolled loops load four vectors
// before they store any, so that the compiler can pair the loads and the
// stores: each byte is still read once before it is written, and a copy's
// source and destination never overlap.
#include "kernels/paths.hpp"

#if OX_MKN_NEON

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ox_mkn::kernels::neon {
namespace {

// Offsets are std::size_t: a 32-bit offset could wrap as far as the compiler
// knows, so it would rebuild every address from the zero-extended offset;
// with 64-bit ones it steps one pointer and pairs the loads and stores.
constexpr std::size_t width = 16;

inline uint8x16_t load(const std::uint8_t *p) { return vld1q_u8(p); }

inline void store(std::uint8_t *p, uint8x16_t v) { vst1q_u8(p, v); }

// The keystream seen from buffer position k: byte j is stream[(k + j) mod 32].
inline uint8x16_t stream_at(const stream_bytes &stream, std::size_t k) {
    std::uint8_t twice[2 * keystream_period];
    std::memcpy(twice, stream, keystream_period);
    std::memcpy(twice + keystream_period, stream, keystream_period);
    return load(twice + k % keystream_period);
}

// Byte reversal of each element of the width within the vector.
template <std::uint32_t element>
inline uint8x16_t reverse_vector(uint8x16_t v) {
    if constexpr (element == 2) {
        return vrev16q_u8(v);
    } else if constexpr (element == 4) {
        return vrev32q_u8(v);
    } else {
        return vrev64q_u8(v);
    }
}

// Reverses the elements of the first `whole` bytes, a multiple of 16.
template <std::uint32_t element>
void reverse_vectors(std::uint8_t *p, std::size_t whole) {
    std::size_t i = 0;
    for (; whole - i >= 4 * width; i += 4 * width) {
        const uint8x16_t v0 = load(p + i);
        const uint8x16_t v1 = load(p + i + width);
        const uint8x16_t v2 = load(p + (i + 2 * width));
        const uint8x16_t v3 = load(p + (i + 3 * width));
        store(p + i, reverse_vector<element>(v0));
        store(p + i + width, reverse_vector<element>(v1));
        store(p + (i + 2 * width), reverse_vector<element>(v2));
        store(p + (i + 3 * width), reverse_vector<element>(v3));
    }
    for (; i < whole; i += width) store(p + i, reverse_vector<element>(load(p + i)));
}

// XORs the keystream into the first `whole` bytes (a multiple of 16) of
// from, written to `to`, which is from itself or a buffer apart from it.
void xor_vectors(std::uint8_t *to, const std::uint8_t *from, std::size_t whole,
                 const stream_bytes &stream) {
    const uint8x16_t s0 = load(stream);
    const uint8x16_t s1 = load(stream + width);
    std::size_t k = 0;
    for (; whole - k >= 4 * width; k += 4 * width) {
        const uint8x16_t v0 = load(from + k);
        const uint8x16_t v1 = load(from + k + width);
        const uint8x16_t v2 = load(from + (k + 2 * width));
        const uint8x16_t v3 = load(from + (k + 3 * width));
        store(to + k, veorq_u8(v0, s0));
        store(to + k + width, veorq_u8(v1, s1));
        store(to + (k + 2 * width), veorq_u8(v2, s0));
        store(to + (k + 3 * width), veorq_u8(v3, s1));
    }
    for (; k < whole; k += width) {
        store(to + k, veorq_u8(load(from + k), k % keystream_period == 0 ? s0 : s1));
    }
}

}  // namespace

std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    if (n < width) return portable::byte_sum(p, n);
    // A pairwise add-accumulate (vpadalq_u8) adds two bytes, at most 510,
    // into each 16-bit lane, so a lane takes 128 of them before it could
    // reach 65536.  After at most 128 rounds of 64 bytes the lanes are added
    // into 32-bit ones, which wrap like the sum itself.
    constexpr std::size_t block_rounds = 128;
    uint32x4_t total = vdupq_n_u32(0);
    std::size_t i = 0;
    while (n - i >= 4 * width) {
        uint16x8_t a0 = vdupq_n_u16(0);
        uint16x8_t a1 = a0;
        uint16x8_t a2 = a0;
        uint16x8_t a3 = a0;
        std::size_t rounds = (n - i) / (4 * width);
        if (rounds > block_rounds) rounds = block_rounds;
        for (std::size_t r = 0; r < rounds; ++r, i += 4 * width) {
            a0 = vpadalq_u8(a0, load(p + i));
            a1 = vpadalq_u8(a1, load(p + i + width));
            a2 = vpadalq_u8(a2, load(p + (i + 2 * width)));
            a3 = vpadalq_u8(a3, load(p + (i + 3 * width)));
        }
        total = vpadalq_u16(vpadalq_u16(total, a0), a1);
        total = vpadalq_u16(vpadalq_u16(total, a2), a3);
    }
    // At most three more whole vectors, then the last 16 bytes with those
    // already counted masked off: four pair sums per lane at most.
    uint16x8_t rest = vdupq_n_u16(0);
    for (; n - i >= width; i += width) rest = vpadalq_u8(rest, load(p + i));
    if (i < n) {
        rest = vpadalq_u8(rest, vandq_u8(load(p + n - width), load(tail_mask + width + (n - i))));
    }
    total = vpadalq_u16(total, rest);
    return vaddvq_u32(total);
}

std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    if (n < width) return portable::word_sum(p, n);
    // The lanes of a byte vector read as 32-bit lanes are the host-order
    // words of a little-endian CPU.
    uint32x4_t a0 = vdupq_n_u32(0);
    uint32x4_t a1 = a0;
    uint32x4_t a2 = a0;
    uint32x4_t a3 = a0;
    std::size_t i = 0;
    for (; n - i >= 4 * width; i += 4 * width) {
        a0 = vaddq_u32(a0, vreinterpretq_u32_u8(load(p + i)));
        a1 = vaddq_u32(a1, vreinterpretq_u32_u8(load(p + i + width)));
        a2 = vaddq_u32(a2, vreinterpretq_u32_u8(load(p + (i + 2 * width))));
        a3 = vaddq_u32(a3, vreinterpretq_u32_u8(load(p + (i + 3 * width))));
    }
    for (; n - i >= width; i += width) a0 = vaddq_u32(a0, vreinterpretq_u32_u8(load(p + i)));
    const uint32x4_t all = vaddq_u32(vaddq_u32(a0, a1), vaddq_u32(a2, a3));
    // Wrapping addition is associative, so the tail adds on in any order.
    return vaddvq_u32(all) + portable::word_sum(p + i, static_cast<std::uint32_t>(n - i));
}

void xor_stream(std::uint8_t *buffer, std::uint32_t n, const stream_bytes &stream) {
    if (n < width) return portable::xor_stream_from(buffer, 0, n, stream);
    // The last, partial block is done as the final 16 bytes of the buffer,
    // read before the loop changes any of them: the bytes it shares with the
    // last whole block get the same value twice.
    const std::size_t whole = n - n % width;
    const bool partial = whole != n;
    uint8x16_t last = vdupq_n_u8(0);
    if (partial) last = veorq_u8(load(buffer + n - width), stream_at(stream, n - width));
    xor_vectors(buffer, buffer, whole, stream);
    if (partial) store(buffer + n - width, last);
}

void xor_stream_copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                     const stream_bytes &stream) {
    if (n < width) return portable::xor_stream_copy_from(to, from, 0, n, stream);
    const std::size_t whole = n - n % width;
    xor_vectors(to, from, whole, stream);
    if (whole != n) {
        store(to + n - width, veorq_u8(load(from + n - width), stream_at(stream, n - width)));
    }
}

void reverse_whole(std::uint8_t *p, std::uint32_t n, std::uint32_t element) {
    if (n < width) return portable::reverse_whole(p, n, element);
    // n is a whole number of elements and 16 a multiple of the width, so the
    // final 16 bytes start on an element: they cover the partial block, read
    // before the loop and written after it like the transform's.
    const std::size_t whole = n - n % width;
    const bool partial = whole != n;
    uint8x16_t last = vdupq_n_u8(0);
    switch (element) {
    case 2:
        if (partial) last = reverse_vector<2>(load(p + n - width));
        reverse_vectors<2>(p, whole);
        break;
    case 4:
        if (partial) last = reverse_vector<4>(load(p + n - width));
        reverse_vectors<4>(p, whole);
        break;
    default:
        if (partial) last = reverse_vector<8>(load(p + n - width));
        reverse_vectors<8>(p, whole);
        break;
    }
    if (partial) store(p + n - width, last);
}

}  // namespace ox_mkn::kernels::neon

#endif  // OX_MKN_NEON
