// ox_mkn_change_endianness_with_key: the byte-order conversion that also rescrambles
// the payloads under the key for a reader of the other byte order.
#include <cstdint>

#include "blob/accept.hpp"
#include "blob/blob.hpp"
#include "blob/byte_order.hpp"
#include "blob/checksum.hpp"
#include "blob/format.hpp"
#include "blob/record_chain.hpp"
#include "kernels/kernels.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"

namespace ox_mkn {
namespace {

// Whether the checksum word, read in the blob's present order, is the byte
// sum of a record area that lies within the descriptor.
bool holds_byte_sum(const byte_order_blob &b) {
    if (b.total < OX_MKN_BLOB_HEADER_SIZE || b.total > b.length) return false;
    return b.read_u32(checksum_field_offset) ==
           get_8bit_checksum(b.bytes + OX_MKN_BLOB_HEADER_SIZE, b.total - OX_MKN_BLOB_HEADER_SIZE);
}

}  // namespace

std::int32_t change_endianness_with_key(const ox_mkn_buffer *blob, const std::uint8_t *key,
                                        std::uint32_t *other_keys) {
    std::uint32_t others = 0;
    byte_order_blob b{};
    std::int32_t result = tell_byte_order(blob, b);
    if (result == ox_mkn_ok) {
        // Key id 0 marks a plain payload, so a null key matches no record.
        const std::uint8_t own_id = calculate_key_id(key);
        std::uint8_t stream[keystream_period] = {};
        if (own_id != 0) make_keystream(transform_key(key), stream);
        const bool byte_sum = holds_byte_sum(b);

        result = reverse_blob(b, [&](std::uint8_t *payload, const chain_record &record) {
            const std::uint32_t length = record.payload_length();
            const std::uint32_t width = get_data_size(record.data_format);
            if (record.key_id != 0 && record.key_id != own_id) ++others;
            // Plain payloads, other keys' payloads and byte elements (whose
            // bytes keep their positions) are reversed as they are stored.
            if (record.key_id == 0 || record.key_id != own_id || width == 1) {
                kernels::reverse_elements(payload, length, width);
                return;
            }
            // The keystream runs from the payload's first byte in either
            // order, so the values are reversed plain and scrambled again.
            kernels::xor_stream(payload, length, stream);
            kernels::reverse_elements(payload, length, width);
            kernels::xor_stream(payload, length, stream);
        });
        if (byte_sum) {
            b.write_converted_u32(checksum_field_offset,
                                  get_8bit_checksum(b.bytes + OX_MKN_BLOB_HEADER_SIZE,
                                                    b.total - OX_MKN_BLOB_HEADER_SIZE));
        }
    }
    if (other_keys != nullptr) *other_keys = others;
    return result;
}

}  // namespace ox_mkn
