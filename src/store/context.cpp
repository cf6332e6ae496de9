#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "store/context.hpp"

#include "blob/checksum.hpp"
#include "ox_mkn.h"
#include "store/index.hpp"
#include "store/store.hpp"

namespace ox_mkn {

ox_mkn_context *allocate_context(std::uint32_t section1_capacity, std::uint32_t section2_capacity,
                                 bool zeroed) {
    const std::uint64_t total = sizeof(ox_mkn_context) + std::uint64_t{section1_capacity} +
                                section2_capacity +
                                index_bytes(section1_capacity, section2_capacity);
    if (total > PTRDIFF_MAX) return nullptr;
    void *block = zeroed ? std::calloc(1, static_cast<std::size_t>(total))
                         : std::malloc(static_cast<std::size_t>(total));
    return static_cast<ox_mkn_context *>(block);
}

ox_mkn_context *init(std::uint32_t flags, std::uint32_t section1_capacity,
                     std::uint32_t section2_capacity) {
    const std::uint64_t data_size = std::uint64_t{section1_capacity} + section2_capacity;
    // Every blob of the context must have a size that fits the header's
    // 32-bit size word.
    if (data_size > UINT32_MAX - OX_MKN_BLOB_HEADER_SIZE) return nullptr;
    // Zeroed: an empty data area, and empty index tables.
    ox_mkn_context *context = allocate_context(section1_capacity, section2_capacity, true);
    if (context == nullptr) return nullptr;
    context->header = ox_mknt_header{OX_MKN_MAGIC,
                                     OX_MKN_BLOB_HEADER_SIZE,
                                     OX_MKN_BLOB_VERSION1,
                                     OX_MKN_BLOB_VERSION2,
                                     flags,
                                     0};
    context->enabled = 1;
    context->section1_capacity = section1_capacity;
    context->section2_capacity = section2_capacity;
    context->section2_end = section1_capacity;
    return context;
}

void uninit(ox_mkn_context *context) { std::free(context); }

std::int32_t reset(ox_mkn_context *context) {
    if (context == nullptr) return ox_mkn_bad_argument;
    context->section1_used = 0;
    context->section1_count = 0;
    context->section2_count = 0;
    context->section2_end = context->section1_capacity;
    context->header.size = OX_MKN_BLOB_HEADER_SIZE;
    // The data area and the index tables that follow it.
    std::memset(data_area(context), 0,
                static_cast<std::size_t>(
                    std::uint64_t{context->section1_capacity} + context->section2_capacity +
                    index_bytes(context->section1_capacity, context->section2_capacity)));
    return ox_mkn_ok;
}

std::int32_t enable(ox_mkn_context *context, std::uint8_t value) {
    if (context == nullptr) return ox_mkn_bad_argument;
    context->enabled = value;
    return ox_mkn_ok;
}

ox_mkn_buffer prepare(ox_mkn_context *context, std::uint32_t section) {
    if (context == nullptr) return ox_mkn_buffer{nullptr, 0};
    std::uint8_t *data = data_area(context);
    std::uint32_t length = context->section1_used;
    if (prepares_both_sections(context, section)) {
        // Bridge section 1's free tail so that the chain runs on into
        // section 2.  The filler's payload is the free tail, which holds only
        // zeros: removals clear what they vacate, and the header is cleared
        // again once section 1's end moves below it.
        const std::uint32_t free = prepared_filler_size(context);
        if (free != 0) {
            const ox_mkn_record_header filler{free, 0, 0, 0};
            std::memcpy(data + context->section1_used, &filler, sizeof filler);
        }
        length = context->section2_end;
    }
    context->header.checksum = get_8bit_checksum(data, length);
    context->header.size = length + OX_MKN_BLOB_HEADER_SIZE;
    return ox_mkn_buffer{&context->header, length + OX_MKN_BLOB_HEADER_SIZE};
}

}  // namespace ox_mkn
