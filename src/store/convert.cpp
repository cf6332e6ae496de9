#include <cstdint>
#include <cstring>

#include "context.hpp"
#include "ox_mkn.h"
#include "record_chain.hpp"

extern "C" OX_MKN_API ox_mkn_context *ox_mknt_to_mkn(const ox_mkn_buffer *blob) {
    using namespace ox_mkn;
    if (blob == nullptr || blob->data == nullptr || blob->length < blob_header_size) return nullptr;
    const auto *bytes = static_cast<const std::uint8_t *>(blob->data);
    const std::uint32_t length = blob->length;

    ox_mkn_context *context = allocate_context(length - blob_header_size, false);
    if (context == nullptr) return nullptr;

    // The walk is bounded by the buffer, not by the header's size; it ends
    // before the first record that is cut off, too small to hold its own
    // header, or of size 0, so every counted record is a well-formed one.
    record_chain chain(bytes, blob_header_size, length);
    chain_record record{};
    std::uint32_t count = 0;
    while (chain.next(record) == chain_step::record) ++count;

    std::memcpy(&context->header, bytes, length);
    context->section1_capacity = length - blob_header_size;
    context->section2_capacity = 0;
    context->section1_used = chain.offset() - blob_header_size;
    context->section2_end = context->section1_capacity;
    context->section1_count = count;
    context->section2_count = 0;
    context->enabled = 1;
    return context;
}
