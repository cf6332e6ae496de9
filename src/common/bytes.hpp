// Unaligned loads and stores and byte reversal.  Records follow each other
// without padding, so every field of a blob can lie at any byte offset; these
// go through memcpy, which compilers turn into plain moves.
#pragma once

#include <cstdint>
#include <cstring>

namespace ox_mkn {

inline std::uint16_t load_u16(const std::uint8_t *p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t load_u32(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t load_u64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_u16(std::uint8_t *p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void store_u32(std::uint8_t *p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void store_u64(std::uint8_t *p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

inline std::uint16_t reverse_u16(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t reverse_u32(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t reverse_u64(std::uint64_t v) { return __builtin_bswap64(v); }

}  // namespace ox_mkn
