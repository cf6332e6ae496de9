// The byte kernels behind the checksums, the payload transform and the
// byte-order reversal, with one implementation per instruction set.
//
// Every path gives exactly the result of the plain byte-at-a-time
// definition.  The portable path runs on any CPU (the 32-bit x86 target
// assumes no SSE2); the x86 vector paths are only taken when the running CPU
// has them, asked per call (best_path), so nothing is cached between calls.
// The NEON path is built for 64-bit ARM, where every CPU has it.  The
// per-path entry points take the path explicitly so that each one can be
// tested on its own; calling a path the CPU lacks is not allowed.
#pragma once

#include <cstdint>

#include "common/cpu.hpp"

namespace ox_mkn::kernels {

enum class path : std::uint8_t { portable, sse2, avx2, neon };

inline constexpr path all_paths[] = {path::portable, path::sse2, path::avx2, path::neon};

// Whether the running CPU (and its operating system) supports the path.
inline bool path_available(path p) {
    switch (p) {
    case path::avx2:
        return cpu::has_avx2();
    case path::sse2:
        return cpu::has_sse2();
    case path::neon:
        return cpu::has_neon();
    case path::portable:
        break;
    }
    return true;
}

// The widest path the running CPU supports.
inline path best_path() {
    if (path_available(path::neon)) return path::neon;
    if (path_available(path::avx2)) return path::avx2;
    if (path_available(path::sse2)) return path::sse2;
    return path::portable;
}

// The keystream of the payload transform repeats every 32 bytes: rotating a
// 32-bit word right by 3 bits 32 times turns it round three times.
inline constexpr std::uint32_t keystream_period = 32;

// Unsigned 32-bit sum of the n bytes at p, wrapping.
std::uint32_t byte_sum(path via, const std::uint8_t *p, std::uint32_t n);

// Unsigned 32-bit wrapping sum of the host-order words at p; 1 to 3 trailing
// bytes count as a word whose other bytes are zero.
std::uint32_t word_sum(path via, const std::uint8_t *p, std::uint32_t n);

// buffer[k] ^= stream[k mod 32] for k in [0, n).
void xor_stream(path via, std::uint8_t *buffer, std::uint32_t n,
                const std::uint8_t (&stream)[keystream_period]);

// to[k] = from[k] ^ stream[k mod 32] for k in [0, n); the ranges must not
// overlap.
void xor_stream_copy(path via, std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                     const std::uint8_t (&stream)[keystream_period]);

// Reverses the bytes of each whole element of width 2, 4 or 8 in the n bytes
// at p; a trailing part of an element is left as it is, and any other width
// changes nothing.
void reverse_elements(path via, std::uint8_t *p, std::uint32_t n, std::uint32_t width);

inline std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    return byte_sum(best_path(), p, n);
}
inline std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    return word_sum(best_path(), p, n);
}
inline void xor_stream(std::uint8_t *buffer, std::uint32_t n,
                       const std::uint8_t (&stream)[keystream_period]) {
    xor_stream(best_path(), buffer, n, stream);
}
inline void xor_stream_copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n,
                            const std::uint8_t (&stream)[keystream_period]) {
    xor_stream_copy(best_path(), to, from, n, stream);
}
inline void reverse_elements(std::uint8_t *p, std::uint32_t n, std::uint32_t width) {
    reverse_elements(best_path(), p, n, width);
}

}  // namespace ox_mkn::kernels
