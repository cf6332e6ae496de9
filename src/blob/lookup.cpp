/*
 * Finds records in a blob by data format and name, and lists record headers. Each function has
 * accept_blob judge the blob before it looks at the other arguments, then steps a record_chain
 * from the first record. In the two lookups header->size is both request and answer: 0 asks for
 * the payload length, and another value asks for that many bytes from the payload's start.
 */
#include <cstdint>
#include <cstring>

#include "blob/accept.hpp"
#include "blob/blob.hpp"
#include "blob/payload.hpp"
#include "blob/record_chain.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"

namespace ox_mkn {

std::int32_t get_record(const ox_mkn_buffer *blob, const std::uint8_t *key,
                        ox_mkn_record_header *header, void *destination) {
    accepted_blob accepted{};
    if (!accept_blob(blob, accepted)) return ox_mkn_bad_data;
    // A missing query, or bytes wanted with nowhere to put them.
    if (header == nullptr || (header->size != 0 && destination == nullptr))
        return ox_mkn_bad_argument;
    const std::uint8_t key_id = calculate_key_id(key);
    if (!accepted.has_records()) return ox_mkn_bad_argument;

    const std::uint32_t wanted = header->size;
    record_chain chain = accepted.records();
    chain_record record{};
    // Any step other than a record ends the loop, so a malformed chain gives the same result as no
    // match.
    while (chain.next(record) == chain_step::record) {
        if (record.data_format != header->data_format || record.name_id != header->name_id)
            continue;
        if (wanted == 0) {
            header->size = record.payload_length();
            return ox_mkn_ok;
        }
        // A match that is too short is passed over for a later one: wanting 16 bytes from payloads
        // of 8 and 32 copies the first 16 of the second.
        if (wanted > record.payload_length()) continue;
        // The word is made only when bytes are about to be copied.
        const std::uint32_t word = key_id != 0 ? transform_key(key) : 0;
        // The record's key_id plays no part here; the caller's key alone decides whether the bytes
        // are descrambled.
        copy_payload(word, destination, accepted.bytes + record.payload_offset(), wanted);
        return ox_mkn_ok;
    }
    return ox_mkn_bad_argument;
}

std::int32_t get_record_keyed(const ox_mkn_buffer *blob, const std::uint8_t *key,
                              ox_mkn_record_header *header, void *destination) {
    accepted_blob accepted{};
    if (!accept_blob(blob, accepted)) return ox_mkn_bad_data;
    if (header == nullptr || (header->size != 0 && destination == nullptr))
        return ox_mkn_bad_argument;
    if (!accepted.has_records()) return ox_mkn_bad_argument;

    // The record get_record answers from, judged by its key id.
    const std::uint32_t wanted = header->size;
    record_chain chain = accepted.records();
    chain_record record{};
    while (chain.next(record) == chain_step::record) {
        if (record.data_format != header->data_format || record.name_id != header->name_id)
            continue;
        if (wanted != 0 && wanted > record.payload_length()) continue;
        const std::int32_t verdict = key_verdict(record.key_id, key);
        // The first match that is long enough decides, even if the key would read a later one.
        // Size queries are judged by key too.
        if (verdict != ox_mkn_ok) return verdict;
        if (wanted == 0) {
            header->size = record.payload_length();
            return ox_mkn_ok;
        }
        // Word 0 makes a plain copy, so a key passed for a plain record is ignored.
        copy_payload(record.key_id != 0 ? reading_word(key) : 0, destination,
                     accepted.bytes + record.payload_offset(), wanted);
        return ox_mkn_ok;
    }
    return ox_mkn_bad_argument;
}

std::int32_t get_record_headers(const ox_mkn_buffer *blob, std::int32_t *count,
                                ox_mkn_record_header *headers) {
    accepted_blob accepted{};
    if (!accept_blob(blob, accepted)) return ox_mkn_bad_data;
    if (count == nullptr) return ox_mkn_bad_argument;
    if (!accepted.has_records()) return ox_mkn_ok;

    record_chain chain = accepted.records();
    chain_record record{};
    std::int32_t n = 0;
    for (;;) {
        const chain_step step = chain.next(record);
        if (step == chain_step::end) return ox_mkn_ok;
        if (step != chain_step::record) return ox_mkn_bad_data;
        ++n;
        // Without headers, *count follows the running total, so after ox_mkn_bad_data it holds the
        // records read before the break. With headers, it is the capacity and is not changed.
        if (headers == nullptr) {
            *count = n;
            continue;
        }
        const std::int32_t capacity = *count;
        if (n <= capacity) {
            std::memcpy(&headers[n - 1], accepted.bytes + record.offset,
                        sizeof(ox_mkn_record_header));
        }
        // A full array ends the walk: with room for 2 of 5 records, the third is never stepped to
        // or checked.
        if (n >= capacity) return ox_mkn_ok;
    }
}

}  // namespace ox_mkn
