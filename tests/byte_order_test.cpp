// Byte-order conversion of a blob in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "oracles/checksums.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/context_ptr.hpp"
#include "support/malformed_blobs.hpp"
#include "support/peer_blob.hpp"

using testing_support::blob_builder;
using testing_support::swapped_magic;
using testing_support::u16_at;
using testing_support::u32_at;
using testing_support::view;

namespace {

// Payload bytes 1, 2, 3 and so on are all different up to 255, so a byte that lands in the wrong
// place shows up in a comparison.
std::vector<std::uint8_t> counting(std::uint32_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{1});
    return v;
}

// The expected payload after conversion. Bytes that do not fill a last word keep their place:
// counting(5) with width 2 gives 2 1 4 3 5. The end pointer is formed by addition because &v[i +
// width] would index past the vector at the last word.
std::vector<std::uint8_t> reversed_words(std::vector<std::uint8_t> v, std::size_t width) {
    for (std::size_t i = 0; i + width <= v.size(); i += width) std::reverse(&v[i], &v[i] + width);
    return v;
}

}  // namespace

// One record for each element width, 8, 4, 2 and 1, plus one of format 0 and name 0, whose header
// is converted while its payload stays as it was. The odd payload lengths check that a record's
// end need not fall on an element or on an aligned address.
TEST(ChangeEndianness, ReversesEveryFieldByItsWidth) {
    auto b = blob_builder()
                 .record(ox_mkn_dfid_f64, 0x0102, counting(16))
                 .record(ox_mkn_dfid_s16, 0x0304, counting(5), 0x77)  // odd trailing byte
                 .record(ox_mkn_dfid_u32, 0x0506, counting(8))
                 .record(ox_mkn_dfid_u8, 0x0708, counting(3))
                 .record(0, 0, counting(4))
                 .build();
    const auto original = b;
    ox_mkn_buffer blob = view(b);
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);

    EXPECT_EQ(u32_at(b, 0), swapped_magic);
    // The header is six 32-bit words, 24 bytes, and each is reversed on its own, the checksum word
    // at offset 20 included.
    for (std::size_t word = 0; word < 24; word += 4) {
        EXPECT_TRUE(std::equal(b.begin() + word, b.begin() + word + 4,
                               std::make_reverse_iterator(original.begin() + word + 4)));
    }
    // Size and name hold the values from before the conversion and are compared after swapping
    // back; payload holds the bytes expected in the blob as they lie.
    struct Expect {
        std::size_t at;
        std::uint32_t size;
        std::uint8_t format, key;
        std::uint16_t name;
        std::vector<std::uint8_t> payload;
    };
    // Records follow one another without padding, each taking 8 header bytes plus its payload: 24
    // + 24 = 48, 48 + 13 = 61, 61 + 16 = 77, 77 + 11 = 88. A changed payload above moves every
    // later offset here.
    const Expect records[] = {
        {24, 24, ox_mkn_dfid_f64, 0, 0x0102, reversed_words(counting(16), 8)},
        {48, 13, ox_mkn_dfid_s16, 0x77, 0x0304, {2, 1, 4, 3, 5}},
        {61, 16, ox_mkn_dfid_u32, 0, 0x0506, reversed_words(counting(8), 4)},
        {77, 11, ox_mkn_dfid_u8, 0, 0x0708, counting(3)},
        {88, 12, 0, 0, 0, counting(4)},
    };
    for (const Expect &r : records) {
        EXPECT_EQ(__builtin_bswap32(u32_at(b, r.at)), r.size) << r.at;
        // Format and key id are single bytes, so they read the same in both orders and are
        // compared without a swap.
        EXPECT_EQ(b[r.at + 4], r.format) << r.at;
        EXPECT_EQ(b[r.at + 5], r.key) << r.at;
        EXPECT_EQ(__builtin_bswap16(u16_at(b, r.at + 6)), r.name) << r.at;
        EXPECT_TRUE(std::equal(r.payload.begin(), r.payload.end(), b.begin() + r.at + 8)) << r.at;
    }
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    EXPECT_EQ(b, original);
}

TEST(ChangeEndianness, RoundTripRestoresPreparedBlobsOfEveryShape) {
    // A fixed seed gives the same number sequence on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(5);
    const std::uint8_t key[16] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219};
    for (int round = 0; round < 50; ++round) {
        auto c = testing_support::make_context(600, 300);
        // Large enough for any add below: at most 7 elements, which at 8 bytes each take 56 of the
        // 64 bytes.
        std::vector<std::uint8_t> values(64);
        for (auto &v : values) v = static_cast<std::uint8_t>(rng());
        for (int i = 0; i < 12; ++i) {
            const std::uint32_t format = rng() % 22;
            const std::uint32_t name = (rng() % 9) | (rng() % 2 ? ox_mkn_section_2 : 0);
            // The result is not checked: an add that is refused only changes which records this
            // round's blob holds, and the round trip has to work for whatever was stored.
            ox_mkn_add_record(c.get(), format, name, values.data(), rng() % 8,
                              rng() % 2 ? key : nullptr);
        }
        ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
        // The conversion rewrites the blob in place, so the bytes to compare with must be copied
        // out first.
        const auto original = testing_support::copy_of(blob);
        ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
        ASSERT_NE(testing_support::copy_of(blob), original);
        // A byte sum survives reordering: the reversed checksum word still holds.
        const auto swapped = testing_support::copy_of(blob);
        ASSERT_EQ(__builtin_bswap32(u32_at(swapped, 20)),
                  plain::byte_sum(swapped.data() + 24, blob.length - 24));
        ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
        ASSERT_EQ(testing_support::copy_of(blob), original);
    }
}

// A size of zero cannot lead to a next record, so the walk ends there, and it counts as a normal
// end: the result is ox_mkn_ok. The first record takes 8 + 4 bytes after the header, which puts
// the zero-size one at 24 + 12 = 36.
TEST(ChangeEndianness, StopsAtAZeroSizeRecordAndTheRoundTripStillHolds) {
    auto b = blob_builder()
                 .record(ox_mkn_dfid_u16, 1, counting(4))
                 .raw_record(0, ox_mkn_dfid_u16, 2, counting(4))
                 .build();
    const auto original = b;
    ox_mkn_buffer blob = view(b);
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    EXPECT_TRUE(std::equal(b.begin() + 36, b.end(), original.begin() + 36));  // untouched
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    EXPECT_EQ(b, original);
}

// Here the header's size, 24, is the tighter limit: the buffer has one byte more, and that byte
// must survive both conversions.
TEST(ChangeEndianness, EmptyBlobChangesOnlyItsHeader) {
    auto b = blob_builder().build();
    b.push_back(0xAB);  // beyond size: never touched
    const auto original = b;
    ox_mkn_buffer blob = view(b);
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    EXPECT_EQ(b[24], 0xAB);
    EXPECT_EQ(u32_at(b, 0), swapped_magic);
    EXPECT_EQ(__builtin_bswap32(u32_at(b, 4)), 24u);
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    EXPECT_EQ(b, original);
}

// The opposite limit: the buffer is shorter than the header's size of 24 + 16 + 10 = 50. The walk
// ends at byte 40, exactly after the first record, and this is ox_mkn_ok, not an error.
TEST(ChangeEndianness, WalkStopsAtTheDescriptorsLength) {
    auto b =
        blob_builder().record(ox_mkn_dfid_u32, 1, counting(8)).record(4, 2, counting(2)).build();
    const auto original = b;
    ox_mkn_buffer blob{b.data(), 24 + 16};  // the header's size says 50
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    EXPECT_TRUE(std::equal(b.begin() + 40, b.end(), original.begin() + 40));
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    EXPECT_EQ(b, original);
}

TEST(ChangeEndianness, BrokenRecordsAndHeaders) {
    // Each case is taken by value because the conversion writes into its bytes.
    for (auto c : testing_support::malformed_blobs()) {
        const auto original = c.bytes;
        ox_mkn_buffer blob{c.bytes.data(), c.length};
        const std::int32_t result = ox_mkn_change_endianness(&blob);
        EXPECT_EQ(result, c.change_endianness) << c.what;
        // ox_mkn_bad_data has two outcomes: a blob refused at its header is left unchanged, while
        // one that breaks at a later record has had its header and the records before it
        // converted. Only comparing the bytes tells them apart.
        if (result == ox_mkn_ok || (result == ox_mkn_bad_data && c.bytes != original)) {
            // Whatever the first call converted, a second call restores.
            EXPECT_EQ(ox_mkn_change_endianness(&blob), result) << c.what;
            EXPECT_EQ(c.bytes, original) << c.what;
        } else {
            EXPECT_EQ(c.bytes, original) << c.what;  // refused: nothing changed
        }
    }
    // A magic that is known in neither byte order gives no direction to convert in, so the blob is
    // refused before anything is written.
    auto b = blob_builder().magic("MKNS").build();
    const auto original = b;
    ox_mkn_buffer blob = view(b);
    EXPECT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_bad_data);
    EXPECT_EQ(b, original);
    EXPECT_EQ(ox_mkn_change_endianness(nullptr), ox_mkn_bad_argument);
    ox_mkn_buffer no_data{nullptr, 24};
    EXPECT_EQ(ox_mkn_change_endianness(&no_data), ox_mkn_bad_argument);
}

// Two conversions restore the bytes after ox_mkn_ok, not always after
// ox_mkn_bad_data: the record the first stopped at stays as it was, and the
// second reads it in the other order.  Here its size word, 0x08000000,
// reaches past the blob's 32 bytes one way and is 8 the other way.
TEST(ChangeEndianness, ASecondConversionMayTakeTheRecordTheFirstStoppedAt) {
    // The record is a bare 8-byte header, so when its size reads as 8 it ends exactly at the
    // blob's 32 bytes and the second call succeeds.
    auto b = blob_builder().raw_record(0x08000000, ox_mkn_dfid_u8, 5).build();
    ASSERT_EQ(b.size(), 32u);
    const auto original = b;
    ox_mkn_buffer blob = view(b);
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_bad_data);
    EXPECT_TRUE(std::equal(b.begin() + 24, b.end(), original.begin() + 24));  // stopped there
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 24, original.begin()));  // the header is back
    EXPECT_EQ(u32_at(b, 24), 8u);  // the record was taken and reversed: the bytes differ
    EXPECT_NE(b, original);

    // The variant that takes a key must stop and resume at the same places. The record has no
    // payload, so the key has nothing to act on and both calls end with the same bytes.
    auto keyed = original;
    ox_mkn_buffer keyed_blob = view(keyed);
    const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(ox_mkn_change_endianness_with_key(&keyed_blob, key, nullptr), ox_mkn_bad_data);
    ASSERT_EQ(ox_mkn_change_endianness_with_key(&keyed_blob, key, nullptr), ox_mkn_ok);
    EXPECT_EQ(keyed, b);
}

// The second record starts at 36 and claims 40 bytes, but the blob ends at 36 + 16 = 52. The
// header and the first record are already converted when this is found, and they stay converted.
TEST(ChangeEndianness, RecordCutOffLeavesItAndEverythingAfterUnchanged) {
    auto b = blob_builder()
                 .record(ox_mkn_dfid_u32, 1, counting(4))
                 .raw_record(40, ox_mkn_dfid_u32, 2, counting(8))
                 .build();
    const auto original = b;
    ox_mkn_buffer blob = view(b);
    ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_bad_data);
    EXPECT_EQ(u32_at(b, 0), swapped_magic);
    EXPECT_EQ(reversed_words(std::vector<std::uint8_t>(b.begin() + 32, b.begin() + 36), 4),
              counting(4));
    EXPECT_TRUE(std::equal(b.begin() + 36, b.end(), original.begin() + 36));
}

// A blob as a peer of either byte order writes it (its first bytes "MKNT"
// from a little-endian peer, "TNKM" from a big-endian one): where the peer's
// order is this host's it is read as it is, otherwise it reads as the other
// order until ox_mkn_change_endianness has converted it, and then every
// record gives the values the peer stored, in host order.
TEST(ChangeEndianness, APeersBlobOfEitherOrderGivesThePeersValues) {
    using testing_support::producer_order;
    // Both orders are run so that one of them is foreign whatever the host's order is.
    for (const producer_order order : {producer_order::little, producer_order::big}) {
        SCOPED_TRACE(testing_support::name_of(order));
        testing_support::peer_blob peer(order, 0x00C0FFEE);
        for (const auto &r : testing_support::peer_records()) peer.record(r);
        std::vector<std::uint8_t> b = peer.build();
        EXPECT_EQ(std::memcmp(b.data(), order == producer_order::little ? "MKNT" : "TNKM", 4), 0);
        ox_mkn_buffer blob = view(b);

        const bool foreign = order != testing_support::host_order;
        EXPECT_EQ(u32_at(b, 0), foreign ? swapped_magic : OX_MKN_MAGIC);
        // The expected magic is compared in host order, so a foreign blob is not valid until it
        // has been converted.
        EXPECT_EQ(ox_mkn_is_valid(&blob, OX_MKN_MAGIC), foreign ? 0 : 1);
        if (foreign) {
            ASSERT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
        }
        EXPECT_EQ(ox_mkn_is_valid(&blob, OX_MKN_MAGIC), 1);
        EXPECT_EQ(u32_at(b, 4), b.size());
        EXPECT_EQ(u32_at(b, 8), OX_MKN_BLOB_VERSION1);
        EXPECT_EQ(u32_at(b, 12), OX_MKN_BLOB_VERSION2);
        EXPECT_EQ(u32_at(b, 16), 0x00C0FFEEu);
        for (const auto &r : testing_support::peer_records()) {
            const std::vector<std::uint8_t> want = testing_support::host_payload(r);
            ox_mkn_record_header q{0, r.format, 0, r.name};
            // With no output buffer the call only fills in the record's size; the second call then
            // passes that size back along with a buffer of that length.
            ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, nullptr), ox_mkn_ok) << r.name;
            // This has to stop the test on a mismatch, because the buffer below is sized from want
            // while the next call goes by q.size.
            ASSERT_EQ(q.size, want.size()) << r.name;
            std::vector<std::uint8_t> got(want.size());
            ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &q, got.data()), ox_mkn_ok) << r.name;
            EXPECT_EQ(got, want) << "format " << int{r.format};
        }
    }
}
