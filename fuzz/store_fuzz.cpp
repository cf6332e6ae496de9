// The store functions driven by the input as a sequence of calls on a few
// contexts (init, add with random formats, names, sections, counts and keys,
// delete, reset, enable, prepare, merge, conversion of prepared and raw
// blobs, byte-order round trips on prepared blobs, calls on null contexts)
// and checked after every call against a small model of the two sections
// kept here: record lists per section laid out over a byte image of the data
// area, and what the free space must hold.  After every call each context's
// fields, header and whole data area must equal the model's (the free space
// checked on its own first: zeros, the filler header at section 1's end while
// the last prepare's filler is current, and in a converted context the bytes
// it was given above everything the store has used), and every prepared blob
// must be the model's blob, valid, walkable, with a filler payload of zeros,
// and give back each modelled record's payload (descrambled with the key it
// was added with).
//
// The model finds records by the plain rule, a search of its record list in
// order, while the store asks its index first.  So an index that finds
// another record, misses one or leads to where a record used to be shows as
// a result, a field or a data byte that differs from the model's after that
// very call.  The capacities (up to 1023 bytes) and record sizes (8 to 384
// bytes) take sections both below the load at which the index answers and
// past it, and back by deletions.  Sections of 1 MiB, with names taken whole
// from the input, reach the pairs that collide in a large table (the seeds
// hold such pairs, chosen by the index's own hashes).
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "oracles/blob.hpp"
#include "oracles/checksums.hpp"
#include "oracles/scramble.hpp"
#include "ox_mkn.h"
#include "support/check.hpp"
#include "support/context_checks.hpp"
#include "support/input.hpp"
#include "support/keys.hpp"
#include "support/reader_checks.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t host_magic = OX_MKN_MAGIC;
constexpr std::uint32_t version1 = 0x13091302u;
constexpr std::uint32_t version2 = 0x14012702u;
constexpr std::uint32_t section_bit = 0x10000u;

struct model_record {
    std::uint8_t format;
    std::uint8_t key_id;
    std::uint16_t name;
    bytes stored;                       // the payload as it lies in the store
    const std::uint8_t *key = nullptr;  // the key it was scrambled with, when known
    bytes values;                       // the caller's values, when key is known
    std::uint32_t size() const { return static_cast<std::uint32_t>(8 + stored.size()); }
};

struct model_context {
    ox_mkn_context *real = nullptr;
    std::uint32_t capacity[2] = {0, 0};
    std::uint8_t enabled = 1;
    std::vector<model_record> section[2];
    bytes data;    // the data area as the store must hold it
    bytes header;  // the 24 header bytes
    bool checksum_known = false;

    // What the free space holds.  The store clears every byte it vacates, so
    // a free byte is zero, except
    //  - the filler header prepare wrote at section 1's end, until that end
    //    moves (an append overwrites it, a removal clears it);
    //  - in a context made by conversion, the bytes it was given (given) at
    //    or above cleared_to: the store has never held a record there, nor
    //    cleared them as a filler header.  Records below cleared_to have all
    //    been either kept or cleared when removed.
    // A context from ox_mkn_init or after a reset was given zeros.
    bytes given;
    std::uint32_t cleared_to = 0;
    bool filler = false;

    std::uint32_t used(int s) const {
        std::uint32_t sum = 0;
        for (const model_record &r : section[s]) sum += r.size();
        return sum;
    }
    std::uint32_t section1_used() const { return used(0); }
    std::uint32_t section2_end() const { return capacity[0] + used(1); }
    std::uint32_t free_space(int s) const { return capacity[s] - used(s); }

    // The filler header prepare writes at section 1's end.
    bytes filler_header() const {
        bytes h(8, 0);
        plain::put_host32(h.data(), free_space(0));
        return h;
    }

    // What free byte p (a data offset) must hold.
    std::uint8_t free_byte(std::uint32_t p) const {
        const std::uint32_t end1 = section1_used();
        if (p >= capacity[0]) return 0;  // section 2 is never given bytes
        if (filler && p - end1 < 8) return filler_header()[p - end1];
        return p < cleared_to ? 0 : given[p];
    }

    // The free bytes [from, to) (section 1's or section 2's), as free_byte
    // gives them, written at out: by runs, so that sections of 1 MiB cost
    // little more than small ones.
    void free_bytes(std::uint32_t from, std::uint32_t to, std::uint8_t *out) const {
        if (from >= to) return;
        std::fill(out, out + (to - from), std::uint8_t{0});
        if (from >= capacity[0]) return;  // section 2 is never given bytes
        const std::uint32_t given_from = std::max(from, cleared_to);
        if (given_from < to)
            std::copy(given.begin() + given_from, given.begin() + to, out + (given_from - from));
        const std::uint32_t end1 = section1_used();
        if (filler) {
            const bytes h = filler_header();
            for (std::uint32_t p = std::max(from, end1); p < to && p - end1 < 8; ++p)
                out[p - from] = h[p - end1];
        }
    }

    // Writes both chains and the free space over the data image.
    void lay_out() {
        const std::uint32_t end1 = section1_used();
        free_bytes(end1, capacity[0], data.data() + end1);
        free_bytes(section2_end(), capacity[0] + capacity[1], data.data() + section2_end());
        std::uint32_t o = 0;
        for (int s = 0; s < 2; ++s) {
            o = s == 0 ? 0 : capacity[0];
            for (const model_record &r : section[s]) {
                plain::put_host32(&data[o], r.size());
                data[o + 4] = r.format;
                data[o + 5] = r.key_id;
                plain::put_host16(&data[o + 6], r.name);
                if (!r.stored.empty()) std::memcpy(&data[o + 8], r.stored.data(), r.stored.size());
                o += r.size();
            }
        }
    }
    std::uint32_t header_word(int i) const { return plain::host32(&header[4 * i]); }
    void set_header_word(int i, std::uint32_t v) { plain::put_host32(&header[4 * i], v); }
};

model_context contexts[3];

// A record of section s removed: its bytes and the gap are gone, the bytes
// the section's end leaves behind are cleared.  When section 1's end moves
// down, the 8 bytes at its old end are cleared too if they hold exactly the
// filler header prepare would have written there: the current filler, or
// (in a converted context) given bytes that happen to read so.
void model_remove(model_context &m, int s, std::size_t i) {
    const std::uint32_t old_end = s == 0 ? m.section1_used() : m.section2_end();
    if (s == 0 && m.capacity[0] - old_end >= 8) {
        const bytes header = m.filler_header();
        if (std::equal(header.begin(), header.end(), m.data.begin() + old_end))
            m.cleared_to = std::max(m.cleared_to, old_end + 8);
    }
    if (s == 0) m.filler = false;
    m.section[s].erase(m.section[s].begin() + static_cast<std::ptrdiff_t>(i));
    m.lay_out();
}

// A record appended to section s; in section 1 it covers the filler header.
void model_append(model_context &m, int s, model_record record) {
    m.section[s].push_back(std::move(record));
    if (s == 0) {
        m.filler = false;
        m.cleared_to = std::max(m.cleared_to, m.section1_used());
    }
    m.lay_out();
}

// ---------------------------------------------------------------------------
// The model's rules.
// ---------------------------------------------------------------------------

// The insertion rule: same format and name (compared as 32-bit arguments)
// and same size is rewritten in place; another size is removed, then the
// record is appended if it fits and leaves section 1 bridgeable.
std::int32_t model_insert(model_context &m, int s, std::uint32_t format, std::uint32_t name,
                          model_record record) {
    std::vector<model_record> &list = m.section[s];
    const std::uint64_t size = 8 + std::uint64_t{record.stored.size()};
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].format != format || list[i].name != name) continue;
        if (list[i].size() == size) {
            list[i] = std::move(record);
            m.lay_out();
            return ox_mkn_ok;
        }
        model_remove(m, s, i);
        break;
    }
    if (size > m.free_space(s)) return ox_mkn_no_room;
    const std::uint32_t free1 = m.free_space(0);
    if (s == 1 && free1 >= 1 && free1 <= 7) return ox_mkn_no_room;
    if (s == 0 && !m.section[1].empty()) {
        const std::uint64_t left = free1 - size;
        if (left >= 1 && left <= 7) return ox_mkn_no_room;
    }
    model_append(m, s, std::move(record));
    return ox_mkn_ok;
}

// The records of the blob that prepare(section) must give, in blob order.
std::vector<model_record> blob_records(const model_context &m, std::uint32_t selector) {
    std::vector<model_record> out = m.section[0];
    if (selector == ox_mkn_section_2 && !m.section[1].empty()) {
        const std::uint32_t free1 = m.free_space(0);
        if (free1 >= 8) {
            model_record filler{0, 0, 0, {}, nullptr, {}};
            const std::uint32_t at = m.section1_used();
            filler.stored.assign(m.data.begin() + at + 8, m.data.begin() + m.capacity[0]);
            out.push_back(filler);
        }
        out.insert(out.end(), m.section[1].begin(), m.section[1].end());
    }
    return out;
}

// A model of the context ox_mknt_to_mkn makes from these bytes.
void model_from_blob(model_context &m, const bytes &blob) {
    const auto n = static_cast<std::uint32_t>(blob.size());
    m.capacity[0] = n - 24;
    m.capacity[1] = 0;
    m.enabled = 1;
    m.header.assign(blob.begin(), blob.begin() + 24);
    m.data.assign(blob.begin() + 24, blob.end());
    m.given = m.data;
    m.filler = false;
    m.checksum_known = true;
    m.section[0].clear();
    m.section[1].clear();
    for (const plain::record &r : plain::walk(blob.data(), n).records) {
        const std::uint8_t *payload = blob.data() + r.offset + 8;
        m.section[0].push_back(model_record{
            r.format, r.key_id, r.name, bytes(payload, payload + r.payload_length()), nullptr, {}});
    }
    m.cleared_to = m.section1_used();  // the records' bytes: cleared once vacated
    m.lay_out();
}

// ---------------------------------------------------------------------------
// Checks.
// ---------------------------------------------------------------------------

void check_context(int slot) {
    const model_context &m = contexts[slot];
    const ox_mkn_context *c = m.real;
    if (c == nullptr) return;
    FUZZ_CHECK(
        c->section1_used == m.section1_used() && c->section2_end == m.section2_end() &&
            c->section1_count == m.section[0].size() && c->section2_count == m.section[1].size() &&
            c->section1_capacity == m.capacity[0] && c->section2_capacity == m.capacity[1] &&
            c->enabled == m.enabled,
        "context %d: fields %" PRIu32 "/%" PRIu32 "/%" PRIu32 "/%" PRIu32 "/%" PRIu32 "/%" PRIu32
        "/%u, model %" PRIu32 "/%" PRIu32 "/%zu/%zu/%" PRIu32 "/%" PRIu32 "/%u",
        slot, c->section1_used, c->section2_end, c->section1_count, c->section2_count,
        c->section1_capacity, c->section2_capacity, c->enabled, m.section1_used(), m.section2_end(),
        m.section[0].size(), m.section[1].size(), m.capacity[0], m.capacity[1], m.enabled);
    FUZZ_CHECK(std::memcmp(&c->header, m.header.data(), m.checksum_known ? 24 : 20) == 0,
               "context %d: header differs from the model's", slot);
    // The free space on its own: nothing the store vacated, no stale filler.
    const std::uint8_t *data = fuzz::data_of(c);
    const auto check_free = [&](std::uint32_t from, std::uint32_t to) {
        // By chunks, compared at once; a chunk that differs is searched for
        // the byte and its kind.
        std::uint8_t expected[4096];
        bool same = true;
        for (std::uint32_t at = from; at < to && same; at += sizeof expected) {
            const std::uint32_t n = std::min<std::uint32_t>(sizeof expected, to - at);
            m.free_bytes(at, at + n, expected);
            same = std::memcmp(data + at, expected, n) == 0;
        }
        if (same) return;
        for (std::uint32_t p = from; p < to; ++p) {
            const bool in_filler = m.filler && p < m.capacity[0] && p - m.section1_used() < 8;
            const bool given = !in_filler && p < m.capacity[0] && p >= m.cleared_to;
            FUZZ_CHECK(data[p] == m.free_byte(p),
                       "context %d: free byte at data offset %" PRIu32 " is %02x, not %02x (%s)",
                       slot, p, data[p], m.free_byte(p),
                       in_filler ? "filler header"
                       : given   ? "given"
                                 : "cleared");
        }
    };
    check_free(m.section1_used(), m.capacity[0]);
    check_free(m.section2_end(), m.capacity[0] + m.capacity[1]);
    const std::size_t length = std::size_t{m.capacity[0]} + m.capacity[1];
    FUZZ_CHECK(length == 0 || std::memcmp(fuzz::data_of(c), m.data.data(), length) == 0,
               "context %d: data area differs from the model's", slot);
    fuzz::check_invariants(c);
}

// A view that ox_mkn_prepare returned, against the model after that call.
void check_view(const model_context &m, const ox_mkn_buffer &view, std::uint32_t selector) {
    const std::vector<model_record> records = blob_records(m, selector);
    std::uint32_t length = 24;
    for (const model_record &r : records) length += r.size();
    bytes expected = m.header;
    expected.insert(expected.end(), m.data.begin(), m.data.begin() + (length - 24));
    FUZZ_CHECK(view.data == &m.real->header && view.length == length &&
                   std::memcmp(view.data, expected.data(), length) == 0,
               "prepare(%08" PRIx32 "): view of %" PRIu32
               " bytes differs from the model's %" PRIu32,
               selector, view.length, length);
    FUZZ_CHECK(ox_mkn_is_valid(&view, 0) == plain::is_valid(&view, 0), "validity differs");
    if (m.header_word(0) == host_magic)
        FUZZ_CHECK(ox_mkn_is_valid(&view, host_magic) == 1, "a prepared blob is not valid");
    if (selector == ox_mkn_section_2 && !m.section[1].empty() && m.free_space(0) >= 8) {
        // The filler carries no byte the store vacated, nor given bytes: a
        // context that can hold section 2 was made by ox_mkn_init.
        const auto *filler = static_cast<const std::uint8_t *>(view.data) + 24 + m.section1_used();
        FUZZ_CHECK(std::all_of(filler + 8, filler + m.free_space(0),
                               [](std::uint8_t b) { return b == 0; }),
                   "prepare(%08" PRIx32 "): the filler's payload is not zeros", selector);
    }
    if (!plain::printable_magic(expected.data())) return;

    // Walkable: the listed headers are the model's records.
    std::int32_t count = 0;
    FUZZ_CHECK(ox_mkn_get_record_headers(&view, &count, nullptr) == ox_mkn_ok &&
                   static_cast<std::size_t>(count) == records.size(),
               "prepared blob counts %d records, model %zu", count, records.size());
    if (!records.empty()) {
        std::vector<ox_mkn_record_header> listed(records.size());
        FUZZ_CHECK(ox_mkn_get_record_headers(&view, &count, listed.data()) == ox_mkn_ok,
                   "prepared blob does not list its headers");
        for (std::size_t i = 0; i < records.size(); ++i) {
            const model_record &r = records[i];
            FUZZ_CHECK(listed[i].size == r.size() && listed[i].data_format == r.format &&
                           listed[i].key_id == r.key_id && listed[i].name_id == r.name,
                       "listed header %zu differs from the model's", i);
        }
    }
    // Each record's payload, from the first record that answers its query.
    std::size_t checked = 0;
    for (const model_record &r : records) {
        if (++checked > 24) break;
        const auto wanted = static_cast<std::uint32_t>(r.stored.size());
        const model_record *answer = nullptr;
        for (const model_record &a : records) {
            if (a.format == r.format && a.name == r.name && a.stored.size() >= wanted) {
                answer = &a;
                break;
            }
        }
        ox_mkn_record_header query{wanted, r.format, 0, r.name};
        bytes out(wanted + 1, 0xCD);
        if (wanted == 0) {
            FUZZ_CHECK(ox_mkn_get_record(&view, nullptr, &query, nullptr) == ox_mkn_ok &&
                           query.size == answer->stored.size(),
                       "length query for format %u name %u failed", r.format, r.name);
            continue;
        }
        FUZZ_CHECK(ox_mkn_get_record(&view, nullptr, &query, out.data()) == ox_mkn_ok &&
                       std::memcmp(out.data(), answer->stored.data(), wanted) == 0 &&
                       out[wanted] == 0xCD,
                   "record format %u name %u: stored payload not returned", r.format, r.name);
        if (r.key != nullptr && answer == &r) {
            FUZZ_CHECK(ox_mkn_get_record(&view, r.key, &query, out.data()) == ox_mkn_ok &&
                           std::memcmp(out.data(), r.values.data(), wanted) == 0,
                       "record format %u name %u: not descrambled with its key", r.format, r.name);
        }
    }
}

// ---------------------------------------------------------------------------
// The calls.
// ---------------------------------------------------------------------------

std::uint32_t pick_format(fuzz::input &in) {
    const std::uint8_t f = in.u8();
    if (f < 24) return f;
    switch (f % 8) {
    case 0:
        return 255;
    case 1:
        return 256;
    case 2:
        return 300;
    case 3:
        return 0xFFFFFFFFu;
    case 4:
        return 0x10F;  // stored as format 15 (8-byte elements), sized by 1-byte elements
    case 7:
        return in.u8();  // any stored format
    default:
        return f % 20;
    }
}

// A name argument: a name id from a small set (so that records collide) or,
// now and then, any name id the input gives, the section bit, and now and
// then high bits that never match.
std::uint32_t pick_name(fuzz::input &in) {
    static constexpr std::uint16_t ids[8] = {0, 1, 2, 3, 7, 0x100, 0x8000, 0xFFFF};
    const std::uint8_t v = in.u8();
    std::uint32_t name = (v & 0x70) == 0x60 ? in.u16() : ids[v & 7];
    if (v & 8) name |= section_bit;
    if ((v & 0x70) == 0x70) name |= (v & 0x80) ? 0x80000000u : 0x20000u;
    return name;
}

std::uint32_t pick_capacity(fuzz::input &in) {
    const std::uint8_t v = in.u8();
    if (v < 128) return v;               // 0..127
    if (v < 224) return (v - 128u) * 8;  // multiples of 8 up to 760
    if (v == 255) return 1u << 20;       // 65536 slots, 11 tag bits
    return (v - 224u) * 33;              // up to 990
}

void call_init(fuzz::input &in, int slot) {
    model_context &m = contexts[slot];
    ox_mkn_uninit(m.real);
    m = model_context{};
    const std::uint32_t flags = in.u32();
    const std::uint8_t kind = in.u8();
    if (kind >= 248) {
        // Capacities whose blob could not have a 32-bit size are refused.
        static constexpr std::uint32_t refused[4][2] = {
            {0xFFFFFFFFu, 0}, {0xFFFFFFE8u, 0}, {0x7FFFFFF4u, 0x7FFFFFF4u}, {1, 0xFFFFFFE7u}};
        const auto &caps = refused[kind % 4];
        ox_mkn_context *c = ox_mkn_init(flags, caps[0], caps[1]);
        FUZZ_CHECK(c == nullptr, "capacities %08" PRIx32 " + %08" PRIx32 " were accepted", caps[0],
                   caps[1]);
        return;
    }
    m.capacity[0] = pick_capacity(in);
    m.capacity[1] = pick_capacity(in);
    m.real = ox_mkn_init(flags, m.capacity[0], m.capacity[1]);
    FUZZ_CHECK(m.real != nullptr, "ox_mkn_init failed");
    m.header.assign(24, 0);
    m.set_header_word(0, host_magic);
    m.set_header_word(1, 24);
    m.set_header_word(2, version1);
    m.set_header_word(3, version2);
    m.set_header_word(4, flags);
    m.data.assign(std::size_t{m.capacity[0]} + m.capacity[1], 0);
    m.given.assign(m.data.size(), 0);
}

void call_add(fuzz::input &in, int slot) {
    model_context &m = contexts[slot];
    const std::uint32_t format = pick_format(in);
    const std::uint32_t name = pick_name(in);
    const std::uint32_t count = in.u8() % 48;
    const std::uint8_t options = in.u8();
    const std::uint8_t *key = fuzz::key_for(options);
    const bool null_data = (options & 0x1C) == 0x1C;
    const bytes values = in.bytes(std::size_t{count} * plain::element_size(format));
    // A heap copy of exactly the payload's bytes, so that any read past them
    // is caught.
    const std::vector<std::uint8_t> argument(values);
    const void *data = null_data ? nullptr : argument.empty() ? &options : argument.data();

    const std::int32_t got = ox_mkn_add_record(m.real, format, name, data, count, key);
    FUZZ_CHECK(argument == values, "ox_mkn_add_record changed the caller's values");
    std::int32_t want;
    if (m.real == nullptr) {
        want = ox_mkn_bad_argument;
    } else if (m.enabled == 0) {
        want = ox_mkn_ok;
    } else if (null_data) {
        want = ox_mkn_bad_argument;
    } else {
        model_record record{static_cast<std::uint8_t>(format),
                            plain::values_of(key).id,
                            static_cast<std::uint16_t>(name),
                            values,
                            nullptr,
                            {}};
        if (record.key_id != 0) {
            plain::transform(plain::values_of(key).word, record.stored.data(),
                             static_cast<std::uint32_t>(record.stored.size()));
            record.key = key;
            record.values = values;
        }
        want = model_insert(m, (name & section_bit) ? 1 : 0, format, name & ~section_bit,
                            std::move(record));
    }
    FUZZ_CHECK(got == want,
               "add(format %" PRIu32 ", name %08" PRIx32 ", count %" PRIu32
               ", key %d%s): %d, model %d",
               format, name, count, key != nullptr, null_data ? ", null data" : "", got, want);
}

void call_delete(fuzz::input &in, int slot) {
    model_context &m = contexts[slot];
    const std::uint32_t format = pick_format(in);
    const std::uint32_t name = pick_name(in);
    const std::int32_t got = ox_mkn_delete_record(m.real, format, name);
    std::int32_t want = ox_mkn_bad_argument;
    if (m.real != nullptr) {
        const int s = (name & section_bit) ? 1 : 0;
        const std::vector<model_record> &list = m.section[s];
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].format == format && list[i].name == (name & ~section_bit)) {
                model_remove(m, s, i);
                want = ox_mkn_ok;
                break;
            }
        }
    }
    FUZZ_CHECK(got == want, "delete(format %" PRIu32 ", name %08" PRIx32 "): %d, model %d", format,
               name, got, want);
}

void call_reset(int slot) {
    model_context &m = contexts[slot];
    const std::int32_t got = ox_mkn_reset(m.real);
    FUZZ_CHECK(got == (m.real ? ox_mkn_ok : ox_mkn_bad_argument), "reset: %d", got);
    if (m.real == nullptr) return;
    m.section[0].clear();
    m.section[1].clear();
    std::fill(m.data.begin(), m.data.end(), 0);
    std::fill(m.given.begin(), m.given.end(), 0);
    m.cleared_to = 0;
    m.filler = false;
    m.set_header_word(1, 24);
}

void call_enable(fuzz::input &in, int slot) {
    model_context &m = contexts[slot];
    const std::uint8_t value = in.u8() % 4 == 0 ? 0 : in.u8() | 1;
    const std::int32_t got = ox_mkn_enable(m.real, value);
    FUZZ_CHECK(got == (m.real ? ox_mkn_ok : ox_mkn_bad_argument), "enable: %d", got);
    if (m.real != nullptr) m.enabled = value;
}

std::uint32_t pick_selector(fuzz::input &in) {
    static constexpr std::uint32_t selectors[8] = {
        ox_mkn_section_2, ox_mkn_section_2, ox_mkn_section_2, ox_mkn_section_1, 0x10001u, 1u,
        0x20000u,         0xFFFFFFFFu};
    return selectors[in.u8() % 8];
}

// Prepares the context's blob in the model: the filler header when both
// sections are included, then size and checksum.
ox_mkn_buffer prepare(int slot, std::uint32_t selector) {
    model_context &m = contexts[slot];
    const ox_mkn_buffer view = ox_mkn_prepare(m.real, selector);
    if (m.real == nullptr) {
        FUZZ_CHECK(view.data == nullptr && view.length == 0, "prepare(null) gave a view");
        return view;
    }
    std::uint32_t length = m.section1_used();
    if (selector == ox_mkn_section_2 && !m.section[1].empty()) {
        if (m.free_space(0) >= 8) {
            m.filler = true;
            m.lay_out();
        }
        length = m.section2_end();
    }
    m.set_header_word(5, plain::byte_sum(m.data.data(), length));
    m.set_header_word(1, length + 24);
    m.checksum_known = true;
    check_view(m, view, selector);
    return view;
}

void call_prepare(fuzz::input &in, int slot) {
    const std::uint32_t selector = pick_selector(in);
    const ox_mkn_buffer view = prepare(slot, selector);
    if (view.data != nullptr && (in.u8() & 3) == 0) {
        // The plain readers agree on the prepared blob as on any other.
        fuzz::check_record_headers(view);
        fuzz::check_record_lookup(view, fuzz::key_for(in.u8()), 2, 1, 4);
    }
}

void call_merge(fuzz::input &in, int slot) {
    const int source_slot = in.u8() % 3;
    model_context &d = contexts[slot];
    const model_context &s = contexts[source_slot];
    const std::int32_t got = ox_mkn_merge(d.real, s.real);
    std::int32_t want = ox_mkn_ok;
    if (d.real == nullptr || s.real == nullptr || slot == source_slot) {
        want = ox_mkn_bad_argument;
    } else if (d.enabled != 0) {
        for (int sec = 0; sec < 2; ++sec) {
            for (const model_record &r : s.section[sec]) {
                const std::uint32_t element = plain::element_size(r.format);
                const std::size_t keep = r.stored.size() / element * element;
                model_record copy{r.format, 0,
                                  r.name,   bytes(r.stored.begin(), r.stored.begin() + keep),
                                  nullptr,  {}};
                model_insert(d, sec, r.format, r.name, std::move(copy));  // no room: skipped
            }
        }
    }
    FUZZ_CHECK(got == want, "merge(%d <- %d): %d, model %d", slot, source_slot, got, want);
}

void convert_into(int slot, const bytes &blob) {
    model_context &m = contexts[slot];
    ox_mkn_uninit(m.real);
    m = model_context{};
    const ox_mkn_buffer descriptor{const_cast<std::uint8_t *>(blob.data()),
                                   static_cast<std::uint32_t>(blob.size())};
    m.real = ox_mknt_to_mkn(&descriptor);
    FUZZ_CHECK(m.real != nullptr, "a blob of %zu bytes was not converted", blob.size());
    model_from_blob(m, blob);
}

// A prepared blob, exactly, cut short or with bytes after it, into a new context.
void call_convert_prepared(fuzz::input &in, int slot) {
    const int source_slot = in.u8() % 3;
    if (contexts[source_slot].real == nullptr) return;
    const ox_mkn_buffer view = prepare(source_slot, pick_selector(in));
    const auto *p = static_cast<const std::uint8_t *>(view.data);
    bytes blob(p, p + view.length);
    const std::uint8_t change = in.u8();
    if (change >= 192) {
        const bytes more = in.bytes(change % 32);
        blob.insert(blob.end(), more.begin(), more.end());
    } else if (change >= 128) {
        blob.resize(blob.size() - std::min<std::size_t>(blob.size() - 24, change % 32));
    }
    convert_into(slot, blob);
}

// Any header and record bytes from the input into a new context.
void call_convert_raw(fuzz::input &in, int slot) {
    const std::uint8_t length = in.u8();
    bytes blob = in.bytes(24 + length);
    if ((length & 3) != 0) plain::put_host32(blob.data(), host_magic);
    convert_into(slot, blob);
}

// Two byte-order conversions of a prepared blob give back the context.
void call_byte_order(fuzz::input &in, int slot) {
    model_context &m = contexts[slot];
    if (m.real == nullptr || m.header_word(0) != host_magic) return;
    const ox_mkn_buffer view = prepare(slot, pick_selector(in));
    const std::int32_t first = ox_mkn_change_endianness(&view);
    FUZZ_CHECK(first == ox_mkn_ok, "a prepared blob did not convert: %d", first);
    FUZZ_CHECK(plain::swapped32(static_cast<const std::uint8_t *>(view.data)) == host_magic,
               "a converted blob's magic is not in the opposite byte order");
    const std::int32_t second = ox_mkn_change_endianness(&view);
    FUZZ_CHECK(second == ox_mkn_ok, "a converted blob did not convert back: %d", second);
}

void call_null_context() {
    const std::uint8_t values[4] = {1, 2, 3, 4};
    FUZZ_CHECK(ox_mkn_add_record(nullptr, 2, 1, values, 4, nullptr) == ox_mkn_bad_argument &&
                   ox_mkn_delete_record(nullptr, 2, 1) == ox_mkn_bad_argument &&
                   ox_mkn_reset(nullptr) == ox_mkn_bad_argument &&
                   ox_mkn_enable(nullptr, 1) == ox_mkn_bad_argument,
               "a null context was accepted");
    const ox_mkn_buffer view = ox_mkn_prepare(nullptr, ox_mkn_section_2);
    FUZZ_CHECK(view.data == nullptr && view.length == 0, "prepare(null) gave a view");
    ox_mkn_uninit(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::input in(data, size);
    for (int step = 0; step < 256 && !in.empty(); ++step) {
        const std::uint8_t op = in.u8();
        const int slot = (op >> 4) % 3;
        switch (op % 16) {
        case 0:
            call_init(in, slot);
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            call_add(in, slot);
            break;
        case 6:
        case 7:
            call_delete(in, slot);
            break;
        case 8:
            call_reset(slot);
            break;
        case 9:
            call_enable(in, slot);
            break;
        case 10:
        case 11:
            call_prepare(in, slot);
            break;
        case 12:
            call_merge(in, slot);
            break;
        case 13:
            call_convert_prepared(in, slot);
            break;
        case 14:
            call_convert_raw(in, slot);
            break;
        default:
            if ((op >> 6) == 3)
                call_null_context();
            else
                call_byte_order(in, slot);
            break;
        }
        for (int s = 0; s < 3; ++s) check_context(s);
    }
    for (model_context &m : contexts) {
        ox_mkn_uninit(m.real);
        m = model_context{};
    }
    return 0;
}
