/*
 * Turns a 16-byte key into a one-byte id and a 32-bit transform word, both built on one Pearson
 * hash. The id hashes the key as given; the word hashes a private copy four times, folding one
 * more byte before each. Either can run over the built-in id table, checked at compile time, or
 * over a caller's table, checked again at every hash.
 */
#include <cstdint>

#include "scramble/scramble.hpp"
#include "scramble/tables.hpp"

namespace ox_mkn {
namespace {

constexpr bool all_distinct(const std::uint8_t *table, std::uint32_t count) {
    // More than 256 byte values must repeat, so the answer comes without reading the table.
    if (count > 256) return false;
    bool seen[256] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        if (seen[table[i]]) return false;
        seen[table[i]] = true;
    }
    return true;
}

constexpr std::uint8_t pearson(const std::uint8_t *table, const std::uint8_t *s) {
    std::uint8_t h = 0;
    for (std::uint32_t i = 0; i < key_length; ++i) h = table[h ^ s[i]];
    // Moving 0 to 1 keeps 0 free to mean a null key.
    return h == 0 ? 1 : h;
}

// The id table is fixed at build time (the exported one holds the same
// values), so the uniqueness test that begins every key hash over it has one
// answer, settled here once.
constexpr bool id_table_is_unique = all_distinct(id_table.data(), 256);
static_assert(id_table_is_unique, "the id table must be a permutation");
static_assert(all_distinct(form_table.data(), 256), "the form table must be a permutation");

// Folding byte p replaces it by itself XOR form_table[itself].
void fold(std::uint8_t *c, std::uint32_t p) {
    c[p] = static_cast<std::uint8_t>(c[p] ^ form_table[c[p]]);
}

template <typename Hash>
std::uint32_t transform_word(const std::uint8_t *key, Hash hash) {
    std::uint8_t c[key_length];
    for (std::uint32_t i = 0; i < key_length; ++i) c[i] = key[i];
    // Folds accumulate, so their order matters: h3 covers the key with bytes 4, 7 and 15 folded.
    fold(c, 4);
    const std::uint32_t h1 = hash(c);
    fold(c, 7);
    const std::uint32_t h2 = hash(c);
    fold(c, 15);
    const std::uint32_t h3 = hash(c);
    fold(c, 2);
    const std::uint32_t h4 = hash(c);
    return h1 | (h2 << 8) | (h3 << 16) | (h4 << 24);
}

std::uint8_t id_table_hash(const std::uint8_t *s) {
    if (!id_table_is_unique) return 1;
    return pearson(id_table.data(), s);
}

}  // namespace

std::uint8_t key_hash(const std::uint8_t *table, const std::uint8_t *s) {
    if (!all_distinct(table, 256)) return 1;
    return pearson(table, s);
}

std::uint8_t key_id_with_table(const std::uint8_t *table, const std::uint8_t *key) {
    return key == nullptr ? 0 : key_hash(table, key);
}

// A table with a repeated value makes all four hashes 1, so the word is 0x01010101 for every
// non-null key.
std::uint32_t transform_word_with_table(const std::uint8_t *table, const std::uint8_t *key) {
    if (key == nullptr) return 0;
    return transform_word(key, [table](const std::uint8_t *s) { return key_hash(table, s); });
}

bool is_table_unique(std::uint32_t count, const std::uint8_t *table) {
    return count == 0 || all_distinct(table, count);
}

std::uint8_t calculate_key_id(const std::uint8_t *key) {
    return key == nullptr ? 0 : id_table_hash(key);
}

std::uint32_t transform_key(const std::uint8_t *key) {
    if (key == nullptr) return 0;
    return transform_word(key, id_table_hash);
}

}  // namespace ox_mkn
