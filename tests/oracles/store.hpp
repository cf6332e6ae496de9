// Store operations on a context written out plainly from the context's
// layout: the data area follows the context structure, section 1 at its
// start and section 2 at section1_capacity.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "blob.hpp"
#include "byte_order.hpp"
#include "checksums.hpp"
#include "ox_mkn.h"

namespace plain {

inline std::uint8_t *data_of(ox_mkn_context *context) {
    return reinterpret_cast<std::uint8_t *>(context + 1);
}
inline const std::uint8_t *data_of(const ox_mkn_context *context) {
    return reinterpret_cast<const std::uint8_t *>(context + 1);
}

// ox_mkn_prepare: with both sections, a filler header bridges the free tail
// of section 1 (when it has room for one); then the header's size and the
// checksum over the records.
inline ox_mkn_buffer prepare(ox_mkn_context *context, std::uint32_t section) {
    if (context == nullptr) return ox_mkn_buffer{nullptr, 0};
    std::uint8_t *data = data_of(context);
    std::uint32_t length = context->section1_used;
    if (section == ox_mkn_section_2 && context->section2_count != 0) {
        const std::uint32_t free = context->section1_capacity - context->section1_used;
        if (free >= 8) {
            std::uint8_t *filler = data + context->section1_used;
            put_host32(filler, free);
            for (int i = 4; i < 8; ++i) filler[i] = 0;
        }
        length = context->section2_end;
    }
    context->header.checksum = byte_sum(data, length);
    context->header.size = length + 24;
    return ox_mkn_buffer{&context->header, length + 24};
}

// ox_mknt_to_mkn: a context of one section holding the whole buffer, whose
// used part and count are those of the record walk over it; freed with
// std::free.
inline ox_mkn_context *to_context(const ox_mkn_buffer *blob) {
    if (blob == nullptr || blob->data == nullptr || blob->length < 24) return nullptr;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    const std::uint32_t n = blob->length;
    auto *context = static_cast<ox_mkn_context *>(std::malloc(sizeof(ox_mkn_context) + n - 24));
    if (context == nullptr) return nullptr;
    const chain c = walk(b, n);
    auto *to = reinterpret_cast<std::uint8_t *>(&context->header);
    for (std::uint32_t i = 0; i < n; ++i) to[i] = b[i];
    context->section1_capacity = n - 24;
    context->section2_capacity = 0;
    context->section1_used = c.stop_offset - 24;
    context->section2_end = n - 24;
    context->section1_count = static_cast<std::uint32_t>(c.records.size());
    context->section2_count = 0;
    context->enabled = 1;
    return context;
}

// ox_mkn_merge of a source whose records the destination already holds at
// the same sizes: each is found by a walk bounded by the destination
// section's count and overwritten in place, whole elements only and with key
// id 0.  Any other case aborts: this is the case the benchmark measures.
inline std::int32_t merge_in_place(ox_mkn_context *destination, const ox_mkn_context *source) {
    if (destination == nullptr || source == nullptr) return ox_mkn_bad_argument;
    if (destination->enabled == 0) return ox_mkn_ok;
    const std::uint8_t *from = data_of(source);
    std::uint8_t *to = data_of(destination);
    struct pass {
        std::uint32_t begin, end, dest_begin, dest_count;
    };
    const pass passes[2] = {
        {0, source->section1_used, 0, destination->section1_count},
        {source->section1_capacity, source->section2_end, destination->section1_capacity,
         destination->section2_count},
    };
    for (const pass &p : passes) {
        for (std::uint32_t o = p.begin; o < p.end;) {
            const std::uint32_t size = host32(from + o);
            if (size < 8 || size > p.end - o) break;
            const std::uint32_t element = element_size(from[o + 4]);
            const std::uint32_t payload = (size - 8) / element * element;
            std::uint32_t at = p.dest_begin;
            for (std::uint32_t seen = 0; seen < p.dest_count; ++seen) {
                const std::uint32_t dsize = host32(to + at);
                if (to[at + 4] == from[o + 4] && host16(to + at + 6) == host16(from + o + 6)) {
                    if (dsize != payload + 8) std::abort();
                    to[at + 5] = 0;
                    for (std::uint32_t i = 0; i < payload; ++i) to[at + 8 + i] = from[o + 8 + i];
                    break;
                }
                at += dsize;
            }
            o += size;
        }
    }
    return ox_mkn_ok;
}

}  // namespace plain
