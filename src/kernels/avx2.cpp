// The kernels with 32-byte AVX2 vectors.  Every function here carries the
// target attribute, so the rest of the library is built for the baseline CPU
// and these run only where kernels::path_available(path::avx2) says so.
#include "kernels/paths.hpp"

#if OX_MKN_X86

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define OX_MKN_AVX2 __attribute__((target("avx2")))

namespace ox_mkn::kernels::avx2 {
namespace {

constexpr std::uint32_t width = 32;

OX_MKN_AVX2 inline __m256i load(const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

OX_MKN_AVX2 inline void store(std::uint8_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// The keystream seen from buffer position k: byte j is stream[(k + j) mod 32].
OX_MKN_AVX2 inline __m256i stream_at(const stream_bytes &stream, std::uint32_t k) {
    std::uint8_t twice[2 * keystream_period];
    std::memcpy(twice, stream, keystream_period);
    std::memcpy(twice + keystream_period, stream, keystream_period);
    return load(twice + k % keystream_period);
}

// Byte reversal of each element within the 16-byte halves.
OX_MKN_AVX2 inline __m256i reversal_shuffle(std::uint32_t element) {
    switch (element) {
    case 2:
        return _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    case 4:
        return _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7,
                                6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    default:
        return _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    }
}

}  // namespace

OX_MKN_AVX2 std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    if (n < width) return portable::byte_sum(p, n);
    // Each sum of absolute differences against zero adds 8 bytes into a
    // 64-bit lane, which cannot overflow for any 32-bit length.
    const __m256i zero = _mm256_setzero_si256();
    __m256i a0 = zero;
    __m256i a1 = zero;
    __m256i a2 = zero;
    __m256i a3 = zero;
    std::uint32_t i = 0;
    for (; n - i >= 4 * width; i += 4 * width) {
        a0 = _mm256_add_epi64(a0, _mm256_sad_epu8(load(p + i), zero));
        a1 = _mm256_add_epi64(a1, _mm256_sad_epu8(load(p + i + width), zero));
        a2 = _mm256_add_epi64(a2, _mm256_sad_epu8(load(p + (i + 2 * width)), zero));
        a3 = _mm256_add_epi64(a3, _mm256_sad_epu8(load(p + (i + 3 * width)), zero));
    }
    for (; n - i >= width; i += width)
        a0 = _mm256_add_epi64(a0, _mm256_sad_epu8(load(p + i), zero));
    if (i < n) {
        // The last 32 bytes, with those already counted masked off.
        const __m256i last = _mm256_and_si256(load(p + n - width), load(tail_mask + (n - i)));
        a1 = _mm256_add_epi64(a1, _mm256_sad_epu8(last, zero));
    }
    const __m256i all = _mm256_add_epi64(_mm256_add_epi64(a0, a1), _mm256_add_epi64(a2, a3));
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
    half = _mm_add_epi64(half, _mm_unpackhi_epi64(half, half));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(half));
}

OX_MKN_AVX2 std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    if (n < width) return portable::word_sum(p, n);
    const __m256i zero = _mm256_setzero_si256();
    __m256i a0 = zero;
    __m256i a1 = zero;
    __m256i a2 = zero;
    __m256i a3 = zero;
    std::uint32_t i = 0;
    for (; n - i >= 4 * width; i += 4 * width) {
        a0 = _mm256_add_epi32(a0, load(p + i));
        a1 = _mm256_add_epi32(a1, load(p + i + width));
        a2 = _mm256_add_epi32(a2, load(p + (i + 2 * width)));
        a3 = _mm256_add_epi32(a3, load(p + (i + 3 * width)));
    }
    for (; n - i >= width; i += width) a0 = _mm256_add_epi32(a0, load(p + i));
    const __m256i all = _mm256_add_epi32(_mm256_add_epi32(a0, a1), _mm256_add_epi32(a2, a3));
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
    // Wrapping addition is associative, so the tail adds on in any order.
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(half)) + portable::word_sum(p + i, n - i);
}

OX_MKN_AVX2 void xor_stream(std::uint8_t *buffer, std::uint32_t n, const stream_bytes &stream) {
    if (n < width) return portable::xor_stream_from(buffer, 0, n, stream);
    // The last, partial block is done as the final 32 bytes of the buffer,
    // read before the loop changes any of them: the bytes it shares with the
    // last whole block get the same value twice.
    const std::uint32_t whole = n - n % width;
    const bool partial = whole != n;
    __m256i last = _mm256_setzero_si256();
    if (partial) last = _mm256_xor_si256(load(buffer + n - width), stream_at(stream, n - width));
    const __m256i s = load(stream);
    std::uint32_t k = 0;
    for (; whole - k >= 4 * width; k += 4 * width) {
        store(buffer + k, _mm256_xor_si256(load(buffer + k), s));
        store(buffer + k + width, _mm256_xor_si256(load(buffer + k + width), s));
        store(buffer + (k + 2 * width), _mm256_xor_si256(load(buffer + (k + 2 * width)), s));
        store(buffer + (k + 3 * width), _mm256_xor_si256(load(buffer + (k + 3 * width)), s));
    }
    for (; k < whole; k += width) store(buffer + k, _mm256_xor_si256(load(buffer + k), s));
    if (partial) store(buffer + n - width, last);
}

OX_MKN_AVX2 void xor_stream_copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                                 const stream_bytes &stream) {
    if (n < width) return portable::xor_stream_copy_from(to, from, 0, n, stream);
    const std::uint32_t whole = n - n % width;
    const __m256i s = load(stream);
    std::uint32_t k = 0;
    for (; whole - k >= 4 * width; k += 4 * width) {
        store(to + k, _mm256_xor_si256(load(from + k), s));
        store(to + k + width, _mm256_xor_si256(load(from + k + width), s));
        store(to + (k + 2 * width), _mm256_xor_si256(load(from + (k + 2 * width)), s));
        store(to + (k + 3 * width), _mm256_xor_si256(load(from + (k + 3 * width)), s));
    }
    for (; k < whole; k += width) store(to + k, _mm256_xor_si256(load(from + k), s));
    if (whole != n) {
        store(to + n - width,
              _mm256_xor_si256(load(from + n - width), stream_at(stream, n - width)));
    }
}

OX_MKN_AVX2 void reverse_whole(std::uint8_t *p, std::uint32_t n, std::uint32_t element) {
    if (n < width) return portable::reverse_whole(p, n, element);
    // n is a whole number of elements and 32 a multiple of the width, so the
    // final 32 bytes start on an element: they cover the partial block, read
    // before the loop and written after it like the transform's.
    const __m256i shuffle = reversal_shuffle(element);
    const std::uint32_t whole = n - n % width;
    const bool partial = whole != n;
    __m256i last = _mm256_setzero_si256();
    if (partial) last = _mm256_shuffle_epi8(load(p + n - width), shuffle);
    std::uint32_t i = 0;
    for (; whole - i >= 4 * width; i += 4 * width) {
        store(p + i, _mm256_shuffle_epi8(load(p + i), shuffle));
        store(p + i + width, _mm256_shuffle_epi8(load(p + i + width), shuffle));
        store(p + (i + 2 * width), _mm256_shuffle_epi8(load(p + (i + 2 * width)), shuffle));
        store(p + (i + 3 * width), _mm256_shuffle_epi8(load(p + (i + 3 * width)), shuffle));
    }
    for (; i < whole; i += width) store(p + i, _mm256_shuffle_epi8(load(p + i), shuffle));
    if (partial) store(p + n - width, last);
}

}  // namespace ox_mkn::kernels::avx2

#endif  // OX_MKN_X86
