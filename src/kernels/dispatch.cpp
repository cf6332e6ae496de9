// The entry points that take a path: each sends the call to that path's
// implementation.  A path the build has no code for (the x86 ones off x86,
// NEON off aarch64) ends in the portable one.
#include <cstdint>

#include "kernels/kernels.hpp"
#include "kernels/paths.hpp"

namespace ox_mkn::kernels {

// Control reaches the portable call when via is path::portable or when the branch for via is not
// compiled in. The CPU is not asked here, so via must already be a path it supports, as best_path
// gives.
std::uint32_t byte_sum(path via, const std::uint8_t *p, std::uint32_t n) {
#if OX_MKN_X86
    if (via == path::avx2) return avx2::byte_sum(p, n);
    if (via == path::sse2) return sse2::byte_sum(p, n);
#endif
#if OX_MKN_NEON
    if (via == path::neon) return neon::byte_sum(p, n);
#endif
    (void)via;
    return portable::byte_sum(p, n);
}

std::uint32_t word_sum(path via, const std::uint8_t *p, std::uint32_t n) {
#if OX_MKN_X86
    if (via == path::avx2) return avx2::word_sum(p, n);
    if (via == path::sse2) return sse2::word_sum(p, n);
#endif
#if OX_MKN_NEON
    if (via == path::neon) return neon::word_sum(p, n);
#endif
    (void)via;
    return portable::word_sum(p, n);
}

void xor_stream(path via, std::uint8_t *buffer, std::uint32_t n, const stream_bytes &stream) {
#if OX_MKN_X86
    // Returning the void call matters: falling through to a second XOR with the same stream would
    // undo the first.
    if (via == path::avx2) return avx2::xor_stream(buffer, n, stream);
    if (via == path::sse2) return sse2::xor_stream(buffer, n, stream);
#endif
#if OX_MKN_NEON
    if (via == path::neon) return neon::xor_stream(buffer, n, stream);
#endif
    (void)via;
    portable::xor_stream_from(buffer, 0, n, stream);
}

// The buffers must be separate because the SSE2 and NEON versions read the tail after storing
// whole blocks: with n = 20 in place, bytes 4 to 15 would be XORed twice.
void xor_stream_copy(path via, std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                     const stream_bytes &stream) {
#if OX_MKN_X86
    if (via == path::avx2) return avx2::xor_stream_copy(to, from, n, stream);
    if (via == path::sse2) return sse2::xor_stream_copy(to, from, n, stream);
#endif
#if OX_MKN_NEON
    if (via == path::neon) return neon::xor_stream_copy(to, from, n, stream);
#endif
    (void)via;
    portable::xor_stream_copy_from(to, from, 0, n, stream);
}

void reverse_elements(path via, std::uint8_t *p, std::uint32_t n, std::uint32_t width) {
    // Width 0 would divide by zero below, and the SSE2 and NEON switches treat any width other
    // than 2 or 4 as 8.
    if (width != 2 && width != 4 && width != 8) return;
    // For n = 23 and width 4, whole is 20 and the last 3 bytes stay untouched.
    const std::uint32_t whole = n - n % width;
#if OX_MKN_X86
    if (via == path::avx2) return avx2::reverse_whole(p, whole, width);
    if (via == path::sse2) return sse2::reverse_whole(p, whole, width);
#endif
#if OX_MKN_NEON
    if (via == path::neon) return neon::reverse_whole(p, whole, width);
#endif
    (void)via;
    portable::reverse_whole(p, whole, width);
}

}  // namespace ox_mkn::kernels
