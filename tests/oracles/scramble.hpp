// The scrambler written out plainly: the key hash over a substitution table
// (which first tests the table for repeated values, as described, so it is
// slow by design), the key id, the transform word, and the payload transform.
// Nothing here calls the library except its two constant tables.
#pragma once

#include <cstdint>
#include <cstring>

#include "ox_mkn.h"

namespace plain {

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

// A key's id and transform word; both 0 for no key.
struct key_values {
    std::uint8_t id;
    std::uint32_t word;
};

// The key's values, each key's worked out once: the fuzz targets use a
// handful of keys, and every key hash starts with the quadratic table test.
inline key_values values_of(const std::uint8_t *key) {
    if (key == nullptr) return {0, 0};
    struct entry {
        std::uint8_t key[16];
        key_values values;
    };
    static entry cache[8];
    static int used = 0;
    for (int i = 0; i < used; ++i)
        if (std::memcmp(cache[i].key, key, 16) == 0) return cache[i].values;
    const key_values values{key_id(key), transform_word(key)};
    entry &e = cache[used < 8 ? used++ : 7];
    std::memcpy(e.key, key, 16);
    e.values = values;
    return values;
}

}  // namespace plain
