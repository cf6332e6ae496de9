// ox_mkn_inspect written out plainly: the tests of ox_mkn.h one after
// another, the sums a byte and a word at a time in the blob's own order, and
// the section layout by its definition, trying every reading in turn with a
// set of pairs for each section (quadratic in the records).
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "blob.hpp"
#include "byte_order.hpp"
#include "checksums.hpp"
#include "ox_mkn.h"

namespace plain {

// The wrapping sum of the words of [0, n), each read little- or big-endian;
// a short last word is padded with zero bytes after its own.
inline std::uint32_t word_sum_in_order(const std::uint8_t *p, std::uint32_t n, bool little) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; i += 4) {
        std::uint32_t word = 0;
        for (std::uint32_t b = 0; b < 4 && i + b < n; ++b)
            word |= std::uint32_t{p[i + b]} << (little ? 8 * b : 8 * (3 - b));
        sum += word;
    }
    return sum;
}

// Whether records [begin, end) hold no (format, name) pair twice.
inline bool distinct_pairs(const std::vector<record> &r, std::size_t begin, std::size_t end) {
    std::set<std::pair<std::uint8_t, std::uint16_t>> seen;
    for (std::size_t i = begin; i < end; ++i)
        if (!seen.insert({r[i].format, r[i].name}).second) return false;
    return true;
}

inline bool is_filler(const record &r) { return r.format == 0 && r.key_id == 0 && r.name == 0; }

// The layout fields of out for a chain that tiles [24, size): the first
// reading that works of a filler with records after it, all in section 1,
// then a boundary between records, latest first.
inline void fill_layout(const std::vector<record> &r, std::uint32_t size, ox_mkn_inspection &out) {
    const std::size_t n = r.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!is_filler(r[i]) || !distinct_pairs(r, 0, i) || !distinct_pairs(r, i + 1, n)) continue;
        out.layout = ox_mkn_layout_filler;
        out.section1_records = static_cast<std::uint32_t>(i);
        out.section1_end = r[i].offset;
        out.filler_offset = r[i].offset;
        out.filler_size = r[i].size;
        out.section2_offset = r[i].offset + r[i].size;
        out.section2_records = static_cast<std::uint32_t>(n - i - 1);
        return;
    }
    if (distinct_pairs(r, 0, n)) {
        out.layout = ox_mkn_layout_one_section;
        out.section1_records = static_cast<std::uint32_t>(n);
        out.section1_end = size;
        out.section2_offset = size;
        return;
    }
    for (std::size_t k = n - 1; k > 0; --k) {
        if (!distinct_pairs(r, 0, k) || !distinct_pairs(r, k, n)) continue;
        out.layout = ox_mkn_layout_two_sections;
        out.section1_records = static_cast<std::uint32_t>(k);
        out.section1_end = r[k].offset;
        out.section2_offset = r[k].offset;
        out.section2_records = static_cast<std::uint32_t>(n - k);
        return;
    }
    out.layout = ox_mkn_layout_none;
}

inline std::uint32_t problem_of(stop why) {
    switch (why) {
    case stop::short_tail:
        return ox_mkn_problem_short_tail;
    case stop::zero_size:
        return ox_mkn_problem_zero_size;
    case stop::undersized:
        return ox_mkn_problem_undersized;
    case stop::overruns:
        return ox_mkn_problem_overrun;
    case stop::end:
        break;
    }
    return ox_mkn_problem_none;
}

// What ox_mkn_inspect writes for the length bytes at b, layout included.
inline ox_mkn_inspection inspect(const std::uint8_t *b, std::uint32_t length) {
    ox_mkn_inspection out;
    std::memset(&out, 0, sizeof out);
    out.struct_size = sizeof out;
    out.length = length;
    if (length == 0) {
        out.problem = ox_mkn_problem_empty;
        return out;
    }
    if (length < 24) {
        out.problem = ox_mkn_problem_short_header;
        return out;
    }
    const blob_order order = order_of(b);
    const bool swapped = order == blob_order::swapped;
    std::uint32_t words[6];
    for (int i = 0; i < 6; ++i) words[i] = swapped ? swapped32(b + 4 * i) : host32(b + 4 * i);
    out.magic = words[0];
    out.size = words[1];
    out.version1 = words[2];
    out.version2 = words[3];
    out.flags = words[4];
    out.checksum = words[5];
    if (order == blob_order::neither) {
        out.problem = ox_mkn_problem_no_magic;
        return out;
    }
    out.byte_order = swapped ? ox_mkn_order_opposite : ox_mkn_order_host;
    if (out.size < 24) {
        out.problem = ox_mkn_problem_size_below_header;
        return out;
    }
    if (out.size > length) {
        out.problem = ox_mkn_problem_size_beyond_bytes;
        return out;
    }
    const bool little = host_is_little != swapped;
    out.byte_sum = byte_sum(b + 24, out.size - 24);
    out.word_sum = word_sum_in_order(b, out.size, little) - out.checksum;
    out.checksum_rule = 0;
    if (out.byte_sum == out.checksum) out.checksum_rule |= ox_mkn_checksum_byte_sum;
    if (out.word_sum == out.checksum) out.checksum_rule |= ox_mkn_checksum_word_sum;
    const chain c = walk(b, out.size, swapped);
    out.record_count = static_cast<std::uint32_t>(c.records.size());
    out.problem = problem_of(c.why);
    if (out.problem != ox_mkn_problem_none) {
        out.problem_offset = c.stop_offset;
        return out;
    }
    if (out.checksum_rule == 0) {
        out.problem = ox_mkn_problem_checksum;
        out.problem_offset = 20;
    }
    fill_layout(c.records, out.size, out);
    return out;
}

// The fields in which two inspections differ, named, for a test's message;
// empty when they agree.
inline std::string differences(const ox_mkn_inspection &got, const ox_mkn_inspection &want) {
    std::ostringstream out;
    const auto field = [&](const char *name, std::uint32_t g, std::uint32_t w) {
        if (g != w) out << name << " " << g << " (expected " << w << ") ";
    };
#define PLAIN_FIELD(f) field(#f, got.f, want.f)
    PLAIN_FIELD(struct_size);
    PLAIN_FIELD(byte_order);
    PLAIN_FIELD(problem);
    PLAIN_FIELD(problem_offset);
    PLAIN_FIELD(length);
    PLAIN_FIELD(magic);
    PLAIN_FIELD(size);
    PLAIN_FIELD(version1);
    PLAIN_FIELD(version2);
    PLAIN_FIELD(flags);
    PLAIN_FIELD(checksum);
    PLAIN_FIELD(byte_sum);
    PLAIN_FIELD(word_sum);
    PLAIN_FIELD(checksum_rule);
    PLAIN_FIELD(record_count);
    PLAIN_FIELD(layout);
    PLAIN_FIELD(section1_records);
    PLAIN_FIELD(section1_end);
    PLAIN_FIELD(filler_offset);
    PLAIN_FIELD(filler_size);
    PLAIN_FIELD(section2_offset);
    PLAIN_FIELD(section2_records);
#undef PLAIN_FIELD
    return out.str();
}

}  // namespace plain
