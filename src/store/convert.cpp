#include <cstdint>
#include <cstring>

#include "blob/record_chain.hpp"
#include "ox_mkn.h"
#include "store/context.hpp"
#include "store/index.hpp"
#include "store/store.hpp"

namespace ox_mkn {

ox_mkn_context *mknt_to_mkn(const ox_mkn_buffer *blob) {
    if (blob == nullptr || blob->data == nullptr || blob->length < OX_MKN_BLOB_HEADER_SIZE)
        return nullptr;
    const auto *bytes = static_cast<const std::uint8_t *>(blob->data);
    const std::uint32_t length = blob->length;

    ox_mkn_context *context = allocate_context(length - OX_MKN_BLOB_HEADER_SIZE, 0, false);
    if (context == nullptr) return nullptr;

    // The walk is bounded by the buffer, not by the header's size; it ends
    // before the first record that is cut off, too small to hold its own
    // header, or of size 0, so every counted record is a well-formed one.
    record_chain chain(bytes, OX_MKN_BLOB_HEADER_SIZE, length);
    chain_record record{};
    std::uint32_t count = 0;
    while (chain.next(record) == chain_step::record) ++count;

    std::memcpy(&context->header, bytes, length);
    context->section1_capacity = length - OX_MKN_BLOB_HEADER_SIZE;
    context->section2_capacity = 0;
    context->section1_used = chain.offset() - OX_MKN_BLOB_HEADER_SIZE;
    context->section2_end = context->section1_capacity;
    context->section1_count = count;
    context->section2_count = 0;
    context->enabled = 1;
    // Section 2 has no slots; section 1's table is filled from its chain.
    index_rebuild(section_of(context, ox_mkn_section_1));
    return context;
}

}  // namespace ox_mkn
