// Unaligned loads and stores and byte reversal.  Records follow each other
// without padding, so every field of a blob can lie at any byte offset; these
// go through memcpy, which compilers turn into plain moves.
#pragma once

#include <bit>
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

// Copies n bytes between ranges that do not overlap.  Runs of up to 64 bytes,
// the size of typical record payloads, are moved inline with at most four
// 16-byte loads and stores (and with 8-, 4-, 2- and 1-byte ones below 16
// bytes), the last ones overlapping the first where n is not a multiple of
// their width; every load comes before the first store, and no byte outside
// the two ranges is read or written.  A call of the C library's memcpy costs
// more than the copy itself at these sizes; longer runs go to it.
inline void copy_bytes(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n) {
    struct chunk {
        std::uint8_t b[16];
    };
    const auto load = [](const std::uint8_t *p) {
        chunk c;
        std::memcpy(&c, p, sizeof c);
        return c;
    };
    const auto store = [](std::uint8_t *p, const chunk &c) { std::memcpy(p, &c, sizeof c); };
    if (n > 64) {
        std::memcpy(to, from, n);
    } else if (n > 32) {
        const chunk a = load(from);
        const chunk b = load(from + 16);
        const chunk c = load(from + n - 32);
        const chunk d = load(from + n - 16);
        store(to, a);
        store(to + 16, b);
        store(to + n - 32, c);
        store(to + n - 16, d);
    } else if (n >= 16) {
        const chunk a = load(from);
        const chunk b = load(from + n - 16);
        store(to, a);
        store(to + n - 16, b);
    } else if (n >= 8) {
        const std::uint64_t a = load_u64(from);
        const std::uint64_t b = load_u64(from + n - 8);
        store_u64(to, a);
        store_u64(to + n - 8, b);
    } else if (n >= 4) {
        const std::uint32_t a = load_u32(from);
        const std::uint32_t b = load_u32(from + n - 4);
        store_u32(to, a);
        store_u32(to + n - 4, b);
    } else if (n >= 2) {
        const std::uint16_t a = load_u16(from);
        const std::uint16_t b = load_u16(from + n - 2);
        store_u16(to, a);
        store_u16(to + n - 2, b);
    } else if (n == 1) {
        to[0] = from[0];
    }
}

// Copies n bytes between ranges that may overlap, as memmove does: copy_bytes
// reads every byte before it writes one up to 64 bytes, so only longer runs
// need the C library's memmove.
inline void move_bytes(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n) {
    if (n > 64) {
        std::memmove(to, from, n);
    } else {
        copy_bytes(to, from, n);
    }
}

inline std::uint16_t reverse_u16(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t reverse_u32(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t reverse_u64(std::uint64_t v) { return __builtin_bswap64(v); }

// Eight bytes as a little-endian number on any host: byte k of memory is
// bits 8k to 8k + 7.
inline std::uint64_t load_le64(const std::uint8_t *p) {
    const std::uint64_t v = load_u64(p);
    if constexpr (std::endian::native == std::endian::big) return reverse_u64(v);
    return v;
}

}  // namespace ox_mkn
