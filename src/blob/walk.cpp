// The public record walk, one record or a batch of them a call, over a blob
// the readers' acceptance has let through.  Both forms take a record by one
// test (takes_record) and leave the classification of the place where the
// walk stops to the shared chain walker.  The walk's state is the caller's
// plain struct, so a step costs the same wherever it is in the blob.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blob/accept.hpp"
#include "blob/blob.hpp"
#include "blob/payload.hpp"
#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

// Other languages lay arrays of it over memory: the layout is part of the
// interface.
static_assert(sizeof(ox_mkn_record_ref) == 16 && offsetof(ox_mkn_record_ref, payload_offset) == 8 &&
              offsetof(ox_mkn_record_ref, payload_length) == 12);

namespace {

// The result a stopped walk gives on every call.
std::int32_t stopped_result(std::uint32_t stop) {
    switch (stop) {
    case ox_mkn_walk_end:
        return ox_mkn_end;
    case ox_mkn_walk_short_tail:
    case ox_mkn_walk_zero_size:
    case ox_mkn_walk_undersized:
    case ox_mkn_walk_overrun:
    case ox_mkn_walk_rejected:
        return ox_mkn_bad_data;
    default:
        return ox_mkn_bad_argument;
    }
}

// The stop a running walk keeps for a step that is no record: the step's own
// value (chain_step's values are ox_mkn_walk_stop's).
std::uint32_t stop_of(chain_step step) { return static_cast<std::uint32_t>(step); }

// The keyed copy, kept out of line so that the plain copy of read_payload
// runs without saving registers or setting up a frame.
[[gnu::noinline]] std::int32_t copy_with_key(const std::uint8_t *key, void *dest,
                                             const std::uint8_t *payload, std::uint32_t length) {
    copy_payload(reading_word(key), dest, payload, length);
    return ox_mkn_ok;
}

// Whether the record at offset is one the walk takes: its 8-byte header lies
// before end and its size is 8 up to the bytes that remain, the step the
// chain walker takes for a record.  Everything else stops the walk, the way
// stop_at classifies it.  The caller guarantees offset <= end (a running
// walk's offset never passes its end).
inline bool takes_record(const std::uint8_t *data, std::uint32_t offset, std::uint32_t end,
                         std::uint32_t &size) {
    if (std::uint64_t{offset} + OX_MKN_RECORD_HEADER_SIZE > end) return false;
    size = load_u32(data + offset);
    // size - 8 wraps for a size below 8, which then fails the test.
    return size - OX_MKN_RECORD_HEADER_SIZE <= end - offset - OX_MKN_RECORD_HEADER_SIZE;
}

// A running walk stops where takes_record refused the record: the chain
// walker says why, and the walk keeps it.  Returns the stop's code.
[[gnu::noinline]] std::int32_t stop_at(ox_mkn_walk *walk) {
    record_chain chain(walk->data, walk->offset, walk->end);
    chain_record record{};
    walk->stop = stop_of(chain.next(record));
    return stopped_result(walk->stop);
}

// A walk ox_mkn_walk_next may step: running and begun.  Else the code every
// call on it returns.
inline bool running(const ox_mkn_walk *walk, std::int32_t &code) {
    if (walk->stop != ox_mkn_walk_more) {
        code = stopped_result(walk->stop);
        return false;
    }
    if (walk->data == nullptr) {  // never began
        code = ox_mkn_bad_argument;
        return false;
    }
    return true;
}

// Every step walk_next's straight path does not take: a stopped walk, one
// that never began, and the step that stops it.
[[gnu::noinline]] std::int32_t walk_next_otherwise(ox_mkn_walk *walk) {
    std::int32_t code = ox_mkn_ok;
    if (!running(walk, code)) return code;
    return stop_at(walk);
}

}  // namespace

std::int32_t walk_begin(ox_mkn_walk *walk, const ox_mkn_buffer *blob) {
    if (walk == nullptr) return ox_mkn_bad_argument;
    accepted_blob accepted{};
    if (!accept_blob(blob, accepted)) {
        *walk = ox_mkn_walk{nullptr, 0, 0, ox_mkn_walk_rejected};
        return ox_mkn_bad_data;
    }
    *walk = ox_mkn_walk{accepted.bytes, OX_MKN_BLOB_HEADER_SIZE, accepted.total, ox_mkn_walk_more};
    return ox_mkn_ok;
}

std::int32_t walk_next(ox_mkn_walk *walk, ox_mkn_record_header *header, const void **payload) {
    if (walk == nullptr || header == nullptr || payload == nullptr) return ox_mkn_bad_argument;
    const std::uint8_t *data = walk->data;
    const std::uint32_t offset = walk->offset;
    std::uint32_t size = 0;
    if (walk->stop == ox_mkn_walk_more && data != nullptr &&
        takes_record(data, offset, walk->end, size)) {
        std::memcpy(header, data + offset, sizeof *header);
        *payload = data + offset + OX_MKN_RECORD_HEADER_SIZE;
        walk->offset = offset + size;
        return ox_mkn_ok;
    }
    return walk_next_otherwise(walk);
}

std::int32_t walk_many(ox_mkn_walk *walk, ox_mkn_record_ref *refs, std::uint32_t capacity,
                       std::uint32_t *count) {
    if (walk == nullptr || count == nullptr || (refs == nullptr && capacity > 0))
        return ox_mkn_bad_argument;
    std::int32_t code = ox_mkn_ok;
    if (!running(walk, code)) {
        if (code != ox_mkn_bad_argument) *count = 0;
        return code;
    }
    const std::uint8_t *data = walk->data;
    const std::uint32_t end = walk->end;
    std::uint32_t offset = walk->offset;
    std::uint32_t n = 0;
    std::uint32_t size = 0;
    for (; n < capacity && takes_record(data, offset, end, size); ++n) {
        ox_mkn_record_ref &ref = refs[n];
        std::memcpy(&ref.header, data + offset, sizeof ref.header);
        ref.payload_offset = offset + OX_MKN_RECORD_HEADER_SIZE;
        ref.payload_length = size - OX_MKN_RECORD_HEADER_SIZE;
        offset += size;
    }
    walk->offset = offset;
    *count = n;
    if (n == capacity) return ox_mkn_ok;  // full (or a capacity of 0): looks no further
    code = stop_at(walk);
    return n > 0 ? ox_mkn_ok : code;
}

std::int32_t read_payload(const ox_mkn_record_header *header, const void *payload,
                          const std::uint8_t *key, void *dest, std::uint32_t length) {
    if (length == 0) return ox_mkn_ok;
    if (header == nullptr || payload == nullptr || dest == nullptr) return ox_mkn_bad_argument;
    // With length at least 1 this is size < 8 or length > size - 8.
    if (std::uint64_t{length} + OX_MKN_RECORD_HEADER_SIZE > header->size)
        return ox_mkn_bad_argument;
    const auto *from = static_cast<const std::uint8_t *>(payload);
    if (key != nullptr) return copy_with_key(key, dest, from, length);
    copy_bytes(static_cast<std::uint8_t *>(dest), from, length);
    return ox_mkn_ok;
}

std::int32_t key_verdict(std::uint8_t record_key_id, const std::uint8_t *key) {
    if (record_key_id == 0) return ox_mkn_ok;
    if (key == nullptr) return ox_mkn_needs_key;
    return calculate_key_id(key) == record_key_id ? ox_mkn_ok : ox_mkn_wrong_key;
}

std::int32_t read_record(const ox_mkn_record_header *header, const void *payload,
                         const std::uint8_t *key, void *dest, std::uint32_t length) {
    if (header == nullptr) return ox_mkn_bad_argument;
    const std::int32_t verdict = key_verdict(header->key_id, key);
    if (verdict != ox_mkn_ok) return verdict;
    // A plain record is copied without the key: the key is only ever applied
    // to the record scrambled under it.
    return read_payload(header, payload, header->key_id != 0 ? key : nullptr, dest, length);
}

}  // namespace ox_mkn
