#include "describe/inspect.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blob/accept.hpp"
#include "blob/byte_order.hpp"
#include "blob/checksum.hpp"
#include "blob/record_chain.hpp"
#include "common/bytes.hpp"
#include "describe/layout.hpp"
#include "describe/sums.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

namespace describe {

namespace {

// The byte order the first word tells, and the six header words in host
// order: converted when the blob is in the opposite order, as stored when
// the magic is in neither.
void read_header(const std::uint8_t *bytes, ox_mkn_inspection &out) {
    std::uint32_t words[6];
    std::memcpy(words, bytes, sizeof words);
    if (words[0] == OX_MKN_MAGIC) {
        out.byte_order = ox_mkn_order_host;
    } else if (words[0] == reversed_magic) {
        out.byte_order = ox_mkn_order_opposite;
        for (std::uint32_t &w : words) w = reverse_u32(w);
    }
    out.magic = words[0];
    out.size = words[1];
    out.version1 = words[2];
    out.version2 = words[3];
    out.flags = words[4];
    out.checksum = words[5];
}

// The two sums over [0, size) and the rule they give.  A host-order blob
// takes the byte kernels, as ox_mkn_is_valid does; the opposite order takes
// one pass of lane sums, which give its word sum in its own order and, less
// the header's lanes, the byte sum of its records.
void fill_sums(const std::uint8_t *bytes, ox_mkn_inspection &out) {
    const std::uint32_t size = out.size;
    std::uint32_t words = 0;
    if (out.byte_order == ox_mkn_order_host) {
        out.byte_sum =
            get_8bit_checksum(bytes + OX_MKN_BLOB_HEADER_SIZE, size - OX_MKN_BLOB_HEADER_SIZE);
        words = get_32bit_checksum(bytes, size);
    } else {
        lane_sums lanes = sum_lanes(bytes, size);
        words = lanes.word_sum(stores_little_endian(out.byte_order));
        lanes -= sum_lanes(bytes, OX_MKN_BLOB_HEADER_SIZE);
        out.byte_sum = lanes.byte_sum();
    }
    out.word_sum = words - out.checksum;  // the checksum word taken as 0
    out.checksum_rule = checksum_rule(out.checksum, out.byte_sum, out.word_sum);
}

std::uint32_t problem_of(chain_step step) {
    switch (step) {
    case chain_step::short_tail:
        return ox_mkn_problem_short_tail;
    case chain_step::zero_size:
        return ox_mkn_problem_zero_size;
    case chain_step::undersized:
        return ox_mkn_problem_undersized;
    case chain_step::overrun:
        return ox_mkn_problem_overrun;
    case chain_step::record:
    case chain_step::end:
        break;
    }
    return ox_mkn_problem_none;
}

// Counts the records of [24, size) in the blob's own order, handing each to
// gather when it is given; a break in the chain is the problem, at the
// offset where the walk stopped.
void walk_records(const std::uint8_t *bytes, ox_mkn_inspection &out, layout_records *gather) {
    record_chain chain(bytes, OX_MKN_BLOB_HEADER_SIZE, out.size,
                       out.byte_order == ox_mkn_order_opposite);
    chain_record record{};
    chain_step step = chain.next(record);
    if (gather != nullptr) {
        for (; step == chain_step::record; step = chain.next(record)) {
            ++out.record_count;
            gather->add(record);
        }
    } else {
        for (; step == chain_step::record; step = chain.next(record)) ++out.record_count;
    }
    out.problem = problem_of(step);
    if (out.problem != ox_mkn_problem_none) out.problem_offset = chain.offset();
}

void fill_layout(const std::uint8_t *bytes, layout_records &records, ox_mkn_inspection &out) {
    const section_layout l =
        find_layout(bytes, out.size, out.byte_order == ox_mkn_order_opposite, records);
    out.layout = l.layout;
    out.section1_records = l.section1_records;
    out.section1_end = l.section1_end;
    out.filler_offset = l.filler_offset;
    out.filler_size = l.filler_size;
    out.section2_offset = l.section2_offset;
    out.section2_records = l.section2_records;
}

}  // namespace

void describe_bytes(const std::uint8_t *bytes, std::uint32_t length, ox_mkn_inspection &out,
                    bool want_layout) {
    out = ox_mkn_inspection{};
    out.struct_size = sizeof out;
    out.length = length;
    if (length == 0) {
        out.problem = ox_mkn_problem_empty;
        return;
    }
    if (length < OX_MKN_BLOB_HEADER_SIZE) {
        out.problem = ox_mkn_problem_short_header;
        return;
    }
    read_header(bytes, out);
    if (out.byte_order == ox_mkn_order_none) {
        out.problem = ox_mkn_problem_no_magic;
        return;
    }
    if (out.size < OX_MKN_BLOB_HEADER_SIZE) {
        out.problem = ox_mkn_problem_size_below_header;
        return;
    }
    if (out.size > length) {
        out.problem = ox_mkn_problem_size_beyond_bytes;
        return;
    }
    fill_sums(bytes, out);
    // The layout's records are gathered by the same walk that counts them.
    layout_records records(want_layout ? out.size : 0);
    walk_records(bytes, out, want_layout ? &records : nullptr);
    if (out.problem != ox_mkn_problem_none) return;
    if (out.checksum_rule == ox_mkn_checksum_none) {
        out.problem = ox_mkn_problem_checksum;
        out.problem_offset = checksum_field_offset;
    }
    if (want_layout) fill_layout(bytes, records, out);
}

}  // namespace describe

std::int32_t inspect(const ox_mkn_buffer *bytes, ox_mkn_inspection *out) {
    if (bytes == nullptr || out == nullptr) return ox_mkn_bad_argument;
    if (bytes->data == nullptr && bytes->length != 0) return ox_mkn_bad_argument;
    const std::uint32_t known = out->struct_size;
    if (known < OX_MKN_INSPECTION_SIZE_V1) return ox_mkn_bad_argument;
    // Built whole here, then only the caller's prefix copied: an older
    // caller's struct is shorter than this one.
    ox_mkn_inspection full;
    describe::describe_bytes(static_cast<const std::uint8_t *>(bytes->data), bytes->length, full,
                             true);
    full.struct_size = std::min<std::uint32_t>(known, sizeof full);
    std::memcpy(out, &full, full.struct_size);
    return ox_mkn_ok;
}

const char *problem_text(std::uint32_t problem) {
    switch (problem) {
    case ox_mkn_problem_none:
        return "a valid blob";
    case ox_mkn_problem_empty:
        return "no bytes";
    case ox_mkn_problem_short_header:
        return "fewer bytes than a blob header (24)";
    case ox_mkn_problem_no_magic:
        return "the first word is the magic in neither byte order";
    case ox_mkn_problem_size_below_header:
        return "the size word is smaller than the header";
    case ox_mkn_problem_size_beyond_bytes:
        return "the size word claims more bytes than there are";
    case ox_mkn_problem_short_tail:
        return "fewer than 8 bytes left for a record header";
    case ox_mkn_problem_zero_size:
        return "a record of size 0";
    case ox_mkn_problem_undersized:
        return "a record smaller than its own 8-byte header";
    case ox_mkn_problem_overrun:
        return "a record that reaches past the blob's end";
    case ox_mkn_problem_checksum:
        return "the checksum holds by neither rule (byte sum of the records, word sum of the "
               "blob)";
    default:
        return "unknown problem";
    }
}

}  // namespace ox_mkn
