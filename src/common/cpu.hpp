// What the running CPU offers, asked afresh at every call: nothing is cached,
// so the library keeps no state.  The answers include the operating system's
// support for the registers (the compiler's runtime checks both).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define OX_MKN_X86 1
#else
#define OX_MKN_X86 0
#endif

// Advanced SIMD (NEON) is part of every 64-bit ARM CPU, so its path is built
// for every aarch64 target and needs no question at run time.  Only the
// little-endian form gets it: the word sum reads vector lanes as
// little-endian words, so a big-endian aarch64 build takes the portable path.
#if defined(__aarch64__) && defined(__ARM_NEON) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define OX_MKN_NEON 1
#else
#define OX_MKN_NEON 0
#endif

namespace ox_mkn::cpu {

// SSE2: always there on x86-64 (and wherever the build assumes it); asked on
// 32-bit x86 built for older CPUs.
inline bool has_sse2() {
#if OX_MKN_X86 && defined(__SSE2__)
    return true;
#elif OX_MKN_X86
    return static_cast<bool>(__builtin_cpu_supports("sse2"));
#else
    return false;
#endif
}

inline bool has_avx2() {
#if OX_MKN_X86
    return static_cast<bool>(__builtin_cpu_supports("avx2"));
#else
    return false;
#endif
}

// Known when the library is built (see OX_MKN_NEON).
constexpr bool has_neon() { return OX_MKN_NEON != 0; }

}  // namespace ox_mkn::cpu
