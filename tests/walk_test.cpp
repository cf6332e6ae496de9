// The record walk: ox_mkn_walk_begin, ox_mkn_walk_next, ox_mkn_walk_many and
// ox_mkn_read_payload, held to the readers (ox_mkn_get_record_headers, ox_mkn_get_record) and to
// the kinds and places of the breaks it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/context_ptr.hpp"
#include "support/malformed_blobs.hpp"
#include "support/stdout_capture.hpp"

using testing_support::blob_builder;
using testing_support::view;

namespace {

using bytes = std::vector<std::uint8_t>;

const std::uint8_t walk_key[16] = {9, 8, 7,    6,    5,    4,    3,    2,
                                   1, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// A plain loop: GCC 12 at -O3 warns falsely about std::iota into a vector
// of bytes when n is a constant (stringop-overflow).
bytes counting(std::uint32_t n, std::uint8_t seed) {
    bytes v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i);
    return v;
}

bool same_walk(const ox_mkn_walk &a, const ox_mkn_walk &b) {
    return a.data == b.data && a.offset == b.offset && a.end == b.end && a.stop == b.stop;
}

// A whole walk: the headers and payload offsets it gave, the code that ended
// it and the walk's final state.
struct walked {
    std::int32_t begin;
    std::vector<ox_mkn_record_header> headers;
    std::vector<std::uint32_t> payload_offsets;
    std::int32_t last;
    ox_mkn_walk walk;
};

walked walk_all(const ox_mkn_buffer &blob) {
    walked out{};
    out.begin = ox_mkn_walk_begin(&out.walk, &blob);
    out.last = out.begin;
    if (out.begin != ox_mkn_ok) return out;
    const auto *base = static_cast<const std::uint8_t *>(blob.data);
    for (;;) {
        ox_mkn_record_header h{};
        const void *p = nullptr;
        out.last = ox_mkn_walk_next(&out.walk, &h, &p);
        if (out.last != ox_mkn_ok) break;
        out.headers.push_back(h);
        out.payload_offsets.push_back(
            static_cast<std::uint32_t>(static_cast<const std::uint8_t *>(p) - base));
    }
    return out;
}

// A stopped walk gives the same code again and changes nothing, header and
// payload pointer included.
void expect_stays_stopped(ox_mkn_walk walk, std::int32_t code) {
    const ox_mkn_walk before = walk;
    for (int i = 0; i < 2; ++i) {
        ox_mkn_record_header h{0xAAAAAAAAu, 0xAA, 0xAA, 0xAAAA};
        const void *p = &walk;
        EXPECT_EQ(ox_mkn_walk_next(&walk, &h, &p), code);
        EXPECT_TRUE(same_walk(walk, before));
        EXPECT_EQ(h.size, 0xAAAAAAAAu);
        EXPECT_EQ(p, &walk);
    }
}

// A whole walk in batches of at most capacity records: every record the
// batches handed out (with its header's offset), the code of each call, and
// the walk's final state.  Checks on the way what holds for every call: a
// call that hands out records returns ox_mkn_ok, the entries past *count
// stay untouched, and a call that hands out none ends the walk.
struct batched {
    std::vector<ox_mkn_record_ref> refs;
    std::vector<std::int32_t> codes;
    ox_mkn_walk walk;
};

batched walk_in_batches(ox_mkn_walk walk, std::uint32_t capacity) {
    batched out{};
    std::vector<ox_mkn_record_ref> batch(capacity + 1);
    for (;;) {
        const ox_mkn_record_ref unwritten{{0xA5A5A5A5u, 0xA5, 0xA5, 0xA5A5}, 0xA5A5A5A5u, 0};
        std::fill(batch.begin(), batch.end(), unwritten);
        std::uint32_t count = 0xFFFFu;
        const std::int32_t code = ox_mkn_walk_many(&walk, batch.data(), capacity, &count);
        out.codes.push_back(code);
        EXPECT_LE(count, capacity);
        if (count > capacity) break;
        for (std::uint32_t i = count; i <= capacity; ++i)
            EXPECT_EQ(std::memcmp(&batch[i], &unwritten, sizeof unwritten), 0) << "entry " << i;
        if (count == 0) {
            EXPECT_NE(code, ox_mkn_ok);
            break;
        }
        EXPECT_EQ(code, ox_mkn_ok);
        out.refs.insert(out.refs.end(), batch.begin(), batch.begin() + count);
    }
    out.walk = walk;
    return out;
}

// The batches hand out exactly what ox_mkn_walk_next gives, one by one, and
// leave the walk where it leaves it.
void expect_batches_walk_as_next(const ox_mkn_buffer &blob, const char *what) {
    const walked one_by_one = walk_all(blob);
    ox_mkn_walk begun{};
    ox_mkn_walk_begin(&begun, &blob);
    for (std::uint32_t capacity : {1u, 2u, 3u, 64u}) {
        SCOPED_TRACE(std::string(what) + ", capacity " + std::to_string(capacity));
        const batched b = walk_in_batches(begun, capacity);
        ASSERT_EQ(b.refs.size(), one_by_one.headers.size());
        for (std::size_t i = 0; i < b.refs.size(); ++i) {
            EXPECT_EQ(std::memcmp(&b.refs[i].header, &one_by_one.headers[i], 8), 0) << i;
            EXPECT_EQ(b.refs[i].payload_offset, one_by_one.payload_offsets[i]) << i;
            EXPECT_EQ(b.refs[i].payload_length, one_by_one.headers[i].size - 8) << i;
        }
        EXPECT_EQ(b.codes.back(), one_by_one.last);
        EXPECT_TRUE(same_walk(b.walk, one_by_one.walk));
        // The walk stays stopped for both forms, and the batch changes nothing.
        expect_stays_stopped(b.walk, one_by_one.last);
        ox_mkn_walk stopped = b.walk;
        ox_mkn_record_ref ref{};
        std::uint32_t count = 7;
        EXPECT_EQ(ox_mkn_walk_many(&stopped, &ref, 1, &count), one_by_one.last);
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(same_walk(stopped, b.walk));
    }
}

}  // namespace

// The shared table of broken blobs: the walk yields the records the count
// mode counts and ends with the code it gives, and then stays there.
TEST(Walk, EndsWithTheReadersCodeOnEveryMalformedBlob) {
    for (auto &c : testing_support::malformed_blobs()) {
        SCOPED_TRACE(c.what);
        const ox_mkn_buffer blob{c.bytes.data(), c.length};
        const walked w = walk_all(blob);
        const std::int32_t want = c.get_headers == ox_mkn_ok ? ox_mkn_end : c.get_headers;
        EXPECT_EQ(w.last, want);
        EXPECT_EQ(static_cast<std::int32_t>(w.headers.size()),
                  c.headers_counted < 0 ? 0 : c.headers_counted);
        if (w.begin != ox_mkn_ok) {
            EXPECT_EQ(w.walk.stop, std::uint32_t{ox_mkn_walk_rejected});
        }
        expect_stays_stopped(w.walk, want);
    }
}

TEST(Walk, StopKindsAndOffsets) {
    const bytes two = {1, 2};
    struct stop_case {
        const char *what;
        bytes blob;
        std::uint32_t length;  // 0: the whole vector
        std::uint32_t stop;
        std::uint32_t offset;
        std::size_t records;
    };
    const std::vector<stop_case> cases = {
        {"no records", blob_builder().build(), 0, ox_mkn_walk_end, 24, 0},
        {"total size 1 to 23: no records", blob_builder().record(2, 1, two).build_with_size(10), 0,
         ox_mkn_walk_end, 24, 0},
        {"records tile the blob", blob_builder().record(2, 1, two).record(3, 2, {}).build(), 0,
         ox_mkn_walk_end, 42, 2},
        {"bytes past the total size are no records",
         blob_builder().record(2, 1, two).record(2, 2, two).build_with_size(34), 0, ox_mkn_walk_end,
         34, 1},
        {"short tail", blob_builder().record(2, 1, two).bytes({1, 2, 3}).build(), 0,
         ox_mkn_walk_short_tail, 34, 1},
        {"7-byte tail", blob_builder().record(2, 1, two).bytes({8, 0, 0, 0, 2, 0, 1}).build(), 0,
         ox_mkn_walk_short_tail, 34, 1},
        {"zero size", blob_builder().record(2, 1, two).raw_record(0, 2, 2, two).build(), 0,
         ox_mkn_walk_zero_size, 34, 1},
        {"size 1", blob_builder().record(2, 1, two).raw_record(1, 2, 2, two).build(), 0,
         ox_mkn_walk_undersized, 34, 1},
        {"size 7", blob_builder().raw_record(7, 2, 2, two).build(), 0, ox_mkn_walk_undersized, 24,
         0},
        {"one byte past the end",
         blob_builder().record(2, 1, two).raw_record(11, 2, 2, two).build(), 0, ox_mkn_walk_overrun,
         34, 1},
        {"size 2^32 - 1", blob_builder().raw_record(0xFFFFFFFFu, 2, 2, two).build(), 0,
         ox_mkn_walk_overrun, 24, 0},
        {"bounded by the total size, not the buffer",
         blob_builder().record(2, 1, two).record(2, 2, two).build_with_size(43), 0,
         ox_mkn_walk_overrun, 34, 1},
        {"unprintable magic", blob_builder().magic("MK\x80T").record(2, 1, two).build(), 0,
         ox_mkn_walk_rejected, 0, 0},
        {"total size 0", blob_builder().record(2, 1, two).build_with_size(0), 0,
         ox_mkn_walk_rejected, 0, 0},
        {"total size past the descriptor", blob_builder().record(2, 1, two).build(), 33,
         ox_mkn_walk_rejected, 0, 0},
        {"descriptor under 24 bytes", blob_builder().build(), 23, ox_mkn_walk_rejected, 0, 0},
    };
    for (const stop_case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes b = c.blob;
        const ox_mkn_buffer blob{b.data(),
                                 c.length != 0 ? c.length : static_cast<std::uint32_t>(b.size())};
        const walked w = walk_all(blob);
        EXPECT_EQ(w.walk.stop, c.stop);
        EXPECT_EQ(w.walk.offset, c.offset);
        EXPECT_EQ(w.headers.size(), c.records);
        if (c.stop == ox_mkn_walk_rejected) {
            EXPECT_EQ(w.begin, ox_mkn_bad_data);
            EXPECT_EQ(w.walk.data, nullptr);
            EXPECT_EQ(w.walk.end, 0u);
        } else {
            EXPECT_EQ(w.begin, ox_mkn_ok);
            EXPECT_EQ(w.walk.data, b.data());
            EXPECT_EQ(w.walk.end, testing_support::u32_at(b, 4));
            EXPECT_EQ(w.last, c.stop == ox_mkn_walk_end ? ox_mkn_end : ox_mkn_bad_data);
        }
    }
}

// A prepared blob of both sections: the headers of list mode in order, each
// payload right after its header, and a copy of a walk goes on by itself.
TEST(Walk, YieldsTheListedHeadersAndTheirPayloads) {
    auto c = testing_support::make_context(96, 64);
    const bytes values = counting(40, 1);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, values.data(), 5, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_s16, 2, values.data(), 3, walk_key),
              ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u32, 3 | ox_mkn_section_2, values.data(), 2,
                                nullptr),
              ox_mkn_ok);
    ASSERT_EQ(
        ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 4 | ox_mkn_section_2, values.data(), 0, nullptr),
        ox_mkn_ok);
    const ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);

    std::int32_t count = 0;
    ASSERT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_ok);
    ASSERT_EQ(count, 5);  // two, the filler, two
    std::vector<ox_mkn_record_header> listed(5);
    ASSERT_EQ(ox_mkn_get_record_headers(&blob, &count, listed.data()), ox_mkn_ok);

    const walked w = walk_all(blob);
    ASSERT_EQ(w.last, ox_mkn_end);
    ASSERT_EQ(w.headers.size(), listed.size());
    std::uint32_t at = 24;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(std::memcmp(&w.headers[i], &listed[i], sizeof listed[i]), 0) << i;
        EXPECT_EQ(w.payload_offsets[i], at + 8) << i;
        at += listed[i].size;
    }
    EXPECT_EQ(w.walk.offset, blob.length);
    EXPECT_EQ(w.headers[1].key_id, ox_mkn_calculate_key_id(walk_key));

    ox_mkn_walk first{};
    ASSERT_EQ(ox_mkn_walk_begin(&first, &blob), ox_mkn_ok);
    ox_mkn_record_header h{};
    const void *p = nullptr;
    ASSERT_EQ(ox_mkn_walk_next(&first, &h, &p), ox_mkn_ok);
    ox_mkn_walk second = first;  // plain data
    ASSERT_EQ(ox_mkn_walk_next(&first, &h, &p), ox_mkn_ok);
    EXPECT_EQ(h.name_id, 2);
    ASSERT_EQ(ox_mkn_walk_next(&second, &h, &p), ox_mkn_ok);
    EXPECT_EQ(h.name_id, 2);
    ASSERT_EQ(ox_mkn_walk_next(&first, &h, &p), ox_mkn_ok);
    EXPECT_EQ(h.name_id, 0);  // the filler
}

TEST(Walk, NullArgumentsAndWalksThatNeverBegan) {
    bytes b = blob_builder().record(2, 1, {1, 2, 3}).build();
    const ox_mkn_buffer blob = view(b);
    EXPECT_EQ(ox_mkn_walk_begin(nullptr, &blob), ox_mkn_bad_argument);

    const ox_mkn_buffer null_data{nullptr, 64};
    for (const ox_mkn_buffer *bad : {static_cast<const ox_mkn_buffer *>(nullptr), &null_data}) {
        ox_mkn_walk w{b.data(), 1, 2, ox_mkn_walk_more};
        EXPECT_EQ(ox_mkn_walk_begin(&w, bad), ox_mkn_bad_data);
        EXPECT_EQ(w.stop, std::uint32_t{ox_mkn_walk_rejected});
        expect_stays_stopped(w, ox_mkn_bad_data);
    }

    ox_mkn_walk w{};
    ASSERT_EQ(ox_mkn_walk_begin(&w, &blob), ox_mkn_ok);
    const ox_mkn_walk begun = w;
    ox_mkn_record_header h{};
    const void *p = nullptr;
    EXPECT_EQ(ox_mkn_walk_next(nullptr, &h, &p), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_walk_next(&w, nullptr, &p), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_walk_next(&w, &h, nullptr), ox_mkn_bad_argument);
    EXPECT_TRUE(same_walk(w, begun));  // not advanced
    EXPECT_EQ(p, nullptr);

    // A zeroed walk never began; a stop value of no kind is no walk.
    expect_stays_stopped(ox_mkn_walk{}, ox_mkn_bad_argument);
    expect_stays_stopped(ox_mkn_walk{b.data(), 24, 35, 99}, ox_mkn_bad_argument);
    // Null data with an end that leaves room for records: refused before
    // anything is read, not walked.
    expect_stays_stopped(ox_mkn_walk{nullptr, 0, 100, ox_mkn_walk_more}, ox_mkn_bad_argument);
    expect_stays_stopped(ox_mkn_walk{nullptr, 24, 100, ox_mkn_walk_more}, ox_mkn_bad_argument);
}

// The batched walk on the shared table of broken blobs, the stop cases and a
// prepared blob of both sections: at every capacity the records, the codes
// and the final walk of ox_mkn_walk_next.
TEST(WalkMany, HandsOutWhatWalkNextGivesAtAnyCapacity) {
    for (auto &c : testing_support::malformed_blobs()) {
        const ox_mkn_buffer blob{c.bytes.data(), c.length};
        expect_batches_walk_as_next(blob, c.what.c_str());
    }
    const bytes two = {1, 2};
    std::vector<std::pair<const char *, bytes>> blobs = {
        {"no records", blob_builder().build()},
        {"total size 1 to 23", blob_builder().record(2, 1, two).build_with_size(10)},
        {"bytes past the total size",
         blob_builder().record(2, 1, two).record(2, 2, two).build_with_size(34)},
        {"7-byte tail", blob_builder().record(2, 1, two).bytes({8, 0, 0, 0, 2, 0, 1}).build()},
        {"zero size after three", blob_builder()
                                      .record(2, 1, two)
                                      .record(2, 2, {})
                                      .record(3, 3, two)
                                      .raw_record(0, 2, 2, two)
                                      .build()},
        {"size 2^32 - 1 after two", blob_builder()
                                        .record(2, 1, two)
                                        .record(2, 2, two)
                                        .raw_record(0xFFFFFFFFu, 2, 2, two)
                                        .build()},
    };
    auto c = testing_support::make_context(256, 128);
    const bytes values = counting(40, 1);
    for (std::uint16_t name = 1; name <= 9; ++name) {
        ASSERT_EQ(
            ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, name | (name > 5 ? ox_mkn_section_2 : 0),
                              values.data(), name, name % 3 == 0 ? walk_key : nullptr),
            ox_mkn_ok);
    }
    const ox_mkn_buffer prepared = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    const auto *p = static_cast<const std::uint8_t *>(prepared.data);
    blobs.emplace_back("prepared, both sections", bytes(p, p + prepared.length));
    for (auto &[what, b] : blobs) expect_batches_walk_as_next(view(b), what);
}

// One walk, whichever form steps it: batches and single steps mixed hand out
// every record once, in order; a copy walks on by itself.
TEST(WalkMany, MixesWithWalkNextOnOneWalk) {
    blob_builder builder;
    for (std::uint16_t name = 1; name <= 10; ++name) builder.record(2, name, counting(name, 0));
    bytes b = builder.build();
    const ox_mkn_buffer blob = view(b);
    ox_mkn_walk w{};
    ASSERT_EQ(ox_mkn_walk_begin(&w, &blob), ox_mkn_ok);
    std::vector<std::uint16_t> names;
    ox_mkn_record_ref refs[3];
    std::uint32_t count = 0;
    ox_mkn_record_header h{};
    const void *payload = nullptr;
    ASSERT_EQ(ox_mkn_walk_many(&w, refs, 3, &count), ox_mkn_ok);
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(refs[i].header.name_id);
    const ox_mkn_walk copy = w;
    ASSERT_EQ(ox_mkn_walk_next(&w, &h, &payload), ox_mkn_ok);
    names.push_back(h.name_id);
    EXPECT_EQ(static_cast<const std::uint8_t *>(payload), b.data() + w.offset - h.size + 8);
    ASSERT_EQ(ox_mkn_walk_many(&w, refs, 3, &count), ox_mkn_ok);
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(refs[i].header.name_id);
    ASSERT_EQ(ox_mkn_walk_many(&w, refs, 3, &count), ox_mkn_ok);
    ASSERT_EQ(count, 3u);
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(refs[i].header.name_id);
    // The batch that hands out the last record does not look past it; the
    // next call finds the end.
    EXPECT_EQ(w.stop, std::uint32_t{ox_mkn_walk_more});
    EXPECT_EQ(ox_mkn_walk_many(&w, refs, 3, &count), ox_mkn_end);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    ox_mkn_walk again = copy;
    ASSERT_EQ(ox_mkn_walk_many(&again, refs, 3, &count), ox_mkn_ok);
    EXPECT_EQ(refs[0].header.name_id, 4);
    // A batch with room to spare stops the walk after its records.
    ox_mkn_record_ref many[16];
    ASSERT_EQ(ox_mkn_walk_many(&again, many, 16, &count), ox_mkn_ok);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(again.stop, std::uint32_t{ox_mkn_walk_end});
    EXPECT_EQ(again.offset, blob.length);
    EXPECT_EQ(ox_mkn_walk_many(&again, many, 16, &count), ox_mkn_end);
}

TEST(WalkMany, CapacityZeroNullArgumentsAndWalksThatNeverBegan) {
    // The second record has size 0: a capacity of 0 does not reach it.
    bytes b = blob_builder().record(2, 1, {1, 2, 3}).raw_record(0, 2, 2, {}).build();
    const ox_mkn_buffer blob = view(b);
    ox_mkn_walk w{};
    ASSERT_EQ(ox_mkn_walk_begin(&w, &blob), ox_mkn_ok);
    ox_mkn_record_ref ref{};
    std::uint32_t count = 9;
    ASSERT_EQ(ox_mkn_walk_many(&w, &ref, 1, &count), ox_mkn_ok);
    const ox_mkn_walk before = w;
    count = 9;
    EXPECT_EQ(ox_mkn_walk_many(&w, nullptr, 0, &count), ox_mkn_ok);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(same_walk(w, before));
    EXPECT_EQ(ox_mkn_walk_many(&w, &ref, 0, &count), ox_mkn_ok);
    EXPECT_TRUE(same_walk(w, before));

    count = 9;
    EXPECT_EQ(ox_mkn_walk_many(nullptr, &ref, 1, &count), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_walk_many(&w, &ref, 1, nullptr), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_walk_many(&w, nullptr, 1, &count), ox_mkn_bad_argument);
    EXPECT_EQ(count, 9u);
    EXPECT_TRUE(same_walk(w, before));

    // Now the size-0 record stops it; a capacity of 0 then gives the stop.
    EXPECT_EQ(ox_mkn_walk_many(&w, &ref, 1, &count), ox_mkn_bad_data);
    EXPECT_EQ(w.stop, std::uint32_t{ox_mkn_walk_zero_size});
    count = 9;
    EXPECT_EQ(ox_mkn_walk_many(&w, nullptr, 0, &count), ox_mkn_bad_data);
    EXPECT_EQ(count, 0u);

    const ox_mkn_walk refused[] = {
        ox_mkn_walk{},
        ox_mkn_walk{nullptr, 0, 100, ox_mkn_walk_more},
        ox_mkn_walk{b.data(), 24, 35, 99},
    };
    for (const ox_mkn_walk &r : refused) {
        for (std::uint32_t capacity : {0u, 1u}) {
            ox_mkn_walk bad = r;
            const ox_mkn_record_ref unwritten{{7, 7, 7, 7}, 7, 7};
            ox_mkn_record_ref out = unwritten;
            count = 9;
            EXPECT_EQ(ox_mkn_walk_many(&bad, &out, capacity, &count), ox_mkn_bad_argument);
            EXPECT_EQ(count, 9u);
            EXPECT_TRUE(same_walk(bad, r));
            EXPECT_EQ(std::memcmp(&out, &unwritten, sizeof out), 0);
        }
    }
}

// A walk whose next step is a stop, not yet taken: a capacity of 0 reads
// nothing, so it returns ox_mkn_ok with no record and the walk unmoved (stop
// still more); a capacity of 1 then meets the stop and returns its code,
// and from then on a capacity of 0 returns that code too.
TEST(WalkMany, CapacityZeroBeforeAStopNotYetTaken) {
    struct next_is_a_stop {
        const char *what;
        bytes blob;
        std::int32_t code;
        std::uint32_t stop;
    };
    const next_is_a_stop cases[] = {
        {"a size word of 6: no records", blob_builder().build_with_size(6), ox_mkn_end,
         ox_mkn_walk_end},
        {"no records", blob_builder().build(), ox_mkn_end, ox_mkn_walk_end},
        {"a zero-size first record", blob_builder().raw_record(0, 2, 1, {1, 2}).build(),
         ox_mkn_bad_data, ox_mkn_walk_zero_size},
        {"an undersized first record", blob_builder().raw_record(5, 2, 1, {1, 2}).build(),
         ox_mkn_bad_data, ox_mkn_walk_undersized},
        {"a first record past the end", blob_builder().raw_record(99, 2, 1, {1, 2}).build(),
         ox_mkn_bad_data, ox_mkn_walk_overrun},
    };
    for (const next_is_a_stop &c : cases) {
        SCOPED_TRACE(c.what);
        bytes b = c.blob;
        const ox_mkn_buffer blob = view(b);
        ox_mkn_walk w{};
        ASSERT_EQ(ox_mkn_walk_begin(&w, &blob), ox_mkn_ok);
        const ox_mkn_walk begun = w;
        ox_mkn_record_ref ref{};
        std::uint32_t count = 9;
        EXPECT_EQ(ox_mkn_walk_many(&w, &ref, 0, &count), ox_mkn_ok);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(w.stop, std::uint32_t{ox_mkn_walk_more});
        EXPECT_TRUE(same_walk(w, begun));
        count = 9;
        EXPECT_EQ(ox_mkn_walk_many(&w, &ref, 1, &count), c.code);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(w.stop, c.stop);
        count = 9;
        EXPECT_EQ(ox_mkn_walk_many(&w, nullptr, 0, &count), c.code);
        EXPECT_EQ(count, 0u);
    }
}

// ox_mkn_read_payload on every record of a blob, against ox_mkn_get_record
// for the same format, name and length, with and without the key.
TEST(ReadPayload, CopiesAndDescramblesAsGetRecordDoes) {
    auto c = testing_support::make_context(128, 0);
    const bytes values = counting(24, 7);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u16, 1, values.data(), 9, walk_key),
              ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, values.data(), 5, nullptr), ox_mkn_ok);
    const ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_1);

    ox_mkn_walk w{};
    ASSERT_EQ(ox_mkn_walk_begin(&w, &blob), ox_mkn_ok);
    ox_mkn_record_header h{};
    const void *p = nullptr;
    int seen = 0;
    while (ox_mkn_walk_next(&w, &h, &p) == ox_mkn_ok) {
        ++seen;
        const std::uint32_t payload = h.size - 8;
        for (const std::uint8_t *k : {static_cast<const std::uint8_t *>(nullptr), walk_key}) {
            for (std::uint32_t length = 1; length <= payload; ++length) {
                bytes got(payload + 1, 0xEE), want(payload + 1, 0xEE);
                ASSERT_EQ(ox_mkn_read_payload(&h, p, k, got.data(), length), ox_mkn_ok);
                ox_mkn_record_header q{length, h.data_format, 0, h.name_id};
                ASSERT_EQ(ox_mkn_get_record(&blob, k, &q, want.data()), ox_mkn_ok);
                ASSERT_EQ(got, want) << "name " << h.name_id << " length " << length;
            }
        }
        // The key gives back the values a record was stored with; without it
        // a scrambled record comes back as stored.
        bytes plain(payload);
        ASSERT_EQ(
            ox_mkn_read_payload(&h, p, h.key_id != 0 ? walk_key : nullptr, plain.data(), payload),
            ox_mkn_ok);
        EXPECT_EQ(plain, bytes(values.begin(), values.begin() + payload));
        bytes stored(payload);
        ASSERT_EQ(ox_mkn_read_payload(&h, p, nullptr, stored.data(), payload), ox_mkn_ok);
        EXPECT_EQ(std::memcmp(stored.data(), p, payload), 0);
    }
    EXPECT_EQ(seen, 2);
}

TEST(ReadPayload, LengthsAndNullArguments) {
    bytes b = blob_builder().record(2, 1, {1, 2, 3}).build();
    const ox_mkn_buffer blob = view(b);
    ox_mkn_walk w{};
    ASSERT_EQ(ox_mkn_walk_begin(&w, &blob), ox_mkn_ok);
    ox_mkn_record_header h{};
    const void *p = nullptr;
    ASSERT_EQ(ox_mkn_walk_next(&w, &h, &p), ox_mkn_ok);

    std::array<std::uint8_t, 8> out{};
    out.fill(0xEE);
    const std::array<std::uint8_t, 8> untouched = out;
    struct refusal {
        const char *what;
        const ox_mkn_record_header *header;
        const void *payload;
        void *dest;
        std::uint32_t length;
    };
    ox_mkn_record_header undersized{7, 2, 0, 1};
    const refusal refusals[] = {
        {"one byte past the payload", &h, p, out.data(), 4},
        {"2^32 - 1 bytes", &h, p, out.data(), 0xFFFFFFFFu},
        {"null header", nullptr, p, out.data(), 1},
        {"null payload", &h, nullptr, out.data(), 1},
        {"null destination", &h, p, nullptr, 1},
        {"header size below 8", &undersized, p, out.data(), 1},
    };
    for (const refusal &r : refusals) {
        EXPECT_EQ(ox_mkn_read_payload(r.header, r.payload, walk_key, r.dest, r.length),
                  ox_mkn_bad_argument)
            << r.what;
        EXPECT_EQ(out, untouched) << r.what;
    }
    // Length 0 copies nothing, whatever the pointers.
    EXPECT_EQ(ox_mkn_read_payload(nullptr, nullptr, walk_key, nullptr, 0), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_read_payload(&undersized, p, nullptr, out.data(), 0), ox_mkn_ok);
    EXPECT_EQ(out, untouched);
    ASSERT_EQ(ox_mkn_read_payload(&h, p, nullptr, out.data(), 3), ox_mkn_ok);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0xEE);
}

// The dump walks the same way: a record below 8 bytes ends it even when that
// record is not selected and the bytes after it would read as a record when
// stepped over by its size.
TEST(Walk, ARecordBelowEightBytesEndsTheDumpToo) {
    // At the size-4 record's offset + 4 its other header bytes and the ones
    // after them read as a record of size 9, format 2, name 3, payload 7.
    bytes b = blob_builder().record(2, 3, {4}).raw_record(4, 9, 0).bytes({2, 0, 3, 0, 7}).build();
    const ox_mkn_buffer blob = view(b);
    const walked w = walk_all(blob);
    EXPECT_EQ(w.walk.stop, std::uint32_t{ox_mkn_walk_undersized});
    EXPECT_EQ(w.headers.size(), 1u);
    for (std::uint32_t filter : {0u, 3u}) {
        const std::string out = testing_support::captured_stdout([&] {
            EXPECT_EQ(ox_mkn_print_record(&blob, nullptr, nullptr, filter, 0, nullptr), ox_mkn_ok);
        });
        EXPECT_EQ(out, "3:  4\n") << "filter " << filter;
    }
}
