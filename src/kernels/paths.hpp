// The per-instruction-set implementations behind kernels.hpp.  Only the
// dispatching entry points (dispatch.cpp) and the tests call these directly.
#pragma once

#include <cstdint>

#include "kernels/kernels.hpp"

namespace ox_mkn::kernels {

using stream_bytes = std::uint8_t[keystream_period];

namespace portable {
std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n);
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n);
// Processes positions [k, n) of the buffer; k is a multiple of 8.
void xor_stream_from(std::uint8_t *buffer, std::uint32_t k, std::uint32_t n,
                     const stream_bytes &stream);
void xor_stream_copy_from(std::uint8_t *to, const std::uint8_t *from, std::uint32_t k,
                          std::uint32_t n, const stream_bytes &stream);
// n is a whole number of elements of the width (2, 4 or 8).
void reverse_whole(std::uint8_t *p, std::uint32_t n, std::uint32_t element);
}  // namespace portable

#if OX_MKN_X86
namespace sse2 {
std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n);
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n);
void xor_stream(std::uint8_t *buffer, std::uint32_t n, const stream_bytes &stream);
void xor_stream_copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                     const stream_bytes &stream);
void reverse_whole(std::uint8_t *p, std::uint32_t n, std::uint32_t element);
}  // namespace sse2

namespace avx2 {
std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n);
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n);
void xor_stream(std::uint8_t *buffer, std::uint32_t n, const stream_bytes &stream);
void xor_stream_copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                     const stream_bytes &stream);
void reverse_whole(std::uint8_t *p, std::uint32_t n, std::uint32_t element);
}  // namespace avx2
#endif

#if OX_MKN_NEON
namespace neon {
std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n);
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n);
void xor_stream(std::uint8_t *buffer, std::uint32_t n, const stream_bytes &stream);
void xor_stream_copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                     const stream_bytes &stream);
void reverse_whole(std::uint8_t *p, std::uint32_t n, std::uint32_t element);
}  // namespace neon
#endif

// For the vector paths' last partial block: tail_mask + r holds 32 - r zero
// bytes followed by r bytes 0xFF.
alignas(64) inline constexpr std::uint8_t tail_mask[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace ox_mkn::kernels
