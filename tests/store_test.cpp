// The store context: creating, adding, replacing, deleting and preparing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oracles/checksums.hpp"
#include "oracles/scramble.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/context_ptr.hpp"

using testing_support::copy_of;
using testing_support::u32_at;

using testing_support::context_ptr;
using testing_support::make_context;

namespace {

// Exercises the store's C interface and compares the results with byte offsets worked out by hand.
// A test creates a context, adds, deletes or merges records, then reads the counters in the
// context and the raw bytes that follow the context struct, or calls prepare and inspects the
// blob. Section 1 starts at data offset 0 and section 2 at section 1's capacity; a record is an
// 8-byte header plus its payload. When section 2 holds records, prepare bridges section 1's free
// bytes with a filler record, so later writes and deletes must cope with filler already in place.
const std::uint8_t *data_of(const ox_mkn_context *c) {
    return reinterpret_cast<const std::uint8_t *>(c + 1);
}

// Copies the header out instead of casting a pointer, because records are packed without padding:
// an 11-byte record puts the next header at offset 11, which is misaligned for a 32-bit size.
ox_mkn_record_header header_at(const ox_mkn_context *c, std::uint32_t data_offset) {
    ox_mkn_record_header h;
    std::memcpy(&h, data_of(c) + data_offset, sizeof h);
    return h;
}

const std::uint8_t key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const std::uint8_t bytes12[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

TEST(Init, ZeroCapacityContext) {
    auto c = make_context(0, 0, 7);
    ASSERT_TRUE(c);
    ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_1);
    // With no records the blob is the 24-byte header alone, so the checksum over the bytes behind
    // it is 0.
    ASSERT_EQ(blob.length, 24u);
    auto b = copy_of(blob);
    EXPECT_EQ(u32_at(b, 0), OX_MKN_MAGIC);
    EXPECT_EQ(u32_at(b, 4), 24u);
    EXPECT_EQ(u32_at(b, 8), 0x13091302u);
    EXPECT_EQ(u32_at(b, 12), 0x14012702u);
    EXPECT_EQ(u32_at(b, 16), 7u);
    EXPECT_EQ(u32_at(b, 20), 0u);
    EXPECT_EQ(ox_mkn_is_valid(&blob, OX_MKN_MAGIC), 1);
    // Even a record of zero elements needs 8 bytes for its header, so neither empty section can
    // take one.
    EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 0, nullptr), ox_mkn_no_room);
    EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1 | ox_mkn_section_2, bytes12, 0, nullptr),
              ox_mkn_no_room);
}

TEST(Init, FreshContextFields) {
    auto c = make_context(100, 50, 0xABCD);
    EXPECT_EQ(c->enabled, 1);
    EXPECT_EQ(c->section1_used, 0u);
    // section2_end is an offset from the start of the data area, not a length, so an empty section
    // 2 ends at section 1's capacity.
    EXPECT_EQ(c->section2_end, 100u);
    EXPECT_EQ(c->section1_count + c->section2_count, 0u);
    EXPECT_EQ(c->section1_capacity, 100u);
    EXPECT_EQ(c->section2_capacity, 50u);
    EXPECT_EQ(c->header.size, 24u);
    for (std::uint32_t i = 0; i < 150; ++i) ASSERT_EQ(data_of(c.get())[i], 0);
}

// The blob size, 24 + both capacities, must fit in 32 bits. The sums here would wrap to 23, 24 and
// 0; the last case, 0xFFFFFFE8 + 24 = 0x100000000, is the smallest total that no longer fits.
TEST(Init, RefusesCapacitiesWhoseBlobSizeCannotBeRepresented) {
    EXPECT_EQ(ox_mkn_init(0, 0xFFFFFFFF, 1), nullptr);
    EXPECT_EQ(ox_mkn_init(0, 0x80000000, 0x80000000), nullptr);
    EXPECT_EQ(ox_mkn_init(0, 0xFFFFFFFF - 23, 0), nullptr);
}

TEST(NullContext, EveryFunctionRefusesIt) {
    EXPECT_EQ(ox_mkn_reset(nullptr), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_enable(nullptr, 1), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_add_record(nullptr, 2, 1, bytes12, 1, nullptr), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_delete_record(nullptr, 2, 1), ox_mkn_bad_argument);
    // Prepare returns a buffer and no status, so a refusal shows as null data with length 0.
    const ox_mkn_buffer empty = ox_mkn_prepare(nullptr, ox_mkn_section_2);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0u);
    // Uninit has no result to check; the test passes if the call returns.
    ox_mkn_uninit(nullptr);
}

TEST(Prepare, BothSectionsWithFiller) {
    auto c = make_context(64, 64);
    const std::uint32_t pair[2] = {0xDEADBEEF, 42};
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 3, bytes12, 12, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u32, 5 | ox_mkn_section_2, pair, 2, nullptr),
              ox_mkn_ok);
    // Used bytes are 8 + 12 = 20 in section 1. Section 2 starts at 64 and its record takes 8 + 2 *
    // 4 = 16, so it ends at 80.
    EXPECT_EQ(c->section1_used, 20u);
    EXPECT_EQ(c->section2_end, 80u);
    const auto second = header_at(c.get(), 64);
    EXPECT_EQ(second.size, 16u);
    EXPECT_EQ(second.name_id, 5);

    ox_mkn_buffer both = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    // 24 header bytes plus everything up to section2_end: 24 + 80 = 104. The records sit at blob
    // offsets 24 and 88, with the filler at 24 + 20 = 44 covering the 64 - 20 = 44 free bytes
    // between them.
    ASSERT_EQ(both.length, 104u);
    auto b = copy_of(both);
    EXPECT_EQ(u32_at(b, 24), 20u);
    EXPECT_EQ(u32_at(b, 44), 44u);  // the filler: size 44, format 0, key 0, name 0
    EXPECT_EQ(u32_at(b, 48), 0u);
    EXPECT_EQ(u32_at(b, 88), 16u);
    EXPECT_EQ(b[92], ox_mkn_dfid_u32);
    EXPECT_EQ(u32_at(b, 4), 104u);
    // The checksum is the plain byte sum of the 80 bytes behind the header, filler included.
    EXPECT_EQ(u32_at(b, 20), plain::byte_sum(b.data() + 24, 80));
    EXPECT_EQ(ox_mkn_is_valid(&both, OX_MKN_MAGIC), 1);

    // Asking for section 1 after both sections must rewrite the header's size and checksum: this
    // blob stops at 24 + 20 = 44, just before the filler that the first call left in the data.
    ox_mkn_buffer first = ox_mkn_prepare(c.get(), ox_mkn_section_1);
    EXPECT_EQ(first.length, 44u);
    EXPECT_EQ(ox_mkn_is_valid(&first, OX_MKN_MAGIC), 1);
}

TEST(Prepare, AnySelectorButSectionTwoGivesSectionOne) {
    auto c = make_context(64, 64);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 3, bytes12, 12, nullptr);
    // Section 2 empty: the section-2 selector is the same as section 1.
    EXPECT_EQ(ox_mkn_prepare(c.get(), ox_mkn_section_2).length, 44u);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 4 | ox_mkn_section_2, bytes12, 2, nullptr);
    // The selector is compared as a whole, not tested for a bit: 0xFFFFFFFF has all of section 2's
    // bits set and still yields section 1.
    for (std::uint32_t selector : {0u, 1u, 0x10001u, 0x20000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ox_mkn_prepare(c.get(), selector).length, 44u) << selector;
    }
    // Once section 2 is included, section 1 counts with its full capacity of 64, not its 20 used
    // bytes; the section-2 record adds 8 + 2.
    EXPECT_EQ(ox_mkn_prepare(c.get(), ox_mkn_section_2).length, 24u + 64u + 10u);
}

// A 12-byte payload makes a 20-byte record and fills section 1, so the section-2 record follows
// directly at offset 20. The count of 2 shows that no filler was put between them, since a filler
// would be counted as a record.
TEST(Prepare, SectionsThatMeetExactlyNeedNoFiller) {
    auto c = make_context(20, 64);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 3, bytes12, 12, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 4 | ox_mkn_section_2, bytes12, 1, nullptr),
              ox_mkn_ok);
    ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    ASSERT_EQ(blob.length, 24u + 20u + 9u);
    std::int32_t count = 0;
    ASSERT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_ok);
    EXPECT_EQ(count, 2);
}

TEST(AddRecord, SameSizeRewritesInPlaceOtherSizeMovesToTheEnd) {
    auto c = make_context(128, 0);
    const std::uint16_t a[2] = {1, 2};
    const std::uint16_t b[2] = {3, 4};
    const std::uint16_t longer[3] = {5, 6, 7};
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u16, 1, a, 2, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, bytes12, 4, nullptr);
    // Format, name and size all match the first record, so only its contents change: it stays at
    // offset 0, with its payload at 8, and the used bytes stay at 12 + 12 = 24.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u16, 1, b, 2, nullptr), ox_mkn_ok);
    EXPECT_EQ(c->section1_count, 2u);
    EXPECT_EQ(c->section1_used, 24u);
    EXPECT_EQ(std::memcmp(data_of(c.get()) + 8, b, 4), 0);

    // Three elements need 8 + 6 = 14 bytes instead of 12. The old record is removed, record 2
    // slides down to offset 0, and the new one goes behind it at 12, with its payload at 20; used
    // becomes 12 + 14 = 26.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u16, 1, longer, 3, nullptr), ox_mkn_ok);
    EXPECT_EQ(c->section1_count, 2u);
    EXPECT_EQ(c->section1_used, 26u);
    EXPECT_EQ(header_at(c.get(), 0).data_format, ox_mkn_dfid_u8);
    EXPECT_EQ(header_at(c.get(), 12).size, 14u);
    EXPECT_EQ(std::memcmp(data_of(c.get()) + 20, longer, 6), 0);
}

// A replacement of another size removes the old record before looking for room. The new one needs
// 48 bytes of 40, so the call fails and the old record is gone too; a caller cannot count on
// no_room leaving the store as it was.
TEST(AddRecord, ReplacementThatNoLongerFitsLosesTheRecord) {
    auto c = make_context(40, 0);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 12, nullptr), ox_mkn_ok);
    std::vector<std::uint8_t> big(40, 1);
    EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, big.data(), 40, nullptr),
              ox_mkn_no_room);
    EXPECT_EQ(c->section1_count, 0u);
    EXPECT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_u8, 1), ox_mkn_bad_argument);
}

TEST(AddRecord, DisabledContextIgnoresEveryWriteButDeleteStillWorks) {
    auto c = make_context(64, 0);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 3, nullptr);
    ASSERT_EQ(ox_mkn_enable(c.get(), 0), ox_mkn_ok);
    EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, bytes12, 3, nullptr), ox_mkn_ok);
    // The enabled flag is looked at before the arguments: with writing off, even null data returns
    // ok and nothing is stored.
    EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, nullptr, 3, nullptr), ox_mkn_ok);
    EXPECT_EQ(c->section1_count, 1u);
    // Delete does not look at the flag, so records can still be removed while adding is off.
    EXPECT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_u8, 1), ox_mkn_ok);
    EXPECT_EQ(c->section1_count, 0u);
    // The value is stored as given, and 9 turns writing on as 1 does. From then on null data is
    // refused, even for zero elements.
    ASSERT_EQ(ox_mkn_enable(c.get(), 9), ox_mkn_ok);
    EXPECT_EQ(c->enabled, 9);
    EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, nullptr, 0, nullptr),
              ox_mkn_bad_argument);
}

TEST(AddRecord, EmptyRecordBehavesLikeAnyOther) {
    auto c = make_context(64, 0);
    // Zero elements still need a non-null data pointer, hence bytes12; the record is then only its
    // 8-byte header.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_f64, 0, bytes12, 0, nullptr), ox_mkn_ok);
    EXPECT_EQ(header_at(c.get(), 0).size, 8u);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_f64, 0, bytes12, 0, nullptr), ox_mkn_ok);
    EXPECT_EQ(c->section1_count, 1u);  // name 0 is found and replaced like any other
    EXPECT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_f64, 0), ox_mkn_ok);
    EXPECT_EQ(c->section1_used, 0u);
}

// A record is looked up only in the section its name argument selects, so the second add finds
// nothing to replace, although format and name are the same.
TEST(AddRecord, SameNameInBothSectionsGivesTwoRecords) {
    auto c = make_context(64, 64);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 6, bytes12, 2, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 6 | ox_mkn_section_2, bytes12, 2, nullptr);
    EXPECT_EQ(c->section1_count, 1u);
    EXPECT_EQ(c->section2_count, 1u);
}

// The header keeps 8 bits of the format and 16 of the name: 300 is stored as 300 - 256 = 44, and
// 0x20009 as 9. The lookup compares the full argument with the stored value, so the same call
// finds no earlier record and appends a duplicate each time.
TEST(AddRecord, WideFormatsAndNamesAreStoredTruncatedAndNeverMatch) {
    auto c = make_context(128, 0);
    ASSERT_EQ(ox_mkn_add_record(c.get(), 300, 9, bytes12, 3, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(c.get(), 300, 9, bytes12, 3, nullptr), ox_mkn_ok);
    EXPECT_EQ(c->section1_count, 2u);
    EXPECT_EQ(header_at(c.get(), 0).data_format, 44);
    EXPECT_EQ(header_at(c.get(), 0).size, 11u);  // format 300 counts 1 byte per element
    EXPECT_EQ(ox_mkn_delete_record(c.get(), 300, 9), ox_mkn_bad_argument);
    // The truncated format does match, and one call removes one record: of the two duplicates, one
    // stays at offset 0.
    EXPECT_EQ(ox_mkn_delete_record(c.get(), 44, 9), ox_mkn_ok);

    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 0x20009, bytes12, 1, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 0x20009, bytes12, 1, nullptr), ox_mkn_ok);
    // One record left from above plus two new ones. The remaining record is 11 bytes long, so the
    // first new header is at offset 11.
    EXPECT_EQ(c->section1_count, 3u);
    EXPECT_EQ(header_at(c.get(), 11).name_id, 9);
}

TEST(AddRecord, KeyedRecordIsScrambledAndTheCallersDataUntouched) {
    auto c = make_context(64, 0);
    std::uint8_t values[12];
    std::memcpy(values, bytes12, 12);
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, values, 12, key), ox_mkn_ok);
    // The scrambling must be done on the stored copy, not in the caller's buffer.
    EXPECT_EQ(std::memcmp(values, bytes12, 12), 0);
    const auto h = header_at(c.get(), 0);
    EXPECT_EQ(h.key_id, ox_mkn_calculate_key_id(key));
    std::uint8_t expected[12];
    std::memcpy(expected, bytes12, 12);
    // The expected bytes come from the tests' own transform, fed with the transform key the
    // library derives, so the library's scrambling is checked against a second implementation.
    plain::transform(ox_mkn_transform_key(key), expected, 12);
    EXPECT_EQ(std::memcmp(data_of(c.get()) + 8, expected, 12), 0);

    // Rewritten in place without a key: plain again.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, values, 12, nullptr), ox_mkn_ok);
    EXPECT_EQ(header_at(c.get(), 0).key_id, 0);
    EXPECT_EQ(std::memcmp(data_of(c.get()) + 8, bytes12, 12), 0);
}

// Both sizes would come out as 0 in 32-bit arithmetic: 0xFFFFFFFF * 8 keeps the low word
// 0xFFFFFFF8, and adding the 8 header bytes wraps it. A room test on such a sum would pass, and
// the copy would read far beyond the 12 source bytes.
TEST(AddRecord, PayloadSizeThatCannotBeRepresentedIsNoRoom) {
    auto c = make_context(64, 0);
    // 0xFFFFFFFF elements of 8 bytes: never fits, never wraps to a small size.
    EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u64, 1, bytes12, 0xFFFFFFFF, nullptr),
              ox_mkn_no_room);
    EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 0xFFFFFFF8, nullptr),
              ox_mkn_no_room);
    EXPECT_EQ(c->section1_count, 0u);
}

// With section 1 full, offset 20 is both the end of section 1 and the start of section 2's first
// record. The delete must therefore charge the removal to the section named in the call, not work
// it out from the offset.
TEST(DeleteRecord, FirstRecordOfSectionTwoWhileSectionOneIsFull) {
    auto c = make_context(20, 64);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 12, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2 | ox_mkn_section_2, bytes12, 4, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 3 | ox_mkn_section_2, bytes12, 6, nullptr);
    ASSERT_EQ(c->section1_used, c->section1_capacity);
    ASSERT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_u8, 2 | ox_mkn_section_2), ox_mkn_ok);
    EXPECT_EQ(c->section1_used, 20u);
    EXPECT_EQ(c->section1_count, 1u);
    // Section 2 held 12 + 14 bytes and ended at 20 + 26 = 46. Removing the 12-byte record moves
    // the other one down to 20 and the end to 34.
    EXPECT_EQ(c->section2_end, 34u);
    EXPECT_EQ(c->section2_count, 1u);
    EXPECT_EQ(header_at(c.get(), 20).name_id, 3);
    EXPECT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_u8, 2 | ox_mkn_section_2),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_u8, 3),
              ox_mkn_bad_argument);  // wrong section
}

TEST(DeleteRecord, ClosesTheGapAndClearsTheOldTail) {
    auto c = make_context(64, 0);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 4, nullptr);      // 12 bytes
    // The payload starts at bytes12 + 4 so that it differs from record 1's; the comparison below
    // then proves that record 2 really moved to the front.
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, bytes12 + 4, 4, nullptr);  // 12 bytes
    ASSERT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_u8, 1), ox_mkn_ok);
    EXPECT_EQ(c->section1_used, 12u);
    EXPECT_EQ(header_at(c.get(), 0).name_id, 2);
    EXPECT_EQ(std::memcmp(data_of(c.get()) + 8, bytes12 + 4, 4), 0);
    // Without clearing, bytes 12 to 23 would still hold the old copy of the record that moved.
    for (std::uint32_t i = 12; i < 64; ++i) ASSERT_EQ(data_of(c.get())[i], 0) << i;
}

// A record's old bytes never reach a blob: deleting it and preparing both
// sections, whose filler covers the place it had, shows zeros there.
TEST(Vacated, DeletedSecretIsNotInTheFiller) {
    auto c = make_context(128, 64);
    const std::string secret = "PIN=4711;TOKEN=ab12cd34";
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_char, 1, secret.data(),
                                static_cast<std::uint32_t>(secret.size()), nullptr),
              ox_mkn_ok);
    ASSERT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_char, 1), ox_mkn_ok);
    // This record takes 10 bytes and the filler header the next 8, which together hide only part
    // of the 31 bytes the secret's record had. If the delete did not clear them, payload bytes
    // from index 10 on, "OKEN=ab12cd34", would still be in the blob.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_char, 2, "ok", 2, nullptr), ox_mkn_ok);
    const std::int16_t gain = -7;
    // Section 2 needs a record, or prepare would stop at section 1's used bytes and no filler
    // would be in the blob.
    ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_s16, 3 | ox_mkn_section_2, &gain, 1, nullptr),
              ox_mkn_ok);

    const ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
    ASSERT_EQ(blob.length, 24u + 128u + 10u);
    EXPECT_EQ(ox_mkn_is_valid(&blob, OX_MKN_MAGIC), 1);
    const auto b = copy_of(blob);
    const std::string text(b.begin(), b.end());
    for (const char *part : {"ab12cd34", "4711", "PIN=", "TOKEN"})
        EXPECT_EQ(text.find(part), std::string::npos) << part;
    // The filler after the 10-byte record: size 118, format 0, key 0, name 0,
    // and 110 zero bytes.
    const std::uint32_t filler = 24 + 10;
    EXPECT_EQ(u32_at(b, filler), 118u);
    // Starts behind the filler's size field, so the zero format, key id and name are covered along
    // with its payload.
    for (std::uint32_t i = filler + 4; i < filler + 118; ++i) ASSERT_EQ(b[i], 0) << i;
}

namespace {

// The free space of both sections holds zeros only, except the filler header
// prepare writes at section 1's end (size: the free bytes, format, key id
// and name 0), which may be there.
::testing::AssertionResult free_space_is_clear(const ox_mkn_context *c) {
    const std::uint8_t *d = data_of(c);
    std::uint32_t from = c->section1_used;
    const std::uint32_t free1 = c->section1_capacity - c->section1_used;
    // Fewer than 8 free bytes cannot hold a filler header, so all of them have to be zero.
    if (free1 >= 8) {
        // The header is skipped only if its size equals the free bytes of this moment. A filler
        // from an earlier prepare, say size 46 when 32 bytes are free now, does not match, and its
        // nonzero size is reported as a leftover.
        const ox_mkn_record_header filler{free1, 0, 0, 0};
        if (std::memcmp(d + from, &filler, sizeof filler) == 0) from += 8;
    }
    for (std::uint32_t i = from; i < c->section1_capacity; ++i)
        if (d[i] != 0)
            return ::testing::AssertionFailure() << "section 1 byte " << i << " is " << int{d[i]};
    // Section 2 gets no filler, so everything from its end to the end of the data area must be
    // zero.
    for (std::uint32_t i = c->section2_end; i < c->section1_capacity + c->section2_capacity; ++i)
        if (d[i] != 0)
            return ::testing::AssertionFailure() << "section 2 byte " << i << " is " << int{d[i]};
    return ::testing::AssertionSuccess();
}

// One step of a sequence: add (count elements of 0xA5 bytes, so that any
// leftover shows), delete, prepare both sections, reset, or merge in a
// fixed source that replaces by another size, adds and fills section 2.
struct step {
    char what;  // 'a', 'd', 'p', 'r', 'm'
    std::uint32_t name = 0;
    std::uint32_t count = 0;
    // The status expected from an add; the other kinds of step are expected to succeed and do not
    // read it.
    std::int32_t result = ox_mkn_ok;
};

// Against the merge case's target, record 1 has another size (3 elements for 10), record 4 is new,
// and section 2's record 9 also changes size (2 for 4). A second merge then meets records that
// already have the source's sizes.
context_ptr merge_source() {
    auto c = make_context(128, 64);
    const std::vector<std::uint8_t> v(64, 0x5A);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, v.data(), 3, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 4, v.data(), 5, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 9 | ox_mkn_section_2, v.data(), 2, nullptr);
    return c;
}

// Combined with a step's name by OR to place the record in section 2; a bare name means section 1.
constexpr std::uint32_t s2 = ox_mkn_section_2;

}  // namespace

// Checks the free bytes after each step, not only at the end, since a later step could cover a
// leftover. In the first case record 1 uses 18 of 64 bytes and prepare writes a filler of size 46
// at offset 18; the next add puts 14 bytes there, and the following prepare needs size 32 at
// offset 32.
TEST(Vacated, FreeSpaceHoldsOnlyZerosAndTheCurrentFiller) {
    const struct {
        const char *what;
        std::uint32_t capacity1, capacity2;
        // Two cases expect a refused replacement. With capacity 64, record 2 keeps 12 bytes, so a
        // new record of 68 cannot fit. With capacity 40, a new record of 33 would fit but leave 7
        // bytes, too few for a filler header. Either way the old record is already removed, and
        // its bytes must be cleared.
        std::vector<step> steps;
    } cases[] = {
        {"adds after a prepare overwrite the filler header",
         64,
         32,
         {{'a', 1, 10}, {'a', 9 | s2, 4}, {'p'}, {'a', 2, 6}, {'p'}, {'a', 3, 0}, {'p'}}},
        {"deletes below a filler clear it",
         64,
         32,
         {{'a', 1, 10}, {'a', 2, 6}, {'a', 9 | s2, 4}, {'p'}, {'d', 1}, {'p'}, {'d', 2}, {'p'}}},
        {"a delete with section 2 emptied first",
         64,
         32,
         {{'a', 1, 10}, {'a', 9 | s2, 4}, {'p'}, {'d', 9 | s2}, {'d', 1}, {'p'}}},
        {"in-place replacement keeps the current filler",
         64,
         32,
         {{'a', 1, 10}, {'a', 9 | s2, 4}, {'p'}, {'a', 1, 10}, {'p'}, {'d', 1}}},
        {"replacement by another size, smaller and larger",
         64,
         32,
         {{'a', 1, 10}, {'a', 2, 4}, {'a', 9 | s2, 4}, {'p'}, {'a', 1, 3}, {'p'}, {'a', 2, 20}}},
        {"replacement that no longer fits",
         64,
         32,
         {{'a', 1, 10}, {'a', 2, 4}, {'a', 9 | s2, 4}, {'p'}, {'a', 1, 60, ox_mkn_no_room}, {'p'}}},
        {"replacement refused for stranding 1 to 7 bytes",
         40,
         32,
         {{'a', 9 | s2, 1}, {'a', 1, 10}, {'p'}, {'a', 1, 25, ox_mkn_no_room}, {'p'}}},
        {"section 1 exactly full, then emptied",
         20,
         32,
         {{'a', 1, 12}, {'a', 9 | s2, 4}, {'p'}, {'d', 9 | s2}, {'a', 8 | s2, 2}, {'d', 1}, {'p'}}},
        {"section 2 removals",
         64,
         48,
         {{'a', 1, 4},
          {'a', 9 | s2, 4},
          {'a', 8 | s2, 6},
          {'p'},
          {'d', 9 | s2},
          {'p'},
          {'a', 8 | s2, 9},
          {'d', 8 | s2},
          {'p'}}},
        {"merges replace, add and move records",
         96,
         32,
         {{'a', 1, 10}, {'a', 2, 6}, {'a', 9 | s2, 4}, {'p'}, {'m'}, {'p'}, {'m'}, {'d', 4}}},
        {"reset after a prepare",
         64,
         32,
         {{'a', 1, 10}, {'a', 9 | s2, 4}, {'p'}, {'r'}, {'a', 2, 1}, {'p'}}},
    };
    // Must be at least as long as the largest count in the cases, 60, because an add reads that
    // many bytes from it.
    const std::vector<std::uint8_t> values(64, 0xA5);
    const context_ptr source = merge_source();
    for (const auto &t : cases) {
        // A new context per case keeps leftovers of one case from showing up in the next.
        auto c = make_context(t.capacity1, t.capacity2);
        int n = 0;
        for (const step &s : t.steps) {
            ++n;
            switch (s.what) {
            case 'a':
                // A failed ASSERT leaves the whole test, skipping the remaining cases, since later
                // steps rely on the state this one should produce.
                ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, s.name, values.data(), s.count,
                                            nullptr),
                          s.result)
                    << t.what << ", step " << n;
                break;
            case 'd':
                ASSERT_EQ(ox_mkn_delete_record(c.get(), ox_mkn_dfid_u8, s.name), ox_mkn_ok)
                    << t.what << ", step " << n;
                break;
            case 'p': {
                const ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
                ASSERT_EQ(ox_mkn_is_valid(&blob, OX_MKN_MAGIC), 1) << t.what << ", step " << n;
                break;
            }
            case 'r':
                ASSERT_EQ(ox_mkn_reset(c.get()), ox_mkn_ok);
                break;
            default:
                ASSERT_EQ(ox_mkn_merge(c.get(), source.get()), ox_mkn_ok);
                break;
            }
            // Also runs after a refused add. EXPECT lets the sequence go on, so one run can report
            // several steps that leave bytes behind.
            EXPECT_TRUE(free_space_is_clear(c.get())) << t.what << ", step " << n;
        }
    }
}

// Section 1 never keeps 1 to 7 free bytes while section 2 holds records, so
// that the filler header always fits.
TEST(FillerRoom, InsertionsThatWouldStrandOneToSevenBytesAreRefused) {
    {
        auto c = make_context(30, 64);
        // Section 2 gets its record first, because the limit on section 1's free bytes applies
        // only while section 2 is in use.
        ASSERT_EQ(
            ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 9 | ox_mkn_section_2, bytes12, 1, nullptr),
            ox_mkn_ok);
        // 30 - 20 = 10 free is fine, then 10 - 8 = 2 would strand 2 bytes.
        EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 12, nullptr), ox_mkn_ok);
        EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, bytes12, 0, nullptr),
                  ox_mkn_no_room);
        EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2, bytes12, 2, nullptr),
                  ox_mkn_ok);  // exactly full
        ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
        std::int32_t count = 0;
        EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_ok);
        // Two records in section 1 and one in section 2; section 1 is full, so there is no filler
        // to count.
        EXPECT_EQ(count, 3);
    }
    {
        auto c = make_context(14, 64);
        // Leaving 14 - 9 = 5 bytes is allowed here because section 2 is still empty and no filler
        // is needed.
        ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 1, nullptr),
                  ox_mkn_ok);  // 5 free
        // The rule is enforced from the other side as well: section 2 has plenty of room, but its
        // first record would call for a filler in section 1's 5 free bytes.
        EXPECT_EQ(
            ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 9 | ox_mkn_section_2, bytes12, 1, nullptr),
            ox_mkn_no_room);
        // A record that moves and would strand bytes is removed, as the rule says.
        ASSERT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 6, nullptr),
                  ox_mkn_ok);  // full
        ASSERT_EQ(
            ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 9 | ox_mkn_section_2, bytes12, 1, nullptr),
            ox_mkn_ok);
        // The new size, 8 + 2 = 10, would leave 4 of 14 bytes free. The old record is removed
        // before the refusal, which empties section 1 and makes room for a filler again.
        EXPECT_EQ(ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 2, nullptr),
                  ox_mkn_no_room);
        EXPECT_EQ(c->section1_count, 0u);
        ox_mkn_buffer blob = ox_mkn_prepare(c.get(), ox_mkn_section_2);
        EXPECT_EQ(ox_mkn_is_valid(&blob, 0), 1);
        std::int32_t count = 0;
        EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_ok);
        EXPECT_EQ(count, 2);  // filler of 14 bytes, then the section-2 record
    }
}

TEST(Reset, EmptiesBothSectionsAndKeepsTheRest) {
    auto c = make_context(64, 64, 0x77);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 1, bytes12, 12, nullptr);
    ox_mkn_add_record(c.get(), ox_mkn_dfid_u8, 2 | ox_mkn_section_2, bytes12, 12, nullptr);
    // Gives the header a nonzero checksum and puts a filler of 44 bytes into section 1, so that
    // the checks below can tell what reset keeps and what it clears.
    ox_mkn_prepare(c.get(), ox_mkn_section_2);
    const std::uint32_t checksum = c->header.checksum;
    ox_mkn_enable(c.get(), 0);
    ASSERT_EQ(ox_mkn_reset(c.get()), ox_mkn_ok);
    EXPECT_EQ(c->enabled, 0);
    EXPECT_EQ(c->header.flags, 0x77u);
    EXPECT_EQ(c->header.version1, 0x13091302u);
    EXPECT_EQ(c->header.version2, 0x14012702u);
    // Reset leaves the checksum of the last prepare in the header, so it no longer describes the
    // now empty data; the size does go back to 24.
    EXPECT_EQ(c->header.checksum, checksum);
    EXPECT_EQ(c->header.size, 24u);
    EXPECT_EQ(c->section1_count + c->section2_count + c->section1_used, 0u);
    EXPECT_EQ(c->section2_end, 64u);
    // Covers both sections, 64 + 64 bytes, including the place where the filler header was.
    for (std::uint32_t i = 0; i < 128; ++i) ASSERT_EQ(data_of(c.get())[i], 0);
}
