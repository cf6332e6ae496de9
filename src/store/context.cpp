#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "context.hpp"
#include "ox_mkn.h"
#include "record_chain.hpp"

namespace ox_mkn {

ox_mkn_context *allocate_context(std::uint64_t data_size, bool zeroed) {
    const std::uint64_t total = sizeof(ox_mkn_context) + data_size;
    if (total > PTRDIFF_MAX) return nullptr;
    void *block = zeroed ? std::calloc(1, static_cast<std::size_t>(total))
                         : std::malloc(static_cast<std::size_t>(total));
    return static_cast<ox_mkn_context *>(block);
}

}  // namespace ox_mkn

extern "C" {

OX_MKN_API ox_mkn_context *ox_mkn_init(std::uint32_t flags, std::uint32_t section1_capacity,
                                       std::uint32_t section2_capacity) {
    using namespace ox_mkn;
    const std::uint64_t data_size = std::uint64_t{section1_capacity} + section2_capacity;
    // Every blob of the context must have a size that fits the header's
    // 32-bit size word.
    if (data_size > UINT32_MAX - blob_header_size) return nullptr;
    ox_mkn_context *context = allocate_context(data_size, true);
    if (context == nullptr) return nullptr;
    context->header =
        ox_mknt_header{blob_magic, blob_header_size, blob_version1, blob_version2, flags, 0};
    context->enabled = 1;
    context->section1_capacity = section1_capacity;
    context->section2_capacity = section2_capacity;
    context->section2_end = section1_capacity;
    return context;
}

OX_MKN_API void ox_mkn_uninit(ox_mkn_context *context) { std::free(context); }

OX_MKN_API std::int32_t ox_mkn_reset(ox_mkn_context *context) {
    if (context == nullptr) return ox_mkn_bad_argument;
    context->section1_used = 0;
    context->section1_count = 0;
    context->section2_count = 0;
    context->section2_end = context->section1_capacity;
    context->header.size = ox_mkn::blob_header_size;
    std::memset(ox_mkn::data_area(context), 0,
                std::size_t{context->section1_capacity} + context->section2_capacity);
    return ox_mkn_ok;
}

OX_MKN_API std::int32_t ox_mkn_enable(ox_mkn_context *context, std::uint8_t value) {
    if (context == nullptr) return ox_mkn_bad_argument;
    context->enabled = value;
    return ox_mkn_ok;
}

OX_MKN_API ox_mkn_buffer ox_mkn_prepare(ox_mkn_context *context, std::uint32_t section) {
    using namespace ox_mkn;
    if (context == nullptr) return ox_mkn_buffer{nullptr, 0};
    std::uint8_t *data = data_area(context);
    std::uint32_t length = context->section1_used;
    if (section == ox_mkn_section_2 && context->section2_count != 0) {
        // Bridge section 1's free tail so that the chain runs on into
        // section 2.  The store never leaves 1 to 7 free bytes there while
        // section 2 holds records; with 0 the sections already meet.
        const std::uint32_t free = context->section1_capacity - context->section1_used;
        if (free >= record_header_size) {
            const ox_mkn_record_header filler{free, 0, 0, 0};
            std::memcpy(data + context->section1_used, &filler, sizeof filler);
        }
        length = context->section2_end;
    }
    context->header.checksum = get_8bit_checksum(data, length);
    context->header.size = length + blob_header_size;
    return ox_mkn_buffer{&context->header, length + blob_header_size};
}

}  // extern "C"
