// The record dump: one text line per selected record, or the raw payloads.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "blob/blob.hpp"
#include "dump/dump.hpp"
#include "dump/elements.hpp"
#include "names/heap.hpp"
#include "names/name_table.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"

namespace ox_mkn {
namespace {

bool is_selected(const ox_mkn_record_header &record, std::uint32_t name_filter) {
    if (name_filter == 0) return record.name_id != 0;  // hides the filler (name 0)
    return record.name_id == name_filter;
}

void print_prefix(const ox_mkn_enum_table *table, std::uint16_t name_id) {
    if (table == nullptr) {
        std::printf("%d: ", int{name_id});
        return;
    }
    const char *name = find_record_name(table, name_id);
    if (name != nullptr) {
        std::printf("%s", name);
    } else {
        std::printf("Unknown_%d: ", int{name_id});
    }
}

}  // namespace

std::int32_t print_record(const ox_mkn_buffer *blob, const char *header_text, const char *enum_name,
                          std::uint32_t name_filter, std::uint8_t raw, const std::uint8_t *key,
                          const heap &memory) {
    ox_mkn_walk walk{};
    if (walk_begin(&walk, blob) != ox_mkn_ok) return ox_mkn_bad_data;

    // Raw output never shows a name, so the header text is only read for text.
    ox_mkn_enum_table *table = nullptr;
    if (raw == 0 && header_text != nullptr && header_text[0] != '\0') {
        table = read_name_table(header_text, enum_name, memory);
    }

    // The public record walk: it ends quietly at the first record that is
    // cut off, has a size below its own 8-byte header, or reaches past the
    // blob's size, whether that record would be selected or not.
    ox_mkn_record_header record{};
    const void *stored = nullptr;
    while (walk_next(&walk, &record, &stored) == ox_mkn_ok) {
        if (!is_selected(record, name_filter)) continue;
        // A scrambled record the key does not read is passed over.
        if (read_record(&record, stored, key, nullptr, 0) != ox_mkn_ok) continue;

        const auto *payload = static_cast<const std::uint8_t *>(stored);
        const std::uint32_t length = record.size - OX_MKN_RECORD_HEADER_SIZE;
        std::uint8_t *copy = nullptr;
        if (record.key_id != 0 && length > 0) {
            copy = static_cast<std::uint8_t *>(
                memory.allocate(memory.state, heap_use::working_copy, length));
            if (copy == nullptr) continue;  // nothing at all is shown for this record
            (void)read_record(&record, stored, key, copy, length);
            payload = copy;
        }

        if (raw != 0) {
            if (length > 0) std::fwrite(payload, 1, length, stdout);
        } else {
            print_prefix(table, record.name_id);
            print_elements(record.data_format, payload, length);
            std::putchar('\n');
        }
        memory.release(memory.state, copy);
    }

    free_name_table(table, memory);
    return ox_mkn_ok;
}

}  // namespace ox_mkn
