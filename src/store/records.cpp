/*
 * Adds and deletes single records in a context. The section bit of the name argument picks the
 * section, and the remaining bits are the name stored or searched for. An added payload is stored
 * first and, when its key id is not 0, scrambled in place there, so the caller's data stays
 * unaltered.
 */
#include <cstdint>

#include "blob/format.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"
#include "store/context.hpp"
#include "store/store.hpp"

namespace ox_mkn {

std::int32_t add_record(ox_mkn_context *context, std::uint32_t format, std::uint32_t name,
                        const void *data, std::uint32_t count, const std::uint8_t *key) {
    if (context == nullptr) return ox_mkn_bad_argument;
    // Tested before data, so a disabled context accepts even a null pointer; delete_record does
    // not consult this switch.
    if (context->enabled == 0) return ox_mkn_ok;
    if (data == nullptr) return ox_mkn_bad_argument;

    // Without a key the id is 0, known without a call.
    const new_record record{
        format, name & ~section_bit, key != nullptr ? calculate_key_id(key) : std::uint8_t{0},
        static_cast<const std::uint8_t *>(data), std::uint64_t{count} * get_data_size(format)};
    std::uint32_t payload_offset = 0;
    // The length is a 64-bit product: 0x80000000 elements of 2 bytes give 0x100000000 instead of
    // wrapping to 0.
    const std::int32_t result = insert_record(context, name, record, payload_offset);
    if (result == ox_mkn_ok && record.key_id != 0) {
        // For an empty payload transform_data returns an error, which is dropped: the record is
        // already stored.
        transform_data(transform_key(key), data_area(context) + payload_offset,
                       static_cast<std::uint32_t>(record.payload_length));
    }
    return result;
}

std::int32_t delete_record(ox_mkn_context *context, std::uint32_t format, std::uint32_t name) {
    if (context == nullptr) return ox_mkn_bad_argument;
    const section_ref section = section_of(context, name);
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    if (!find_record(section, format, name & ~section_bit, offset, size))
        return ox_mkn_bad_argument;
    remove_record(section, offset, size);
    return ox_mkn_ok;
}

}  // namespace ox_mkn
