// Record scrambling: the key id of a 16-byte key, the 32-bit transform word
// derived from it, and the keystream transform of payload bytes.  The
// substitution table of the key hash is a parameter of the *_with_table
// forms, so that the behaviour under a table with a repeated value can be
// tested without exporting anything else.
#pragma once

#include <cstdint>

#include "kernels/kernels.hpp"

namespace ox_mkn {

inline constexpr std::uint32_t key_length = 16;
using kernels::keystream_period;

// Whether no byte value occurs twice among the first count entries of table;
// count 0 is true without reading table, any count above 256 false.
bool is_table_unique(std::uint32_t count, const std::uint8_t *table);

// The key id: 0 for a null key, else the 8-bit Pearson hash of the key over
// the id table, never 0.
std::uint8_t calculate_key_id(const std::uint8_t *key);

// The transform word: 0 for a null key; otherwise four key hashes of the key
// folded step by step, none of them 0.
std::uint32_t transform_key(const std::uint8_t *key);

// XORs length bytes at buffer with the word's keystream.  ox_mkn_bad_argument
// (nothing written) for a null buffer or a length of 0, else ox_mkn_ok.
std::int32_t transform_data(std::uint32_t word, void *buffer, std::uint32_t length);

// The 8-bit Pearson hash of s over table, never 0: a table that holds a value
// twice gives 1, and so does a hash of 0.
std::uint8_t key_hash(const std::uint8_t *table, const std::uint8_t *s);

// calculate_key_id and transform_key over an arbitrary id table.
std::uint8_t key_id_with_table(const std::uint8_t *id_table, const std::uint8_t *key);
std::uint32_t transform_word_with_table(const std::uint8_t *id_table, const std::uint8_t *key);

// The 32 keystream bytes of a transform word.  Byte k of any buffer is XORed
// with entry k mod 32.
void make_keystream(std::uint32_t word, std::uint8_t (&stream)[keystream_period]);

// Copies length bytes and transforms the copy with the word in the same pass:
// to ends up as memcpy followed by transform_data would leave it.  The two
// ranges must not overlap.
void transform_copy(std::uint32_t word, std::uint8_t *to, const std::uint8_t *from,
                    std::uint32_t length);

}  // namespace ox_mkn
