// The operations on blobs held anywhere in memory: validation, the record
// readers, the record walk and the byte-order conversion.  Each is safe on untrusted bytes and
// behaves as its ox_mkn_ entry point in ox_mkn.h describes.
#pragma once

#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

bool is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic);

std::int32_t get_record(const ox_mkn_buffer *blob, const std::uint8_t *key,
                        ox_mkn_record_header *header, void *destination);

std::int32_t get_record_headers(const ox_mkn_buffer *blob, std::int32_t *count,
                                ox_mkn_record_header *headers);

std::int32_t walk_begin(ox_mkn_walk *walk, const ox_mkn_buffer *blob);

std::int32_t walk_next(ox_mkn_walk *walk, ox_mkn_record_header *header, const void **payload);

std::int32_t walk_many(ox_mkn_walk *walk, ox_mkn_record_ref *refs, std::uint32_t capacity,
                       std::uint32_t *count);

std::int32_t read_payload(const ox_mkn_record_header *header, const void *payload,
                          const std::uint8_t *key, void *dest, std::uint32_t length);

// ox_mkn_ok when a record of that key id reads with key (a plain record with
// any key or none), else ox_mkn_needs_key or ox_mkn_wrong_key.
std::int32_t key_verdict(std::uint8_t record_key_id, const std::uint8_t *key);

std::int32_t read_record(const ox_mkn_record_header *header, const void *payload,
                         const std::uint8_t *key, void *dest, std::uint32_t length);

std::int32_t get_record_keyed(const ox_mkn_buffer *blob, const std::uint8_t *key,
                              ox_mkn_record_header *header, void *destination);

std::int32_t change_endianness(const ox_mkn_buffer *blob);

std::int32_t change_endianness_with_key(const ox_mkn_buffer *blob, const std::uint8_t *key,
                                        std::uint32_t *other_keys);

}  // namespace ox_mkn
