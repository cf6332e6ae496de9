// Plain, byte-at-a-time versions of the library's byte kernels, written
// straight from their definitions.  The differential tests hold the library's
// fast paths to these; the benchmarks measure against them.
#pragma once

#include <cstdint>
#include <cstring>

#include "ox_mkn.h"

namespace reference {

inline std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

inline std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; i += 4) {
        std::uint32_t word = 0;
        for (std::uint32_t b = 0; b < 4 && i + b < n; ++b)
            word |= std::uint32_t{p[i + b]} << (8 * b);
        sum += word;
    }
    return sum;
}

// One table look-up, one XOR and one 3-bit rotation per byte.
inline void transform(std::uint32_t word, std::uint8_t *p, std::uint32_t n) {
    std::uint32_t r = word;
    for (std::uint32_t k = 0; k < n; ++k) {
        p[k] ^= ox_mkn_form_table_v01[r & 0xFF];
        r = (r >> 3) | (r << 29);
    }
}

inline bool unique(std::uint32_t count, const std::uint8_t *table) {
    for (std::uint32_t i = 0; i < count; ++i)
        for (std::uint32_t j = i + 1; j < count; ++j)
            if (table[i] == table[j]) return false;
    return true;
}

inline std::uint8_t key_hash(const std::uint8_t *table, const std::uint8_t *s) {
    if (!unique(256, table)) return 1;
    std::uint8_t h = 0;
    for (int i = 0; i < 16; ++i) h = table[h ^ s[i]];
    return h == 0 ? 1 : h;
}

inline std::uint8_t key_id(const std::uint8_t *key) {
    return key ? key_hash(ox_mkn_id_table_v01, key) : 0;
}

inline std::uint32_t transform_word(const std::uint8_t *key) {
    if (!key) return 0;
    std::uint8_t c[16];
    std::memcpy(c, key, 16);
    std::uint32_t word = 0;
    const int folds[4] = {4, 7, 15, 2};
    for (int i = 0; i < 4; ++i) {
        c[folds[i]] ^= ox_mkn_form_table_v01[c[folds[i]]];
        word |= std::uint32_t{key_hash(ox_mkn_id_table_v01, c)} << (8 * i);
    }
    return word;
}

// Reverses each whole element of the given width, byte by byte.
inline void reverse_elements(std::uint8_t *p, std::uint32_t n, std::uint32_t width) {
    if (width < 2) return;
    for (std::uint32_t i = 0; i + width <= n; i += width)
        for (std::uint32_t a = i, b = i + width - 1; a < b; ++a, --b) {
            const std::uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
}

// Byte-order conversion of a whole blob in place, field by field from the
// layout: the six header words, then each record's size and name and its
// payload elements, walking by the size read in the blob's old order.  A
// record of size 0 ends the walk with 0; one that is cut off by the walk's
// end, or smaller than its own header, ends it with ox_mkn_bad_data.
inline std::int32_t change_endianness(std::uint8_t *b, std::uint32_t length) {
    if (b == nullptr || length < 24) return ox_mkn_bad_argument;
    bool to_host = false;
    if (std::memcmp(b, "MKNT", 4) == 0) {
        to_host = false;
    } else if (std::memcmp(b, "TNKM", 4) == 0) {
        to_host = true;
    } else {
        return ox_mkn_bad_data;
    }
    const auto read_u32 = [to_host](const std::uint8_t *p) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{p[to_host ? 3 - i : i]} << (8 * i);
        return v;
    };
    const std::uint32_t total = read_u32(b + 4);
    reverse_elements(b, 24, 4);
    const std::uint32_t end = total < length ? total : length;
    std::uint32_t o = 24;
    while (o < end) {
        if (end - o < 8) return ox_mkn_bad_data;
        const std::uint32_t size = read_u32(b + o);
        if (size == 0) return ox_mkn_ok;
        if (size < 8 || size > end - o) return ox_mkn_bad_data;
        reverse_elements(b + o, 4, 4);
        reverse_elements(b + o + 6, 2, 2);
        reverse_elements(b + o + 8, size - 8, ox_mkn_get_data_size(b[o + 4]));
        o += size;
    }
    return ox_mkn_ok;
}

}  // namespace reference
