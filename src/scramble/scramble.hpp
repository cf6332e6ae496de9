// Key hashing and the payload keystream, with the substitution table as a
// parameter so that the behaviour under a table with a repeated value can be
// tested without exporting anything else.
#pragma once

#include <cstdint>

namespace ox_mkn {

inline constexpr std::uint32_t key_length = 16;

// The 8-bit Pearson hash of s over table, never 0: a table that holds a value
// twice gives 1, and so does a hash of 0.
std::uint8_t key_hash(const std::uint8_t *table, const std::uint8_t *s);

// calculate_key_id and transform_key over an arbitrary id table.
std::uint8_t key_id_with_table(const std::uint8_t *id_table, const std::uint8_t *key);
std::uint32_t transform_word_with_table(const std::uint8_t *id_table, const std::uint8_t *key);

// The 32 keystream bytes of a transform word.  Byte k of any buffer is XORed
// with entry k mod 32: rotating a 32-bit word right by 3 bits 32 times is
// three full turns.
inline constexpr std::uint32_t keystream_period = 32;
void make_keystream(std::uint32_t word, std::uint8_t (&stream)[keystream_period]);

// Copies length bytes and transforms the copy with the word in the same pass:
// to ends up as memcpy followed by transform_data would leave it.  The two
// ranges must not overlap.
void transform_copy(std::uint32_t word, std::uint8_t *to, const std::uint8_t *from,
                    std::uint32_t length);

}  // namespace ox_mkn
