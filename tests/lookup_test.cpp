// Reading records out of a blob: ox_mkn_get_record and ox_mkn_get_record_headers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "oracles/scramble.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/context_ptr.hpp"
#include "support/malformed_blobs.hpp"

using testing_support::blob_builder;
using testing_support::view;

namespace {

const std::uint8_t lookup_key[16] = {9, 8, 7,    6,    5,    4,    3,    2,
                                     1, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Only size, format and name vary between queries; the key id is fixed at 0x5A. A size of 0 makes
// the call a length query, and any other size is the number of payload bytes wanted.
ox_mkn_record_header query(std::uint8_t format, std::uint16_t name, std::uint32_t size) {
    return ox_mkn_record_header{size, format, 0x5A, name};
}

// Bytes count up from seed, so payload(3, 1) is 1, 2, 3. Records with different seeds can then be
// told apart by content alone.
std::vector<std::uint8_t> payload(std::uint32_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), seed);
    return v;
}

}  // namespace

// Missing out-parameters are refused, not written through, on any blob.
TEST(GetRecord, NullQueryDestinationAndCountAreRefused) {
    auto b = blob_builder().record(2, 1, payload(3, 1)).build();
    const ox_mkn_buffer blob = view(b);
    EXPECT_EQ(ox_mkn_get_record(&blob, nullptr, nullptr, nullptr), ox_mkn_bad_argument);
    auto q = query(2, 1, 3);
    // With a size of 3 the call is a copy request, so the destination may not be null. The refusal
    // must also leave the caller's size at 3.
    EXPECT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), ox_mkn_bad_argument);
    EXPECT_EQ(q.size, 3u);
    EXPECT_EQ(ox_mkn_get_record_headers(&blob, nullptr, nullptr), ox_mkn_bad_argument);
    ox_mkn_record_header h[1];
    // The count is required even when a list is given, because in list mode it carries the
    // capacity of the list.
    EXPECT_EQ(ox_mkn_get_record_headers(&blob, nullptr, h), ox_mkn_bad_argument);
}

TEST(GetRecord, LengthQueryThenCopy) {
    auto b = blob_builder().record(2, 1, payload(3, 1)).record(4, 7, payload(6, 10)).build();
    ox_mkn_buffer blob = view(b);
    // The size of 0 asks for the length only. The call stores 6 in q.size, so the same query can
    // then be passed on unchanged as the request that copies all six bytes.
    auto q = query(4, 7, 0);
    ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), ox_mkn_ok);
    EXPECT_EQ(q.size, 6u);
    EXPECT_EQ(q.data_format, 4);
    EXPECT_EQ(q.key_id, 0x5A);
    EXPECT_EQ(q.name_id, 7);

    std::vector<std::uint8_t> out(6, 0xEE);
    ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, out.data()), ox_mkn_ok);
    EXPECT_EQ(out, payload(6, 10));
    // A request shorter than the payload succeeds and copies just its start. The buffer is two
    // bytes longer than the request, and its 0xEE fill shows that nothing is written past the
    // fourth byte.
    q.size = 4;
    std::vector<std::uint8_t> prefix(6, 0xEE);
    ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, prefix.data()), ox_mkn_ok);
    EXPECT_EQ(prefix, (std::vector<std::uint8_t>{10, 11, 12, 13, 0xEE, 0xEE}));
}

TEST(GetRecord, FormatAndNameMustBothMatch) {
    auto b = blob_builder().record(2, 7, payload(3, 1)).record(4, 8, payload(2, 1)).build();
    ox_mkn_buffer blob = view(b);
    // The first query joins the format of the second record to the name of the first, and the
    // second query does the reverse. The third uses a format that no record has. A match on one
    // field alone would let the first two through.
    for (auto q : {query(4, 7, 0), query(2, 8, 0), query(3, 7, 0)}) {
        const auto before = q;
        EXPECT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), ox_mkn_bad_argument);
        EXPECT_EQ(q.size, before.size);
    }
}

TEST(GetRecord, LongerRequestFallsThroughToALaterDuplicate) {
    auto b = blob_builder().record(2, 5, payload(4, 1)).record(2, 5, payload(10, 50)).build();
    ox_mkn_buffer blob = view(b);
    auto q = query(2, 5, 0);
    ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), ox_mkn_ok);
    EXPECT_EQ(q.size, 4u);  // the first one answers the length query
    std::vector<std::uint8_t> out(8);
    // The first duplicate holds 4 bytes and cannot serve 8, so the search goes on to the second,
    // which holds 10. The copied bytes are therefore 50 to 57, not a short copy of 1 to 4.
    q.size = 8;
    ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, out.data()), ox_mkn_ok);
    EXPECT_EQ(out, payload(8, 50));
    q.size = 11;  // one more than any payload
    EXPECT_EQ(ox_mkn_get_record(&blob, nullptr, &q, out.data()), ox_mkn_bad_argument);
    EXPECT_EQ(out, payload(8, 50));
}

TEST(GetRecord, ListedHeaderAsQueryAsksForEightBytesTooMany) {
    auto b = blob_builder().record(2, 5, payload(4, 1)).build();
    ox_mkn_buffer blob = view(b);
    ox_mkn_record_header listed{};
    // In list mode count goes in as the capacity of the list, here a single header.
    std::int32_t count = 1;
    ASSERT_EQ(ox_mkn_get_record_headers(&blob, &count, &listed), ox_mkn_ok);
    std::vector<std::uint8_t> out(12);
    // A listed size covers the 8-byte record header as well as the payload, so this 4-byte record
    // is listed as 12. As a query that asks for 12 payload bytes, and the lookup fails. A caller
    // must subtract 8 first.
    EXPECT_EQ(ox_mkn_get_record(&blob, nullptr, &listed, out.data()), ox_mkn_bad_argument);
}

TEST(GetRecord, KeyedRoundTripReturnsThePlainValuesForEveryPrefix) {
    auto c = testing_support::make_context(512, 512);
    std::array<std::int32_t, 40> values{};
    std::iota(values.begin(), values.end(), -20);
    // The section flag is combined with the name id here, but the later queries use the bare id 3.
    // Forty 32-bit values make 160 payload bytes.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_s32, 3 | ox_mkn_section_2, values.data(), 40,
                                lookup_key),
              ox_mkn_ok);
    ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    std::uint8_t plain[160];
    std::memcpy(plain, values.data(), 160);
    // Lengths that are not a multiple of four end inside a value, and these must decode correctly
    // too. The loop starts at 1 because 0 would be a length query.
    for (std::uint32_t n = 1; n <= 160; ++n) {
        auto q = query(ox_mkn_dfid_s32, 3, n);
        std::vector<std::uint8_t> out(n);
        ASSERT_EQ(ox_mkn_get_record(&blob, lookup_key, &q, out.data()), ox_mkn_ok);
        ASSERT_EQ(std::memcmp(out.data(), plain, n), 0) << "prefix " << n;
    }
    // Without the key the stored (scrambled) bytes come back.
    auto q = query(ox_mkn_dfid_s32, 3, 160);
    std::vector<std::uint8_t> stored(160);
    ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, stored.data()), ox_mkn_ok);
    std::vector<std::uint8_t> expected(plain, plain + 160);
    // The expected stored bytes come from a separate plain implementation of the transform, so an
    // error that cancels out between adding and reading would still show here.
    plain::transform(ox_mkn_transform_key(lookup_key), expected.data(), 160);
    EXPECT_EQ(stored, expected);
}

TEST(GetRecord, KeyOnAPlainRecordTransformsIt) {
    auto b = blob_builder().record(2, 5, payload(4, 1)).build();
    ox_mkn_buffer blob = view(b);
    auto q = query(2, 5, 4);
    std::vector<std::uint8_t> out(4);
    // The lookup does not know whether a record was stored with a key. It applies the transform
    // whenever a key is passed, so plain bytes come back scrambled.
    ASSERT_EQ(ox_mkn_get_record(&blob, lookup_key, &q, out.data()), ox_mkn_ok);
    auto expected = payload(4, 1);
    plain::transform(ox_mkn_transform_key(lookup_key), expected.data(), 4);
    EXPECT_EQ(out, expected);
}

TEST(GetRecord, FillerBetweenTheSectionsIsAnOrdinaryRecord) {
    auto c = testing_support::make_context(64, 64);
    const std::uint8_t v[4] = {1, 2, 3, 4};
    ox_mkn_add_record(c.get(), 2, 1, v, 4, nullptr);
    ox_mkn_add_record(c.get(), 2, 1 | ox_mkn_section_2, v, 2, nullptr);
    ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    // Format 0 and name 0 select the filler that pads section 1 up to where section 2 starts. Of
    // the 64 bytes, the first record takes 8 + 4 = 12 and the filler's own header 8, which leaves
    // 44 as its payload.
    auto q = query(0, 0, 0);
    ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), ox_mkn_ok);
    EXPECT_EQ(q.size, 64u - 12u - 8u);
    std::int32_t count = 0;
    ASSERT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_ok);
    // The filler is counted along with the two records that were added.
    EXPECT_EQ(count, 3);
}

TEST(GetRecord, AnyPrintableMagicAndAWrongChecksumAreReadAllTheSame) {
    auto b = blob_builder().magic("ab~ ").record(2, 5, payload(4, 1)).build();
    // Inverting every bit guarantees that the byte differs from what the builder stored.
    b[20] ^= 0xFF;
    ox_mkn_buffer blob = view(b);
    auto q = query(2, 5, 0);
    EXPECT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), ox_mkn_ok);
}

TEST(BlobWithoutRecords, ReadersAgree) {
    // A blob of 24 bytes has room for no record, and the shorter sizes end before that point. All
    // three count as having no records rather than as malformed.
    for (std::uint32_t total : {24u, 1u, 23u}) {
        auto b = blob_builder().record(2, 5, payload(4, 1)).build_with_size(total);
        ox_mkn_buffer blob = view(b);
        auto q = query(2, 5, 0);
        EXPECT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), ox_mkn_bad_argument) << total;
        std::int32_t count = 77;
        EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_ok) << total;
        // With no records the count is left as it was, not set to 0, so a caller that wants 0 must
        // store it beforehand.
        EXPECT_EQ(count, 77);
        ox_mkn_record_header list[2];
        std::memset(list, 0xCD, sizeof list);
        count = 2;
        EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, list), ox_mkn_ok) << total;
        EXPECT_EQ(list[0].size, 0xCDCDCDCDu);
    }
}

TEST(GetRecordHeaders, ListModeWritesExactlyTheCapacity) {
    auto b = blob_builder()
                 .record(2, 1, payload(1, 1))
                 .record(3, 2, payload(2, 1), 9)
                 .record(4, 3, payload(4, 1))
                 .raw_record(0, 0, 0)  // malformed, after the first three
                 .build();
    ox_mkn_buffer blob = view(b);
    // The negative start shows that count mode overwrites the value instead of adding to it. The
    // three good records are reported even though the call ends with an error at the fourth.
    std::int32_t count = -5;
    ASSERT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_bad_data);
    EXPECT_EQ(count, 3);

    ox_mkn_record_header list[5];
    std::memset(list, 0, sizeof list);
    // With a capacity of 2 the walk ends before it reaches the malformed record, so the same blob
    // now gives ok.
    count = 2;
    ASSERT_EQ(ox_mkn_get_record_headers(&blob, &count, list), ox_mkn_ok);
    EXPECT_EQ(count, 2);
    // The listed size is 2 payload bytes plus the 8-byte record header.
    EXPECT_EQ(list[1].size, 10u);
    EXPECT_EQ(list[1].data_format, 3);
    EXPECT_EQ(list[1].key_id, 9);
    EXPECT_EQ(list[1].name_id, 2);
    EXPECT_EQ(list[2].size, 0u);

    count = 5;  // more room than records: all three, then the break is met
    EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, list), ox_mkn_bad_data);
    EXPECT_EQ(list[2].name_id, 3);
    // A capacity of zero or less writes nothing. It still gives ok here because the first record
    // is well formed; the next test shows the opposite case.
    for (std::int32_t none : {0, -1}) {
        std::memset(list, 0, sizeof list);
        count = none;
        EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, list), ox_mkn_ok);
        EXPECT_EQ(list[0].size, 0u);
    }
}

TEST(GetRecordHeaders, CountOfZeroStillTestsTheFirstRecord) {
    auto b = blob_builder().raw_record(3, 2, 1).build();
    ox_mkn_buffer blob = view(b);
    std::int32_t count = 0;
    ox_mkn_record_header list[1];
    EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, list), ox_mkn_bad_data);
}

TEST(MalformedBlobs, EveryReaderGivesItsCode) {
    for (auto c : testing_support::malformed_blobs()) {
        ox_mkn_buffer blob{c.bytes.data(), c.length};
        // The copy is compared at the end of each round to prove that no reader changes the blob,
        // even when it gives up halfway.
        const auto before = c.bytes;
        auto q = query(2, 99, 0);
        EXPECT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), c.get_record) << c.what;
        EXPECT_EQ(q.size, 0u) << c.what;
        // The start value of -1 makes it visible whether a reader stored a count before it failed.
        std::int32_t count = -1;
        EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), c.get_headers) << c.what;
        EXPECT_EQ(count, c.headers_counted) << c.what;
        EXPECT_EQ(c.bytes, before) << c.what;
    }
    // The blob is judged before the other arguments. All three are null here, yet the code is
    // bad_data, whereas a null count on a good blob gives bad_argument.
    EXPECT_EQ(ox_mkn_get_record_headers(nullptr, nullptr, nullptr), ox_mkn_bad_data);
    ox_mkn_record_header q{};
    EXPECT_EQ(ox_mkn_get_record(nullptr, nullptr, &q, nullptr), ox_mkn_bad_data);
    ox_mkn_buffer no_data{nullptr, 100};
    EXPECT_EQ(ox_mkn_get_record(&no_data, nullptr, &q, nullptr), ox_mkn_bad_data);
}
