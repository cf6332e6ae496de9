// Whole operations written byte by byte from their description, over the
// reference kernels.  Built with the vectoriser off (bench/CMakeLists.txt).
#include "support/plain.hpp"

#include <cstdint>
#include <cstdlib>

#include "oracles/reference.hpp"

namespace plain {
namespace {

std::uint32_t u32_at(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void put_u32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t u16_at(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint8_t *data_of(ox_mkn_context *context) {
    return reinterpret_cast<std::uint8_t *>(context + 1);
}

const std::uint8_t *data_of(const ox_mkn_context *context) {
    return reinterpret_cast<const std::uint8_t *>(context + 1);
}

}  // namespace

void copy(std::uint8_t *to, const std::uint8_t *from, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) to[i] = from[i];
}

std::uint32_t byte_sum(const std::uint8_t *p, std::uint32_t n) { return reference::byte_sum(p, n); }
std::uint32_t word_sum(const std::uint8_t *p, std::uint32_t n) { return reference::word_sum(p, n); }
void transform(std::uint32_t word, std::uint8_t *p, std::uint32_t n) {
    reference::transform(word, p, n);
}
std::uint8_t key_id(const std::uint8_t *key) { return reference::key_id(key); }
std::uint32_t transform_word(const std::uint8_t *key) { return reference::transform_word(key); }

std::int32_t change_endianness(const ox_mkn_buffer *blob) {
    if (blob == nullptr) return ox_mkn_bad_argument;
    return reference::change_endianness(static_cast<std::uint8_t *>(blob->data), blob->length);
}

std::int32_t get_record(const ox_mkn_buffer *blob, const std::uint8_t *key,
                        ox_mkn_record_header *header, void *destination) {
    if (blob == nullptr || blob->data == nullptr || blob->length < 24) return ox_mkn_bad_data;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7E) return ox_mkn_bad_data;
    const std::uint32_t total = u32_at(b + 4);
    if (total == 0 || total > blob->length) return ox_mkn_bad_data;
    const std::uint8_t id = reference::key_id(key);
    if (total <= 24) return ox_mkn_bad_argument;
    const std::uint32_t wanted = header->size;
    for (std::uint32_t o = 24; o < total;) {
        if (total - o < 8) return ox_mkn_bad_argument;
        const std::uint32_t size = u32_at(b + o);
        if (size == 0 || size > total - o) return ox_mkn_bad_argument;
        if (size >= 8 && b[o + 4] == header->data_format && u16_at(b + o + 6) == header->name_id) {
            if (wanted == 0) {
                header->size = size - 8;
                return ox_mkn_ok;
            }
            if (wanted <= size - 8) {
                auto *out = static_cast<std::uint8_t *>(destination);
                copy(out, b + o + 8, wanted);
                if (id != 0) {
                    const std::uint32_t word = reference::transform_word(key);
                    if (word != 0) reference::transform(word, out, wanted);
                }
                return ox_mkn_ok;
            }
        }
        o += size;
    }
    return ox_mkn_bad_argument;
}

ox_mkn_buffer prepare(ox_mkn_context *context, std::uint32_t section) {
    if (context == nullptr) return ox_mkn_buffer{nullptr, 0};
    std::uint8_t *data = data_of(context);
    std::uint32_t length = context->section1_used;
    if (section == ox_mkn_section_2 && context->section2_count != 0) {
        const std::uint32_t free = context->section1_capacity - context->section1_used;
        if (free >= 8) {
            std::uint8_t *filler = data + context->section1_used;
            put_u32(filler, free);
            for (int i = 4; i < 8; ++i) filler[i] = 0;
        }
        length = context->section2_end;
    }
    context->header.checksum = reference::byte_sum(data, length);
    context->header.size = length + 24;
    return ox_mkn_buffer{&context->header, length + 24};
}

ox_mkn_context *to_context(const ox_mkn_buffer *blob) {
    if (blob == nullptr || blob->data == nullptr || blob->length < 24) return nullptr;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    const std::uint32_t n = blob->length;
    auto *context = static_cast<ox_mkn_context *>(std::malloc(sizeof(ox_mkn_context) + n - 24));
    if (context == nullptr) return nullptr;
    std::uint32_t o = 24;
    std::uint32_t count = 0;
    while (o < n && n - o >= 8) {
        const std::uint32_t size = u32_at(b + o);
        if (size < 8 || size > n - o) break;
        ++count;
        o += size;
    }
    copy(reinterpret_cast<std::uint8_t *>(&context->header), b, n);
    context->section1_capacity = n - 24;
    context->section2_capacity = 0;
    context->section1_used = o - 24;
    context->section2_end = n - 24;
    context->section1_count = count;
    context->section2_count = 0;
    context->enabled = 1;
    return context;
}

int is_valid(const ox_mkn_buffer *blob, std::uint32_t expected_magic) {
    if (blob == nullptr || blob->data == nullptr || blob->length < 24) return 0;
    const auto *b = static_cast<const std::uint8_t *>(blob->data);
    if (expected_magic != 0 && u32_at(b) != expected_magic) return 0;
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7E) return 0;
    const std::uint32_t size = u32_at(b + 4);
    if (size < 24 || size > blob->length) return 0;
    const std::uint32_t checksum = u32_at(b + 20);
    if (reference::byte_sum(b + 24, size - 24) == checksum) return 1;
    return reference::word_sum(b, size) - checksum == checksum ? 1 : 0;
}

std::int32_t merge_in_place(ox_mkn_context *destination, const ox_mkn_context *source) {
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
            const std::uint32_t size = u32_at(from + o);
            if (size < 8 || size > p.end - o) break;
            const std::uint32_t element = ox_mkn_get_data_size(from[o + 4]);
            const std::uint32_t payload = (size - 8) / element * element;
            std::uint32_t at = p.dest_begin;
            for (std::uint32_t seen = 0; seen < p.dest_count; ++seen) {
                const std::uint32_t dsize = u32_at(to + at);
                if (to[at + 4] == from[o + 4] && u16_at(to + at + 6) == u16_at(from + o + 6)) {
                    if (dsize != payload + 8) std::abort();  // not the benchmarked case
                    put_u32(to + at, dsize);
                    to[at + 5] = 0;
                    copy(to + at + 8, from + o + 8, payload);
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
