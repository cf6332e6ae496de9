/*
 * Tells whether a buffer holds a whole blob, going by its header and checksum alone: records are
 * not walked, so a blob that passes may still hold a broken record chain.
 */
#include <cstdint>

#include "blob.hpp"
#include "ox_mkn.h"

extern "C" OX_MKN_API int ox_mkn_is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic) {
    using namespace ox_mkn;
    if (blob == nullptr || blob->data == nullptr || blob->length < blob_header_size) return 0;
    const auto *bytes = static_cast<const std::uint8_t *>(blob->data);
    if (expected_magic != 0 && load_u32(bytes) != expected_magic) return 0;
    if (!has_printable_magic(bytes)) return 0;
    const std::uint32_t size = load_u32(bytes + size_field_offset);
    // The lower bound keeps the subtraction below from wrapping; bytes past the header's size are
    // left out of either sum.
    if (size < blob_header_size || size > blob->length) return 0;

    const std::uint32_t checksum = load_u32(bytes + checksum_field_offset);
    if (get_8bit_checksum(bytes + blob_header_size, size - blob_header_size) == checksum) return 1;
    // The word sum of the blob with its checksum word taken as zero.
    return get_32bit_checksum(bytes, size) - checksum == checksum ? 1 : 0;
}
