// The writable store context: creation, the two sections, adding and
// deleting records, preparing the blob, conversion from a blob and merging.
// Each function behaves as its ox_mkn_ entry point in ox_mkn.h describes.
#pragma once

#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

ox_mkn_context *init(std::uint32_t flags, std::uint32_t section1_capacity,
                     std::uint32_t section2_capacity);
void uninit(ox_mkn_context *context);
std::int32_t reset(ox_mkn_context *context);
std::int32_t enable(ox_mkn_context *context, std::uint8_t value);
std::int32_t add_record(ox_mkn_context *context, std::uint32_t format, std::uint32_t name,
                        const void *data, std::uint32_t count, const std::uint8_t *key);
std::int32_t delete_record(ox_mkn_context *context, std::uint32_t format, std::uint32_t name);
ox_mkn_buffer prepare(ox_mkn_context *context, std::uint32_t section);

// prepare(), and the whole inspection of its blob (struct_size sizeof out)
// filled from the store's own fields, as ox_mkn_prepare_described says.
// Returns false, with blob prepared and out unwritten, for the one blob the
// store cannot vouch for: section 1's free tail of 1 to 7 bytes before
// records of section 2, which its own functions never leave.
bool prepare_described(ox_mkn_context *context, std::uint32_t section, ox_mkn_buffer &blob,
                       ox_mkn_inspection &out);

ox_mkn_context *mknt_to_mkn(const ox_mkn_buffer *blob);
std::int32_t merge(ox_mkn_context *destination, const ox_mkn_context *source);

}  // namespace ox_mkn
