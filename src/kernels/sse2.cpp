// The kernels with 16-byte SSE2 vectors: the baseline of x86-64, and taken on
// 32-bit x86 only where kernels::path_available(path::sse2) says so.  Every
// function here carries the target attribute, so a 32-bit build for CPUs
// without SSE2 still compiles and links them.
#include "kernels/paths.hpp"

#if OX_MKN_X86

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#define OX_MKN_SSE2 __attribute__((target("sse2")))

namespace ox_mkn::kernels::sse2 {
namespace {

constexpr std::uint32_t width = 16;

OX_MKN_SSE2 inline __m128i load(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

OX_MKN_SSE2 inline void store(std::uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// The keystream seen from buffer position k: byte j is stream[(k + j) mod 32].
OX_MKN_SSE2 inline __m128i stream_at(const stream_bytes &stream, std::uint32_t k) {
    std::uint8_t twice[2 * keystream_period];
    std::memcpy(twice, stream, keystream_period);
    std::memcpy(twice + keystream_period, stream, keystream_period);
    return load(twice + k % keystream_period);
}

OX_MKN_SSE2 inline __m128i reverse_bytes_of_words(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Byte reversal of each element: 16-bit words reordered within the element,
// then the two bytes of every word reversed.
OX_MKN_SSE2 inline __m128i reverse_vector(__m128i v, std::uint32_t element) {
    switch (element) {
    case 2:
        return reverse_bytes_of_words(v);
    case 4:
        return reverse_bytes_of_words(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1));
    default:
        return reverse_bytes_of_words(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B));
    }
}

}  // namespace

OX_MKN_SSE2 std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    if (n < width) return portable::byte_sum(p, n);
    // Each sum of absolute differences against zero adds 8 bytes into a
    // 64-bit lane, which cannot overflow for any 32-bit length.
    const __m128i zero = _mm_setzero_si128();
    __m128i a0 = zero;
    __m128i a1 = zero;
    __m128i a2 = zero;
    __m128i a3 = zero;
    std::uint32_t i = 0;
    for (; n - i >= 4 * width; i += 4 * width) {
        a0 = _mm_add_epi64(a0, _mm_sad_epu8(load(p + i), zero));
        a1 = _mm_add_epi64(a1, _mm_sad_epu8(load(p + i + width), zero));
        a2 = _mm_add_epi64(a2, _mm_sad_epu8(load(p + (i + 2 * width)), zero));
        a3 = _mm_add_epi64(a3, _mm_sad_epu8(load(p + (i + 3 * width)), zero));
    }
    for (; n - i >= width; i += width) a0 = _mm_add_epi64(a0, _mm_sad_epu8(load(p + i), zero));
    if (i < n) {
        // The last 16 bytes, with those already counted masked off.
        const __m128i last = _mm_and_si128(load(p + n - width), load(tail_mask + width + (n - i)));
        a1 = _mm_add_epi64(a1, _mm_sad_epu8(last, zero));
    }
    __m128i all = _mm_add_epi64(_mm_add_epi64(a0, a1), _mm_add_epi64(a2, a3));
    all = _mm_add_epi64(all, _mm_unpackhi_epi64(all, all));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(all));
}

OX_MKN_SSE2 std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    if (n < width) return portable::word_sum(p, n);
    const __m128i zero = _mm_setzero_si128();
    __m128i a0 = zero;
    __m128i a1 = zero;
    __m128i a2 = zero;
    __m128i a3 = zero;
    std::uint32_t i = 0;
    for (; n - i >= 4 * width; i += 4 * width) {
        a0 = _mm_add_epi32(a0, load(p + i));
        a1 = _mm_add_epi32(a1, load(p + i + width));
        a2 = _mm_add_epi32(a2, load(p + (i + 2 * width)));
        a3 = _mm_add_epi32(a3, load(p + (i + 3 * width)));
    }
    for (; n - i >= width; i += width) a0 = _mm_add_epi32(a0, load(p + i));
    __m128i all = _mm_add_epi32(_mm_add_epi32(a0, a1), _mm_add_epi32(a2, a3));
    all = _mm_add_epi32(all, _mm_shuffle_epi32(all, 0x4E));
    all = _mm_add_epi32(all, _mm_shuffle_epi32(all, 0xB1));
    // Wrapping addition is associative, so the tail adds on in any order.
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(all)) + portable::word_sum(p + i, n - i);
}

OX_MKN_SSE2 void xor_stream(std::uint8_t *buffer, std::uint32_t n, const stream_bytes &stream) {
    if (n < width) return portable::xor_stream_from(buffer, 0, n, stream);
    // The last, partial block is done as the final 16 bytes of the buffer,
    // read before the loop changes any of them: the bytes it shares with the
    // last whole block get the same value twice.
    const std::uint32_t whole = n - n % width;
    const bool partial = whole != n;
    __m128i last = _mm_setzero_si128();
    if (partial) last = _mm_xor_si128(load(buffer + n - width), stream_at(stream, n - width));
    const __m128i s0 = load(stream);
    const __m128i s1 = load(stream + width);
    std::uint32_t k = 0;
    for (; whole - k >= 4 * width; k += 4 * width) {
        store(buffer + k, _mm_xor_si128(load(buffer + k), s0));
        store(buffer + k + width, _mm_xor_si128(load(buffer + k + width), s1));
        store(buffer + (k + 2 * width), _mm_xor_si128(load(buffer + (k + 2 * width)), s0));
        store(buffer + (k + 3 * width), _mm_xor_si128(load(buffer + (k + 3 * width)), s1));
    }
    for (; k < whole; k += width) {
        store(buffer + k, _mm_xor_si128(load(buffer + k), k % keystream_period == 0 ? s0 : s1));
    }
    if (partial) store(buffer + n - width, last);
}

OX_MKN_SSE2 void xor_stream_copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                                 const stream_bytes &stream) {
    if (n < width) return portable::xor_stream_copy_from(to, from, 0, n, stream);
    const std::uint32_t whole = n - n % width;
    const __m128i s0 = load(stream);
    const __m128i s1 = load(stream + width);
    std::uint32_t k = 0;
    for (; whole - k >= 4 * width; k += 4 * width) {
        store(to + k, _mm_xor_si128(load(from + k), s0));
        store(to + k + width, _mm_xor_si128(load(from + k + width), s1));
        store(to + (k + 2 * width), _mm_xor_si128(load(from + (k + 2 * width)), s0));
        store(to + (k + 3 * width), _mm_xor_si128(load(from + (k + 3 * width)), s1));
    }
    for (; k < whole; k += width) {
        store(to + k, _mm_xor_si128(load(from + k), k % keystream_period == 0 ? s0 : s1));
    }
    if (whole != n) {
        store(to + n - width, _mm_xor_si128(load(from + n - width), stream_at(stream, n - width)));
    }
}

OX_MKN_SSE2 void reverse_whole(std::uint8_t *p, std::uint32_t n, std::uint32_t element) {
    if (n < width) return portable::reverse_whole(p, n, element);
    // n is a whole number of elements and 16 a multiple of the width, so the
    // final 16 bytes start on an element: they cover the partial block, read
    // before the loop and written after it like the transform's.
    const std::uint32_t whole = n - n % width;
    const bool partial = whole != n;
    __m128i last = _mm_setzero_si128();
    if (partial) last = reverse_vector(load(p + n - width), element);
    std::uint32_t i = 0;
    switch (element) {
    case 2:
        for (; i < whole; i += width) store(p + i, reverse_vector(load(p + i), 2));
        break;
    case 4:
        for (; i < whole; i += width) store(p + i, reverse_vector(load(p + i), 4));
        break;
    default:
        for (; i < whole; i += width) store(p + i, reverse_vector(load(p + i), 8));
        break;
    }
    if (partial) store(p + n - width, last);
}

}  // namespace ox_mkn::kernels::sse2

#endif  // OX_MKN_X86
