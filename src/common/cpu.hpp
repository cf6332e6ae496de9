// What the running CPU offers, asked afresh at every call: nothing is cached,
// so the library keeps no state.  The answers include the operating system's
// support for the registers (the compiler's runtime checks both).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define OX_MKN_X86 1
#else
#define OX_MKN_X86 0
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

}  // namespace ox_mkn::cpu
