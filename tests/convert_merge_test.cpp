// Blob-to-context conversion and merging contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/context_ptr.hpp"
#include "support/malformed_blobs.hpp"

using testing_support::blob_builder;
using testing_support::copy_of;
using testing_support::view;

using testing_support::context_ptr;
using testing_support::make_context;

namespace {

// The C functions take a key as a plain pointer to sixteen bytes. Records scrambled in these tests
// use this array, so reading one back after a merge needs the same sixteen bytes.
const std::uint8_t key[16] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                              0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
// Holds both ends of the int16_t range. Storing all six gives 12 payload bytes and a 20-byte
// record; storing the first three gives 6 and a 14-byte record. Several size checks below rest on
// these numbers.
const std::int16_t shorts[6] = {1, -1, 300, -300, 32767, -32768};

// A context with records in both sections, one scrambled.
context_ptr sample(std::uint32_t flags = 0x1234) {
    // Section 1 holds 128 bytes and takes records of 20 and 24, so a blob of both sections carries
    // an 84-byte filler. Section 2 takes 13 and 14 bytes. Format s16 with name 1 occurs in both
    // sections, which matters once a converted blob puts all records into one.
    context_ptr c = make_context(128, 96, flags);
    const double d[2] = {1.5, -2.25};
    ox_mkn_add_record(c.get(), ox_mkn_dfid_s16, 1, shorts, 6, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_f64, 2, d, 2, key);
    // The section selector is OR-ed into the name argument; a name without one goes to section 1.
    ox_mkn_add_record(c.get(), ox_mkn_dfid_char, 3 | ox_mkn_section_2, "hello", 5, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_s16, 1 | ox_mkn_section_2, shorts, 3, nullptr);
    return c;
}

// Lists a blob's record headers in two calls: a null array makes the reader only count, then a
// vector of that size is filled. The headers are copies, so the list stays good after the blob
// changes.
std::vector<ox_mkn_record_header> headers_of(ox_mkn_buffer blob) {
    std::int32_t count = 0;
    EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_ok);
    std::vector<ox_mkn_record_header> list(static_cast<std::size_t>(count));
    // An empty vector may have a null data(), which would ask for counting again, so a blob
    // without records skips the second call.
    if (count > 0) {
        EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, list.data()), ox_mkn_ok);
    }
    return list;
}

}  // namespace

TEST(Conversion, PreparedBlobRoundTripsByteForByte) {
    context_ptr c = sample();
    ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    const auto original = copy_of(blob);
    // A second copy, because the buffer is wiped after the conversion while the original must stay
    // for the comparison.
    auto buffer = original;
    ox_mkn_buffer in = view(buffer);
    context_ptr converted(ox_mknt_to_mkn(&in));
    ASSERT_TRUE(converted);
    buffer.assign(buffer.size(), 0);           // the context depends on the buffer no longer
    EXPECT_EQ(converted->section1_count, 5u);  // both sections' records and the filler
    EXPECT_EQ(converted->section2_count, 0u);
    EXPECT_EQ(converted->section2_capacity, 0u);
    // Section 1's full 128 bytes and the 27 used bytes of section 2 arrive as one used run of 155,
    // leaving no free space.
    EXPECT_EQ(converted->section1_used, converted->section1_capacity);
    EXPECT_EQ(converted->header.flags, 0x1234u);
    // With section 2 empty and of capacity 0, both scopes cover the same 155 bytes, and no new
    // filler may appear.
    for (std::uint32_t selector : {ox_mkn_section_1, ox_mkn_section_2}) {
        EXPECT_EQ(copy_of(ox_mkn_prepare(converted.get(), selector)), original);
    }
    EXPECT_EQ(ox_mkn_add_record(converted.get(), 2, 9 | ox_mkn_section_2, "x", 1, nullptr),
              ox_mkn_no_room);
}

TEST(Conversion, KeepsTheBlobsHeaderWordsAndAcceptsFurtherRecords) {
    // The record is 8 + 3 = 11 bytes and the blob 24 + 11 = 35.
    auto b = blob_builder().record(2, 1, {1, 2, 3}).build();
    // Offsets 8, 12 and 16 hold version1, version2 and flags. The checksum is taken from byte 24
    // on, so these edits do not disturb it.
    testing_support::put_u32(b, 8, 0x44332211u);
    testing_support::put_u32(b, 12, 0x88776655u);
    testing_support::put_u32(b, 16, 0xCCBBAA99u);
    b.resize(b.size() + 40, 0);  // zero bytes after the blob become free space
    ox_mkn_buffer in = view(b);
    context_ptr c(ox_mknt_to_mkn(&in));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->header.version1, 0x44332211u);
    EXPECT_EQ(c->header.version2, 0x88776655u);
    EXPECT_EQ(c->header.flags, 0xCCBBAA99u);
    EXPECT_EQ(c->header.size, 35u);  // kept until the next prepare
    // Capacity follows the descriptor's length, 75 - 24 = 51, while the walk stops at the first
    // zero size word and leaves used at 11.
    EXPECT_EQ(c->section1_capacity, 11u + 40u);
    EXPECT_EQ(c->section1_used, 11u);
    EXPECT_EQ(c->section1_count, 1u);
    EXPECT_EQ(c->enabled, 1);
    ASSERT_EQ(ox_mkn_add_record(c.get(), 2, 2, "abcd", 4, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(c.get(), 2, 1, "xyz", 3, nullptr), ox_mkn_ok);  // in place
    ox_mkn_buffer out = ox_mkn_prepare(c.get(), ox_mkn_section_1);
    // The 4-character record adds 12 bytes and the replacement keeps its 11, so 23 bytes are used;
    // the 28 free ones stay out of the blob.
    EXPECT_EQ(out.length, 24u + 11u + 12u);
    EXPECT_EQ(ox_mkn_is_valid(&out, OX_MKN_MAGIC), 1);
}

// The bytes a converted context was given beyond its records stay as they
// were, even where they look like a filler header of another size; what the
// store itself vacates is cleared.
TEST(Conversion, KeepsTheGivenFreeBytesAndClearsWhatItVacates) {
    // A record header whose size reaches past the end, and text after it.
    std::vector<std::uint8_t> given(8, 0);
    // A size of 64 cannot fit in the 19 bytes left from here (8 of header, 11 of text), so the
    // walk stops before it and the bytes count as free space.
    testing_support::put_u32(given, 0, 0x40);
    for (char ch : std::string("GIVEN-TAIL!")) given.push_back(static_cast<std::uint8_t>(ch));
    const std::vector<std::uint8_t> old_values(12, 0xA5);
    auto b = blob_builder().record(ox_mkn_dfid_u8, 1, old_values).build();
    // Appended after build(), so the header's size still says 44 and does not cover these bytes.
    b.insert(b.end(), given.begin(), given.end());
    ox_mkn_buffer in = view(b);
    context_ptr c(ox_mknt_to_mkn(&in));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->section1_used, 20u);
    ASSERT_EQ(c->section1_capacity, 20u + given.size());
    // Section 1 starts directly behind the context struct. The checks read the store's bytes
    // there, so they depend on that layout.
    const auto *data = reinterpret_cast<const std::uint8_t *>(c.get() + 1);
    const auto tail_kept = [&] { return std::equal(given.begin(), given.end(), data + 20); };
    const auto zeros = [](const std::uint8_t *from, const std::uint8_t *to) {
        return std::all_of(from, to, [](std::uint8_t v) { return v == 0; });
    };

    ASSERT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_u8, 1), ox_mkn_ok);
    EXPECT_TRUE(zeros(data, data + 20));
    EXPECT_TRUE(tail_kept());

    // A record that moves on replacement leaves zeros where it was.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, "\xB1\xB2", 2, nullptr), ox_mkn_ok);
    // A record without payload is just its 8-byte header. It now lies at 10 to 18, behind name 2
    // at 0 to 10.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 3, "", 0, nullptr), ox_mkn_ok);
    // One byte instead of two changes the size, so name 2 is removed, name 3 slides down to 0 to 8
    // and the new record goes to 8 to 17. Its payload byte is at 8 + 8, and byte 17 is vacated.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, "\xC1", 1, nullptr), ox_mkn_ok);
    EXPECT_EQ(c->section1_used, 8u + 9u);
    EXPECT_EQ(data[8 + 8], 0xC1);
    EXPECT_TRUE(zeros(data + 17, data + 20));
    EXPECT_TRUE(tail_kept());
    const auto blob = copy_of(ox_mkn_prepare(c.get(), ox_mkn_section_2));
    EXPECT_EQ(blob.size(), 24u + 17u);
    // 0xB2 was the second payload byte of the replaced record, so finding it would mean old data
    // had survived the move.
    EXPECT_EQ(std::find(blob.begin(), blob.end(), 0xB2), blob.end());
}

TEST(Conversion, BareHeaderGivesAnEmptyFullContext) {
    auto b = blob_builder().build();
    ox_mkn_buffer in = view(b);
    context_ptr c(ox_mknt_to_mkn(&in));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->section1_capacity, 0u);
    EXPECT_EQ(c->section1_used, 0u);
    // Even a record of no elements needs 8 bytes for its header.
    EXPECT_EQ(ox_mkn_add_record(c.get(), 2, 1, "a", 0, nullptr), ox_mkn_no_room);
    EXPECT_EQ(ox_mkn_prepare(c.get(), ox_mkn_section_2).length, 24u);
}

TEST(Conversion, WalkEndsBeforeTheFirstBrokenRecord) {
    // Each case is copied, because the C descriptor takes a pointer to bytes that are not const.
    for (auto c : testing_support::malformed_blobs()) {
        ox_mkn_buffer in{c.bytes.data(), c.length};
        context_ptr context(ox_mknt_to_mkn(&in));
        // ~0u marks the cases whose conversion must fail altogether.
        if (c.converted_records == ~0u) {
            EXPECT_FALSE(context) << c.what;
            continue;
        }
        ASSERT_TRUE(context) << c.what;
        EXPECT_EQ(context->section1_count, c.converted_records) << c.what;
        EXPECT_EQ(context->section1_used, 11u) << c.what;  // the one good record
        EXPECT_EQ(context->section1_capacity, c.length - 24) << c.what;
        // Still an ordinary context: a prepared blob is valid and walkable.
        ox_mkn_buffer out = ox_mkn_prepare(context.get(), ox_mkn_section_1);
        // The converted context keeps the blob's magic. Asking is_valid for magic 0 accepts other
        // magics too, provided the four bytes are printable, 0x20 to 0x7E; the header reader
        // refuses the rest, so only printable ones are listed.
        const bool printable = std::all_of(c.bytes.begin(), c.bytes.begin() + 4,
                                           [](std::uint8_t m) { return m >= 0x20 && m < 0x7F; });
        EXPECT_EQ(ox_mkn_is_valid(&out, 0), printable ? 1 : 0) << c.what;
        if (printable) {
            EXPECT_EQ(headers_of(out).size(), 1u) << c.what;
        }
    }
    EXPECT_EQ(ox_mknt_to_mkn(nullptr), nullptr);
    ox_mkn_buffer no_data{nullptr, 100};
    EXPECT_EQ(ox_mknt_to_mkn(&no_data), nullptr);
}

TEST(Merge, IntoAnEmptyContextGivesTheSameRecords) {
    context_ptr source = sample();
    context_ptr destination = make_context(128, 96, 0x1234);
    ASSERT_EQ(ox_mkn_merge(destination.get(), source.get()), ox_mkn_ok);
    // Each record lands in the section it came from.
    EXPECT_EQ(destination->section1_count, 2u);
    EXPECT_EQ(destination->section2_count, 2u);
    const auto expected = headers_of(ox_mkn_prepare(source.get(), ox_mkn_section_2));
    const auto merged_blob = copy_of(ox_mkn_prepare(destination.get(), ox_mkn_section_2));
    auto copy = merged_blob;
    const auto merged = headers_of(view(copy));
    ASSERT_EQ(merged.size(), expected.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        // The comparison includes the filler, whose size matches only because both contexts have
        // the same 128-byte section 1.
        EXPECT_EQ(merged[i].size, expected[i].size);
        EXPECT_EQ(merged[i].data_format, expected[i].data_format);
        EXPECT_EQ(merged[i].name_id, expected[i].name_id);
        EXPECT_EQ(merged[i].key_id, 0);  // copies never carry a key id
    }
    // The scrambled payload arrived as it was stored: the key still reads it.
    ox_mkn_buffer blob = view(copy);
    // The fields are size, format, key id and name; 16 bytes are the two doubles.
    ox_mkn_record_header q{16, ox_mkn_dfid_f64, 0, 2};
    double d[2] = {};
    ASSERT_EQ(ox_mkn_get_record(&blob, key, &q, d), ox_mkn_ok);
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[1], -2.25);
}

TEST(Merge, ConvertedBlobLandsWhollyInSectionOne) {
    context_ptr source = sample();
    ox_mkn_buffer blob = ox_mkn_prepare(source.get(), ox_mkn_section_2);
    context_ptr converted(ox_mknt_to_mkn(&blob));
    context_ptr destination = make_context(512, 64);
    ASSERT_EQ(ox_mkn_merge(destination.get(), converted.get()), ox_mkn_ok);
    // Converting gives s16/1, f64/2, filler, char/3, s16/1 in one section. The second s16/1 has 14
    // bytes against 20, so the first is removed and the new one appended, leaving f64/2, filler,
    // char/3, s16/1.
    EXPECT_EQ(destination->section1_count, 4u);  // s16 name 1 appears twice: the last stays
    EXPECT_EQ(destination->section2_count, 0u);
    const auto list = headers_of(ox_mkn_prepare(destination.get(), ox_mkn_section_1));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].name_id, 0);  // the filler, copied like any record
    EXPECT_EQ(list[3].name_id, 1);
    EXPECT_EQ(list[3].size, 8u + 6u);
}

TEST(Merge, ReplacesInPlaceMovesOrLosesMatchingRecords) {
    context_ptr destination = make_context(64, 0);
    const std::uint8_t v[32] = {};
    ox_mkn_add_record(destination.get(), ox_mkn_dfid_s16, 1, v, 6, nullptr);  // 20 bytes
    ox_mkn_add_record(destination.get(), ox_mkn_dfid_u8, 2, v, 4, nullptr);   // 12 bytes
    ox_mkn_add_record(destination.get(), ox_mkn_dfid_u8, 3, v, 4, nullptr);   // 12 bytes
    context_ptr source = make_context(128, 0);
    ox_mkn_add_record(source.get(), ox_mkn_dfid_s16, 1, shorts, 6, key);  // same size: in place
    ox_mkn_add_record(source.get(), ox_mkn_dfid_u8, 2, v, 8, nullptr);    // other size: moves
    // After name 1 is replaced and name 2 has moved, 20 + 12 + 16 = 48 of 64 bytes are used.
    // Removing the old name 3 leaves 36, and 36 + 32 = 68 does not fit, so neither version
    // remains, yet the merge still returns ok.
    ox_mkn_add_record(source.get(), ox_mkn_dfid_u8, 3, v, 24, nullptr);   // no longer fits: lost
    ASSERT_EQ(ox_mkn_merge(destination.get(), source.get()), ox_mkn_ok);
    const auto list = headers_of(ox_mkn_prepare(destination.get(), ox_mkn_section_1));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name_id, 1);
    EXPECT_EQ(list[0].key_id, 0);
    EXPECT_EQ(list[1].name_id, 2);
    EXPECT_EQ(list[1].size, 16u);
}

TEST(Merge, PartialElementsAreDroppedFromCopies) {
    // Seven bytes hold one whole u32 and three bytes over; the copy keeps the 4 bytes, making 8 +
    // 4 = 12.
    auto b = blob_builder().record(ox_mkn_dfid_u32, 4, {1, 2, 3, 4, 5, 6, 7}).build();
    ox_mkn_buffer in = view(b);
    context_ptr source(ox_mknt_to_mkn(&in));
    context_ptr destination = make_context(64, 0);
    ASSERT_EQ(ox_mkn_merge(destination.get(), source.get()), ox_mkn_ok);
    const auto list = headers_of(ox_mkn_prepare(destination.get(), ox_mkn_section_1));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, 12u);
}

TEST(Merge, RefusesNullAndSelfAndIgnoresADisabledDestination) {
    context_ptr a = sample();
    // Copied out, since later prepares are compared with this state to show that refused and empty
    // merges changed nothing.
    const auto before = copy_of(ox_mkn_prepare(a.get(), ox_mkn_section_2));
    EXPECT_EQ(ox_mkn_merge(a.get(), a.get()), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_merge(nullptr, a.get()), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_merge(a.get(), nullptr), ox_mkn_bad_argument);
    EXPECT_EQ(copy_of(ox_mkn_prepare(a.get(), ox_mkn_section_2)), before);

    context_ptr disabled = make_context(256, 256);
    // A disabled context reports ok but stores nothing, so the counts are the only evidence.
    ox_mkn_enable(disabled.get(), 0);
    EXPECT_EQ(ox_mkn_merge(disabled.get(), a.get()), ox_mkn_ok);
    EXPECT_EQ(disabled->section1_count + disabled->section2_count, 0u);
    context_ptr empty = make_context(16, 16);
    EXPECT_EQ(ox_mkn_merge(a.get(), empty.get()), ox_mkn_ok);
    EXPECT_EQ(copy_of(ox_mkn_prepare(a.get(), ox_mkn_section_2)), before);
}
