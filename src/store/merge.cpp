/*
 * Copies the records of one context into another, section by section, leaving the source
 * unchanged. Each source chain is walked in order and its records go through insert_record, so a
 * destination record of the same format and name is replaced. Results of single inserts are not
 * reported: merge returns ok once both walks end.
 */
#include <cstdint>

#include "blob/format.hpp"
#include "blob/record_chain.hpp"
#include "ox_mkn.h"
#include "store/context.hpp"
#include "store/store.hpp"

namespace ox_mkn {
namespace {

// Copies one section chain of the source into the destination's section of
// the same number, record by record with the insertion rule.
void merge_section(ox_mkn_context *destination, const ox_mkn_context *source, std::uint32_t begin,
                   std::uint32_t end, std::uint32_t section) {
    const std::uint8_t *data = data_area(source);
    record_chain chain(data, begin, end);
    chain_record record{};
    while (chain.next(record) == chain_step::record) {
        const std::uint32_t element = get_data_size(record.data_format);
        // Drops a trailing partial element: 10 payload bytes of 4-byte elements are stored as 8.
        const std::uint32_t payload = record.payload_length() / element * element;
        const new_record copy{record.data_format, record.name_id, 0, data + record.payload_offset(),
                              payload};
        std::uint32_t ignored = 0;
        // A later, smaller record may still fit, so the walk goes on.
        insert_record(destination, section, copy, ignored);  // no room: skipped
    }
}

}  // namespace

std::int32_t merge(ox_mkn_context *destination, const ox_mkn_context *source) {
    // A context is not merged into itself, as inserts could move the bytes being walked.
    if (destination == nullptr || source == nullptr || destination == source) {
        return ox_mkn_bad_argument;
    }
    if (destination->enabled == 0) return ox_mkn_ok;
    merge_section(destination, source, 0, source->section1_used, ox_mkn_section_1);
    merge_section(destination, source, source->section1_capacity, source->section2_end,
                  ox_mkn_section_2);
    return ox_mkn_ok;
}

}  // namespace ox_mkn
