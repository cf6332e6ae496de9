// Entry points of opened blobs: a host-order copy of bytes in either order,
// where a record lies in a layout, a store's blob described by the store,
// and a problem in words.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "describe/inspect.hpp"
#include "describe/opened.hpp"
#include "ox_mkn.h"
#include "store/store.hpp"

namespace ox_mkn {

// The store knows its sections (store/), the describer judges any bytes
// (describe/); the two are siblings, so the one blob the store cannot vouch
// for is handed to the describer here.
std::int32_t prepare_described_entry(ox_mkn_context *context, std::uint32_t section,
                                     ox_mkn_buffer *blob, ox_mkn_inspection *out) {
    if (context == nullptr || blob == nullptr || out == nullptr) return ox_mkn_bad_argument;
    const std::uint32_t known = out->struct_size;
    if (known < OX_MKN_INSPECTION_SIZE_V1) return ox_mkn_bad_argument;
    ox_mkn_inspection full;
    if (!prepare_described(context, section, *blob, full)) return inspect(blob, out);
    full.struct_size = known < sizeof full ? known : static_cast<std::uint32_t>(sizeof full);
    std::memcpy(out, &full, full.struct_size);
    return ox_mkn_ok;
}

}  // namespace ox_mkn

extern "C" {

OX_MKN_API std::int32_t ox_mkn_open_blob(const ox_mkn_buffer *bytes, const std::uint8_t *key,
                                         void *copy, std::uint32_t capacity, ox_mkn_inspection *out,
                                         std::uint32_t *other_keys) {
    return ox_mkn::open_blob(bytes, key, copy, capacity, out, other_keys);
}

OX_MKN_API std::uint32_t ox_mkn_record_place(const ox_mkn_inspection *inspection,
                                             std::uint32_t offset) {
    return ox_mkn::record_place(inspection, offset);
}

OX_MKN_API std::int32_t ox_mkn_prepare_described(ox_mkn_context *context, std::uint32_t section,
                                                 ox_mkn_buffer *blob, ox_mkn_inspection *out) {
    return ox_mkn::prepare_described_entry(context, section, blob, out);
}

OX_MKN_API std::size_t ox_mkn_problem_message(const ox_mkn_buffer *bytes, std::uint64_t available,
                                              char *text, std::size_t capacity) {
    return ox_mkn::problem_message(bytes, available, text, capacity);
}

}  // extern "C"
