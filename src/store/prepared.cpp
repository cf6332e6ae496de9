// The description of a store's blob from the store's own fields: the
// sections and the filler are the ones prepare made, not a reading of the
// bytes, so a record of format 0, key id 0 and name 0 that the store holds
// is never taken for the filler.
#include <cstdint>

#include "blob/checksum.hpp"
#include "ox_mkn.h"
#include "store/context.hpp"
#include "store/store.hpp"

namespace ox_mkn {

bool prepare_described(ox_mkn_context *context, std::uint32_t section, ox_mkn_buffer &blob,
                       ox_mkn_inspection &out) {
    const bool both = prepares_both_sections(context, section);
    const std::uint32_t filler = both ? prepared_filler_size(context) : 0;
    if (both && filler == 0 && context->section1_used != context->section1_capacity) {
        blob = prepare(context, section);
        return false;
    }
    blob = prepare(context, section);
    const ox_mknt_header &h = context->header;
    out = ox_mkn_inspection{};
    out.struct_size = sizeof out;
    out.byte_order = ox_mkn_order_host;
    out.problem = ox_mkn_problem_none;
    out.length = blob.length;
    out.magic = h.magic;
    out.size = h.size;
    out.version1 = h.version1;
    out.version2 = h.version2;
    out.flags = h.flags;
    out.checksum = h.checksum;
    // prepare has just made the checksum the byte sum of the record area.
    out.byte_sum = h.checksum;
    out.word_sum = get_32bit_checksum(blob.data, blob.length) - h.checksum;
    out.checksum_rule =
        out.word_sum == h.checksum ? ox_mkn_checksum_both : ox_mkn_checksum_byte_sum;
    out.section1_records = context->section1_count;
    out.section1_end = OX_MKN_BLOB_HEADER_SIZE + context->section1_used;
    if (!both) {
        out.layout = ox_mkn_layout_one_section;
        out.record_count = context->section1_count;
        out.section2_offset = out.size;
        return true;
    }
    out.layout = filler != 0 ? ox_mkn_layout_filler : ox_mkn_layout_two_sections;
    out.record_count = context->section1_count + (filler != 0 ? 1 : 0) + context->section2_count;
    out.filler_offset = filler != 0 ? out.section1_end : 0;
    out.filler_size = filler;
    out.section2_offset = OX_MKN_BLOB_HEADER_SIZE + context->section1_capacity;
    out.section2_records = context->section2_count;
    return true;
}

}  // namespace ox_mkn
