// The comparison of two blobs: records paired by (format, name) and
// occurrence through one sort of both chains' pairs, then each pair compared
// in two passes over its payloads (the first tells whether and how much they
// differ, the second reports the first differences).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "blob/format.hpp"
#include "blob/record_chain.hpp"
#include "blob/values.hpp"
#include "common/bytes.hpp"
#include "describe/inspect.hpp"
#include "describe/pair_sort.hpp"
#include "document/document.hpp"
#include "document/payload.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"

namespace ox_mkn {

namespace {

using document::payload_reader;

// A record as the sort sees it: its (format, name) pair in bits 32 to 55,
// its position among both chains' records (the old chain's first) below.
using entry = describe::pair_entry;
constexpr std::uint32_t no_partner = 0xFFFFFFFFu;

std::uint32_t pair_of(entry e) {
    return static_cast<std::uint32_t>(e >> describe::pair_shift) & 0xFFFFFFu;
}

struct side {
    const std::uint8_t *bytes;
    ox_mkn_inspection d;
};

// Whether the descriptor holds a host-order blob ox_mkn_diff compares
// (ox_mkn_ok), with its layout, which names its filler record; or
// ox_mkn_bad_data, or ox_mkn_no_memory when the layout could not be told.
std::int32_t described(const ox_mkn_buffer *blob, side &out) {
    out.bytes = static_cast<const std::uint8_t *>(blob->data);
    out.d = ox_mkn_inspection{};
    out.d.struct_size = sizeof out.d;
    describe::describe_bytes(out.bytes, blob->length, out.d, true);
    if (out.bytes == nullptr || out.d.byte_order != ox_mkn_order_host ||
        (out.d.problem != ox_mkn_problem_none && out.d.problem != ox_mkn_problem_checksum))
        return ox_mkn_bad_data;
    return out.d.layout == ox_mkn_layout_unknown ? ox_mkn_no_memory : ox_mkn_ok;
}

// The record the blob's layout names its filler: format 0, key id 0, name
// 0, as a store writes it, and the one ox_mkn_inspect chose.
bool is_filler(const side &s, const chain_record &r) {
    return s.d.filler_size != 0 && r.offset == s.d.filler_offset;
}

chain_record record_at(const std::uint8_t *bytes, std::uint32_t offset) {
    const std::uint8_t *p = bytes + offset;
    return chain_record{offset, load_u32(p), p[4], p[5], load_u16(p + 6)};
}

ox_mkn_diff_side side_of(const chain_record &r) {
    return {r.offset, r.size, r.key_id, r.payload_length() / get_data_size(r.data_format)};
}

ox_mkn_diff_entry record_entry(std::uint32_t kind, const chain_record &r,
                               std::uint32_t occurrence) {
    ox_mkn_diff_entry e{};
    e.kind = kind;
    e.format = r.data_format;
    e.name_id = r.name_id;
    e.occurrence = occurrence;
    return e;
}

// How an element of a format reads, and its value: the format table's
// value kind and decoding.
std::uint32_t value_kind(std::uint32_t format) { return format_of(format).value_kind; }

ox_mkn_value value_of(std::uint32_t format, const payload_reader &p, std::uint32_t i) {
    std::uint8_t raw[8] = {};
    p.element(i, raw);
    return decode_element(format, raw);
}

struct reporter {
    ox_mkn_diff_fn report;
    void *context;
    bool stopped = false;
    bool send(const ox_mkn_diff_entry &e) {
        if (!stopped && report(context, &e) != 0) stopped = true;
        return !stopped;
    }
};

struct keying {
    const std::uint8_t *key;  // null: no key
    std::uint8_t key_id;
    std::uint32_t word;
};

// The text of a character record in pieces of up to 256 bytes.
bool send_text(reporter &out, std::uint32_t kind, const payload_reader &p) {
    char piece[256];
    ox_mkn_diff_entry e{};
    e.kind = kind;
    e.text = piece;
    for (std::uint32_t at = 0; at < p.length();) {
        std::uint32_t n = 0;
        for (; n < sizeof piece && at < p.length(); ++n, ++at)
            piece[n] = static_cast<char>(p.byte(at));
        e.text_length = n;
        if (!out.send(e)) return false;
    }
    return true;
}

bool same_element(const payload_reader &a, const payload_reader &b, std::uint32_t i) {
    for (std::uint32_t k = 0; k < a.width(); ++k)
        if (a.byte(i * a.width() + k) != b.byte(i * b.width() + k)) return false;
    return true;
}

// Compares two character records' texts and reports them when they differ.
bool compare_text(reporter &out, ox_mkn_diff_entry &e, bool differs, const payload_reader &pa,
                  const payload_reader &pb) {
    e.compared = ox_mkn_compared_text;
    bool same = pa.length() == pb.length();
    for (std::uint32_t i = 0; same && i < pa.length(); ++i) same = pa.byte(i) == pb.byte(i);
    if (same && !differs) return true;
    e.text_differs = same ? 0 : 1;
    if (!out.send(e)) return false;
    return same ||
           (send_text(out, ox_mkn_diff_old_text, pa) && send_text(out, ox_mkn_diff_new_text, pb));
}

// Two payloads compared element by element, as the format reads them.
struct element_comparison {
    const payload_reader &a;
    const payload_reader &b;
    bool filler;  // the filler record: differences count only where a side is not 0
    std::uint32_t count_a = a.elements();
    std::uint32_t count_b = b.elements();

    std::uint32_t count() const { return count_a > count_b ? count_a : count_b; }

    // 0: element i is the same; 1: it differs and is reported; 2: it
    // differs, but only as zeros of the filler that are there on one side.
    int at(std::uint32_t i) const {
        if (i < count_a && i < count_b && same_element(a, b, i)) return 0;
        const bool zero_a = i >= count_a || a.byte(i) == 0;
        const bool zero_b = i >= count_b || b.byte(i) == 0;
        return filler && zero_a && zero_b ? 2 : 1;
    }

    bool same_tail() const {
        const std::uint32_t whole_a = count_a * a.width();
        const std::uint32_t whole_b = count_b * b.width();
        bool same = a.length() - whole_a == b.length() - whole_b;
        for (std::uint32_t i = 0; same && whole_a + i < a.length(); ++i)
            same = a.byte(whole_a + i) == b.byte(whole_b + i);
        return same;
    }
};

// The first e.differences elements that differ, as element entries.
bool send_elements(reporter &out, const element_comparison &c, std::uint32_t format,
                   std::uint32_t wanted) {
    ox_mkn_diff_entry x{};
    x.kind = ox_mkn_diff_element;
    x.value_kind = value_kind(format);
    std::uint32_t sent = 0;
    for (std::uint32_t i = 0; i < c.count() && sent < wanted; ++i) {
        if (c.at(i) != 1) continue;
        x.index = i;
        x.present = (i < c.count_a ? 1u : 0u) | (i < c.count_b ? 2u : 0u);
        x.before_value = i < c.count_a ? value_of(format, c.a, i) : ox_mkn_value{};
        x.after_value = i < c.count_b ? value_of(format, c.b, i) : ox_mkn_value{};
        if (!out.send(x)) return false;
        ++sent;
    }
    return true;
}

// Compares two partners of one format and name and reports them when they
// differ; false when the caller's function stopped.
bool compare(reporter &out, const side &old_side, const chain_record &a, const side &new_side,
             const chain_record &b, std::uint32_t occurrence, const keying &k, std::uint32_t cap) {
    ox_mkn_diff_entry e = record_entry(ox_mkn_diff_changed, a, occurrence);
    e.before = side_of(a);
    e.after = side_of(b);
    e.filler = is_filler(old_side, a) && is_filler(new_side, b) ? 1 : 0;
    bool differs = a.size != b.size || a.key_id != b.key_id;

    const auto readable = [&](const chain_record &r) {
        return r.key_id == 0 || (k.key != nullptr && r.key_id == k.key_id);
    };
    const bool plain = readable(a) && readable(b);
    const std::uint32_t width = plain ? 0 : 1;
    payload_reader pa(old_side.bytes, a, false, width);
    payload_reader pb(new_side.bytes, b, false, width);
    if (plain && a.key_id != 0) pa.descramble(k.word);
    if (plain && b.key_id != 0) pb.descramble(k.word);
    if (plain && a.data_format == ox_mkn_dfid_char) return compare_text(out, e, differs, pa, pb);

    e.compared = plain ? ox_mkn_compared_values : ox_mkn_compared_stored_bytes;
    // The filler's length follows the free room of section 1; its bytes
    // matter only where they are not the zeros a store keeps there.
    const element_comparison c{pa, pb, e.filler != 0};
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; i < c.count(); ++i) {
        const int verdict = c.at(i);
        differs = differs || verdict != 0;
        found += verdict == 1 ? 1 : 0;
    }
    if (!c.same_tail()) {
        e.tail_differs = 1;
        differs = true;
    }
    if (!differs) return true;
    e.differences = found < cap ? found : cap;
    e.more = found - e.differences;
    return out.send(e) &&
           send_elements(out, c, plain ? a.data_format : std::uint32_t{ox_mkn_dfid_u8},
                         e.differences);
}

// Sorted by pair, a pair's old records come first in chain order, then its
// new ones: the k-th old one's partner is the k-th new one.  What each
// record learns is its occurrence (high word) and its partner's position
// (old records) or whether it has a partner (new records); returns where
// (work holds 2 * n entries, the first n of them the records').
const entry *pair_up(entry *work, std::uint32_t n, std::uint32_t n_old) {
    const entry *sorted = describe::sort_by_pair(work, work + n, n);
    entry *learnt = sorted == work ? work + n : work;
    const auto position = [&](std::uint32_t i) { return static_cast<std::uint32_t>(sorted[i]); };
    for (std::uint32_t begin = 0; begin < n;) {
        std::uint32_t end = begin;
        while (end < n && pair_of(sorted[end]) == pair_of(sorted[begin])) ++end;
        std::uint32_t olds = begin;
        while (olds < end && position(olds) < n_old) ++olds;
        const std::uint32_t a = olds - begin;
        const std::uint32_t b = end - olds;
        for (std::uint32_t i = 0; i < a; ++i)
            learnt[position(begin + i)] =
                entry{i + 1} << 32 | (i < b ? position(olds + i) : no_partner);
        for (std::uint32_t i = 0; i < b; ++i)
            learnt[position(olds + i)] = entry{i + 1} << 32 | (i < a ? 1u : 0u);
        begin = end;
    }
    return learnt;
}

// Pairs the records and reports; work holds 2 * n entries and offsets n
// words, n the records of both chains.
bool report_records(reporter &out, const side &old_side, const side &new_side, const keying &k,
                    std::uint32_t cap, entry *work, std::uint32_t *offsets) {
    const std::uint32_t n_old = old_side.d.record_count;
    const std::uint32_t n = n_old + new_side.d.record_count;
    std::uint32_t at = 0;
    for (const side *s : {&old_side, &new_side}) {
        record_chain chain(s->bytes, OX_MKN_BLOB_HEADER_SIZE, s->d.size);
        chain_record r{};
        for (std::uint32_t i = 0; i < s->d.record_count && chain.next(r) == chain_step::record;
             ++i) {
            const std::uint32_t pair = std::uint32_t{r.data_format} << 16 | r.name_id;
            work[at] = entry{pair} << describe::pair_shift | at;
            offsets[at++] = r.offset;
        }
    }
    const entry *learnt = pair_up(work, n, n_old);
    for (std::uint32_t i = 0; i < n; ++i) {
        const bool old = i < n_old;
        const side &s = old ? old_side : new_side;
        const chain_record r = record_at(s.bytes, offsets[i]);
        const auto occurrence = static_cast<std::uint32_t>(learnt[i] >> 32);
        const auto low = static_cast<std::uint32_t>(learnt[i]);
        if (old && low != no_partner) {
            if (!compare(out, old_side, r, new_side, record_at(new_side.bytes, offsets[low]),
                         occurrence, k, cap))
                return false;
            continue;
        }
        if (!old && low != 0) continue;
        ox_mkn_diff_entry e =
            record_entry(old ? ox_mkn_diff_removed : ox_mkn_diff_added, r, occurrence);
        (old ? e.before : e.after) = side_of(r);
        e.filler = is_filler(old ? old_side : new_side, r) ? 1 : 0;
        if (!out.send(e)) return false;
    }
    return true;
}

}  // namespace

std::int32_t diff(const ox_mkn_buffer *before, const ox_mkn_buffer *after, const std::uint8_t *key,
                  std::uint32_t cap, ox_mkn_diff_fn report, void *context) {
    if (before == nullptr || after == nullptr || report == nullptr ||
        (before->data == nullptr && before->length != 0) ||
        (after->data == nullptr && after->length != 0))
        return ox_mkn_bad_argument;
    side old_side{};
    side new_side{};
    for (const auto &[blob, s] : {std::pair{before, &old_side}, std::pair{after, &new_side}})
        if (const std::int32_t code = described(blob, *s); code != ox_mkn_ok) return code;
    const std::size_t n = std::size_t{old_side.d.record_count} + new_side.d.record_count;
    constexpr std::size_t per_record = 2 * sizeof(entry) + sizeof(std::uint32_t);
    if (n > SIZE_MAX / per_record) return ox_mkn_no_memory;  // a 32-bit target: no such block
    void *memory = n == 0 ? nullptr : std::malloc(per_record * n);
    if (n != 0 && memory == nullptr) return ox_mkn_no_memory;

    reporter out{report, context};
    keying k{key, 0, 0};
    if (key != nullptr) {
        k.key_id = calculate_key_id(key);
        k.word = transform_key(key);
    }
    const std::uint32_t fields[] = {ox_mkn_diff_size, ox_mkn_diff_version1, ox_mkn_diff_version2,
                                    ox_mkn_diff_flags, ox_mkn_diff_checksum};
    const std::uint32_t words_old[] = {old_side.d.size, old_side.d.version1, old_side.d.version2,
                                       old_side.d.flags, old_side.d.checksum};
    const std::uint32_t words_new[] = {new_side.d.size, new_side.d.version1, new_side.d.version2,
                                       new_side.d.flags, new_side.d.checksum};
    bool going = true;
    for (std::size_t f = 0; f < 5 && going; ++f) {
        if (words_old[f] == words_new[f]) continue;
        ox_mkn_diff_entry e{};
        e.kind = ox_mkn_diff_header;
        e.field = fields[f];
        e.value_kind = ox_mkn_value_unsigned;
        e.before_value.u = words_old[f];
        e.after_value.u = words_new[f];
        going = out.send(e);
    }
    if (going && n != 0) {
        auto *work = static_cast<entry *>(memory);
        auto *offsets = reinterpret_cast<std::uint32_t *>(work + 2 * n);
        going = report_records(out, old_side, new_side, k, cap, work, offsets);
    }
    std::free(memory);
    return going ? ox_mkn_ok : ox_mkn_stopped;
}

}  // namespace ox_mkn
