// Entry points of validation, the record readers, the record walk and the
// byte-order conversion.
#include <cstdint>

#include "blob/blob.hpp"
#include "ox_mkn.h"

extern "C" {

// Exports the blob readers, the record walk and the byte-order conversion under C names, each
// handing its arguments unchanged to the ox_mkn function behind it. Nothing is checked or stored
// at this level, so whatever must last from one call to the next lives in objects the caller owns,
// such as the ox_mkn_walk that the walk calls share. Status codes come back as the inner function
// gives them; the validity test alone is turned from a bool into exactly 1 or 0.
OX_MKN_API int ox_mkn_is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic) {
    return ox_mkn::is_valid(blob, expected_magic) ? 1 : 0;
}

OX_MKN_API std::int32_t ox_mkn_get_record(const ox_mkn_buffer *blob, const std::uint8_t *key,
                                          ox_mkn_record_header *header, void *destination) {
    return ox_mkn::get_record(blob, key, header, destination);
}

OX_MKN_API std::int32_t ox_mkn_get_record_headers(const ox_mkn_buffer *blob, std::int32_t *count,
                                                  ox_mkn_record_header *headers) {
    return ox_mkn::get_record_headers(blob, count, headers);
}

// The blob is given only here, while walk_next and walk_many receive just the walk, so this call
// has to come before either of them.
OX_MKN_API std::int32_t ox_mkn_walk_begin(ox_mkn_walk *walk, const ox_mkn_buffer *blob) {
    return ox_mkn::walk_begin(walk, blob);
}

OX_MKN_API std::int32_t ox_mkn_walk_next(ox_mkn_walk *walk, ox_mkn_record_header *header,
                                         const void **payload) {
    return ox_mkn::walk_next(walk, header, payload);
}

// The capacity is passed on unchecked, so it must not exceed the number of elements refs really
// has.
OX_MKN_API std::int32_t ox_mkn_walk_many(ox_mkn_walk *walk, ox_mkn_record_ref *refs,
                                         std::uint32_t capacity, std::uint32_t *count) {
    return ox_mkn::walk_many(walk, refs, capacity, count);
}

OX_MKN_API std::int32_t ox_mkn_read_payload(const ox_mkn_record_header *header, const void *payload,
                                            const std::uint8_t *key, void *dest,
                                            std::uint32_t length) {
    return ox_mkn::read_payload(header, payload, key, dest, length);
}

OX_MKN_API std::int32_t ox_mkn_read_record(const ox_mkn_record_header *header, const void *payload,
                                           const std::uint8_t *key, void *dest,
                                           std::uint32_t length) {
    return ox_mkn::read_record(header, payload, key, dest, length);
}

OX_MKN_API std::int32_t ox_mkn_get_record_keyed(const ox_mkn_buffer *blob, const std::uint8_t *key,
                                                ox_mkn_record_header *header, void *destination) {
    return ox_mkn::get_record_keyed(blob, key, header, destination);
}

OX_MKN_API std::int32_t ox_mkn_change_endianness(const ox_mkn_buffer *blob) {
    return ox_mkn::change_endianness(blob);
}

OX_MKN_API std::int32_t ox_mkn_change_endianness_with_key(const ox_mkn_buffer *blob,
                                                          const std::uint8_t *key,
                                                          std::uint32_t *other_keys) {
    return ox_mkn::change_endianness_with_key(blob, key, other_keys);
}

}  // extern "C"
