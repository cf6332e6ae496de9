// The public record walk: one step of the shared chain walker per call, over
// a blob the readers' acceptance has let through.  The walk's state is the
// caller's plain struct, so a step costs the same wherever it is in the blob.
#include <cstdint>
#include <cstring>

#include "blob/accept.hpp"
#include "blob/blob.hpp"
#include "blob/payload.hpp"
#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn {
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

std::uint32_t stop_of(chain_step step) {
    switch (step) {
    case chain_step::end:
        return ox_mkn_walk_end;
    case chain_step::short_tail:
        return ox_mkn_walk_short_tail;
    case chain_step::zero_size:
        return ox_mkn_walk_zero_size;
    case chain_step::undersized:
        return ox_mkn_walk_undersized;
    case chain_step::overruns:
    case chain_step::record:
        break;
    }
    return ox_mkn_walk_overrun;
}

// The keyed copy, kept out of line so that the plain copy of read_payload
// runs without saving registers or setting up a frame.
[[gnu::noinline]] std::int32_t copy_with_key(const std::uint8_t *key, void *dest,
                                             const std::uint8_t *payload, std::uint32_t length) {
    copy_payload(reading_word(key), dest, payload, length);
    return ox_mkn_ok;
}

// Every step walk_next's straight path does not take: a stopped walk, one
// that never began, and the step that stops it, which the chain walker
// classifies.
[[gnu::noinline]] std::int32_t walk_next_otherwise(ox_mkn_walk *walk, ox_mkn_record_header *header,
                                                   const void **payload) {
    if (walk->stop != ox_mkn_walk_more) return stopped_result(walk->stop);
    if (walk->data == nullptr) return ox_mkn_bad_argument;  // never began

    record_chain chain(walk->data, walk->offset, walk->end);
    chain_record record{};
    const chain_step step = chain.next(record);
    if (step != chain_step::record) {
        walk->stop = stop_of(step);
        return stopped_result(walk->stop);
    }
    std::memcpy(header, walk->data + record.offset, sizeof *header);
    *payload = walk->data + record.payload_offset();
    walk->offset = chain.offset();
    return ox_mkn_ok;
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
    // The straight path: a running walk with a whole header before its end
    // and a size of 8 up to the bytes that remain, the step the chain walker
    // takes for a record.  Everything else goes the walker's way.
    const std::uint8_t *data = walk->data;
    const std::uint32_t offset = walk->offset;
    const std::uint32_t end = walk->end;
    if (walk->stop == ox_mkn_walk_more && data != nullptr &&
        std::uint64_t{offset} + OX_MKN_RECORD_HEADER_SIZE <= end) {
        const std::uint8_t *at = data + offset;
        const std::uint32_t size = load_u32(at);
        // size - 8 wraps for a size below 8, which then fails the test.
        if (size - OX_MKN_RECORD_HEADER_SIZE <= end - offset - OX_MKN_RECORD_HEADER_SIZE) {
            std::memcpy(header, at, sizeof *header);
            *payload = at + OX_MKN_RECORD_HEADER_SIZE;
            walk->offset = offset + size;
            return ox_mkn_ok;
        }
    }
    return walk_next_otherwise(walk, header, payload);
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

}  // namespace ox_mkn
