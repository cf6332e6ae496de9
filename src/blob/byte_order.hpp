// The one walk behind both byte-order conversions: the direction told from
// the magic, the header's words reversed, and every record of the chain
// handed to a payload step before its own header fields are reversed.
#pragma once

#include <cstdint>

#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

// The first word of a blob in the opposite byte order.
inline constexpr std::uint32_t reversed_magic = __builtin_bswap32(OX_MKN_MAGIC);

// A blob whose byte order has been told from its magic, before anything in
// it has changed.
struct byte_order_blob {
    std::uint8_t *bytes;
    std::uint32_t length;  // the descriptor's: nothing at or beyond it is touched
    std::uint32_t total;   // the header's size, read in the blob's present order
    bool to_host;          // in the opposite order now, in host order afterwards

    // A 32-bit field of the blob read in its present order.
    std::uint32_t read_u32(std::uint32_t offset) const {
        const std::uint32_t v = load_u32(bytes + offset);
        return to_host ? reverse_u32(v) : v;
    }
    // A 32-bit value written as the blob's order after the conversion has it.
    void write_converted_u32(std::uint32_t offset, std::uint32_t v) const {
        store_u32(bytes + offset, to_host ? v : reverse_u32(v));
    }
};

// ox_mkn_ok with out filled; ox_mkn_bad_argument for a null descriptor or
// data pointer or a length below 24, ox_mkn_bad_data for a magic in neither
// order.  Only the first eight bytes are read.
inline std::int32_t tell_byte_order(const ox_mkn_buffer *blob, byte_order_blob &out) {
    if (blob == nullptr || blob->data == nullptr || blob->length < OX_MKN_BLOB_HEADER_SIZE) {
        return ox_mkn_bad_argument;
    }
    auto *bytes = static_cast<std::uint8_t *>(blob->data);
    const std::uint32_t magic = load_u32(bytes);
    if (magic != OX_MKN_MAGIC && magic != reversed_magic) return ox_mkn_bad_data;
    const bool to_host = magic == reversed_magic;
    std::uint32_t total = load_u32(bytes + 4);
    if (to_host) total = reverse_u32(total);
    out = byte_order_blob{bytes, blob->length, total, to_host};
    return ox_mkn_ok;
}

// Reverses the six header words, then walks the records from offset 24 up to
// the smaller of the total size and the length, in the blob's old order.
// For each record, convert_payload(payload, record) rewrites its payload
// (record as read before the call: size and name in host terms), and the
// record's size and name_id are reversed.  ox_mkn_ok at the end of the chain
// or at a record of size 0; ox_mkn_bad_data at a record whose header or
// size does not fit or whose size is 1 to 7.  Either way that record and
// everything after it stay as they were.
template <typename ConvertPayload>
std::int32_t reverse_blob(const byte_order_blob &blob, ConvertPayload &&convert_payload) {
    std::uint8_t *const bytes = blob.bytes;
    for (std::uint32_t word = 0; word < OX_MKN_BLOB_HEADER_SIZE; word += 4) {
        store_u32(bytes + word, reverse_u32(load_u32(bytes + word)));
    }
    const std::uint32_t walk_end = blob.total < blob.length ? blob.total : blob.length;
    record_chain chain(bytes, OX_MKN_BLOB_HEADER_SIZE, walk_end, blob.to_host);
    chain_record record{};
    for (;;) {
        switch (chain.next(record)) {
        case chain_step::record: {
            std::uint8_t *const p = bytes + record.offset;
            convert_payload(p + OX_MKN_RECORD_HEADER_SIZE, record);
            store_u32(p, reverse_u32(load_u32(p)));
            store_u16(p + 6, reverse_u16(load_u16(p + 6)));
            break;
        }
        case chain_step::end:
        case chain_step::zero_size:
            return ox_mkn_ok;
        case chain_step::short_tail:
        case chain_step::undersized:
        case chain_step::overrun:
            return ox_mkn_bad_data;
        }
    }
}

}  // namespace ox_mkn
