/*
 * Decides whether a buffer holds a whole blob by testing length, magic, size and checksum in that
 * order, so each read stays within bytes already known to be there. Either the byte sum or the
 * word sum may match.
 */
#include <cstdint>

#include "blob/accept.hpp"
#include "blob/blob.hpp"
#include "blob/checksum.hpp"
#include "common/bytes.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

bool is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic) {
    if (blob == nullptr || blob->data == nullptr || blob->length < OX_MKN_BLOB_HEADER_SIZE) {
        return false;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(blob->data);
    if (expected_magic != 0 && load_u32(bytes) != expected_magic) return false;
    if (!has_printable_magic(bytes)) return false;
    const std::uint32_t size = load_u32(bytes + size_field_offset);
    // Sizes below 24 must be refused before the subtraction below, where 20 - 24 would wrap to
    // 4294967292.
    if (size < OX_MKN_BLOB_HEADER_SIZE || size > blob->length) return false;

    const std::uint32_t checksum = load_u32(bytes + checksum_field_offset);
    if (get_8bit_checksum(bytes + OX_MKN_BLOB_HEADER_SIZE, size - OX_MKN_BLOB_HEADER_SIZE) ==
        checksum) {
        return true;
    }
    // The word sum of the blob with its checksum word taken as zero.
    return get_32bit_checksum(bytes, size) - checksum == checksum;
}

}  // namespace ox_mkn
