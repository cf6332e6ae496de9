/*
 * Rewrites a blob in place in the opposite byte order, the direction told by whether its magic
 * reads as host order or reversed. The six header words are turned first, then the record chain is
 * walked in the old order, each record being reversed only after the walker has read it and moved
 * past.
 */
#include <cstdint>

#include "blob/blob.hpp"
#include "blob/format.hpp"
#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "kernels/kernels.hpp"
#include "ox_mkn.h"

namespace ox_mkn {
namespace {

// The first word of a blob in the opposite byte order.
constexpr std::uint32_t reversed_magic = __builtin_bswap32(OX_MKN_MAGIC);

void reverse_record(std::uint8_t *p, const chain_record &record) {
    store_u32(p, reverse_u32(load_u32(p)));
    store_u16(p + 6, reverse_u16(load_u16(p + 6)));
    kernels::reverse_elements(p + OX_MKN_RECORD_HEADER_SIZE, record.payload_length(),
                              get_data_size(record.data_format));
}

}  // namespace

std::int32_t change_endianness(const ox_mkn_buffer *blob) {
    if (blob == nullptr || blob->data == nullptr || blob->length < OX_MKN_BLOB_HEADER_SIZE) {
        return ox_mkn_bad_argument;
    }
    auto *bytes = static_cast<std::uint8_t *>(blob->data);
    const std::uint32_t magic = load_u32(bytes);
    if (magic != OX_MKN_MAGIC && magic != reversed_magic) return ox_mkn_bad_data;
    const bool to_host = magic == reversed_magic;

    // Read before the header is reversed below, while to_host still describes how the bytes are
    // stored.
    std::uint32_t total = load_u32(bytes + 4);
    if (to_host) total = reverse_u32(total);
    kernels::reverse_elements(bytes, OX_MKN_BLOB_HEADER_SIZE, 4);

    const std::uint32_t walk_end = total < blob->length ? total : blob->length;
    record_chain chain(bytes, OX_MKN_BLOB_HEADER_SIZE, walk_end, to_host);
    chain_record record{};
    for (;;) {
        // next moves the chain on to the following record, so this record's start has to be kept
        // first.
        const std::uint32_t offset = chain.offset();
        switch (chain.next(record)) {
        case chain_step::record:
            reverse_record(bytes + offset, record);
            break;
        case chain_step::end:
        case chain_step::zero_size:
            return ox_mkn_ok;
        default:
            return ox_mkn_bad_data;
        }
    }
}

}  // namespace ox_mkn
