// The plain versions that the benchmarks measure the library against: the
// oracles of tests/oracles/ (the ones the differential tests and the fuzz
// targets use), compiled here into functions of their own.  plain.cpp is
// built without auto-vectorisation and without turning loops into library
// calls, so each runs byte by byte as written.
#pragma once

#include <cstdint>

#include "ox_mkn.h"

namespace plain_scalar {

// The byte-by-byte copy loop, a baseline of its own.
void copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n);
std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n);
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n);
void transform(std::uint32_t word, std::uint8_t *p, std::uint32_t n);
std::uint8_t key_id(const std::uint8_t *key);
std::uint32_t transform_word(const std::uint8_t *key);

std::int32_t change_endianness(const ox_mkn_buffer *blob);
// The key's id and transform word are worked out at every call, as the
// library does.
std::int32_t get_record(const ox_mkn_buffer *blob, const std::uint8_t *key,
                        ox_mkn_record_header *header, void *destination);
ox_mkn_buffer prepare(ox_mkn_context *context, std::uint32_t section);
ox_mkn_context *to_context(const ox_mkn_buffer *blob);
int is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic);
// The merge of a source whose records the destination already holds at the
// same sizes, as the benchmark sets it up.
std::int32_t merge_in_place(ox_mkn_context *destination, const ox_mkn_context *source);

}  // namespace plain_scalar

// The same plain kernels built with the compiler's auto-vectoriser on, as an
// ordinary optimised build would give them (plain_vectorised.cpp).
namespace plain_vectorised {

std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n);
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n);
void transform(std::uint32_t word, std::uint8_t *p, std::uint32_t n);

}  // namespace plain_vectorised
