// Data formats, checksums and blob validation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "oracles/checksums.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"

using testing_support::blob_builder;
using testing_support::view;
using testing_support::word_of_bytes;

// The format is compared as a full 32-bit number: 256 + 3 has the low byte of format 3, whose
// elements take 2 bytes, yet its expected size is 1. Formats without a wider element, 0xFFFFFFFF
// among them, also give 1, never 0.
TEST(DataFormat, ElementSizes) {
    struct {
        std::uint32_t format, size;
    } cases[] = {
        {0, 1},   {1, 1},          {2, 1},  {9, 1}, {10, 1}, {13, 1}, {20, 1},      {255, 1},
        {256, 1}, {0xFFFFFFFF, 1}, {3, 2},  {4, 2}, {18, 2}, {19, 2}, {5, 4},       {6, 4},
        {14, 4},  {16, 4},         {17, 4}, {7, 8}, {8, 8},  {15, 8}, {256 + 3, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ox_mkn_get_data_size(c.format), c.size) << "format " << c.format;
}

TEST(DataFormat, Signedness) {
    // Going past the highest signed format, 19, also pins the numbers above it as unsigned.
    for (std::uint32_t format = 0; format < 40; ++format) {
        const bool expected = format == 1 || format == 3 || format == 5 || format == 7 ||
                              format == 14 || format == 15 || format == 17 || format == 19;
        EXPECT_EQ(ox_mkn_is_data_signed(format), expected ? 1 : 0) << "format " << format;
    }
    EXPECT_EQ(ox_mkn_is_data_signed(0xFFFFFFFF), 0);
    // Cut to a byte, 257 would be format 1, which is signed, so this fails if the upper bits are
    // dropped.
    EXPECT_EQ(ox_mkn_is_data_signed(256 + 1), 0);
}

TEST(Checksum, WorkedExamples) {
    const std::uint8_t ff[2] = {0xFF, 0xFF};
    // 0xFF + 0xFF = 0x1FE: bytes are the unit of the sum, but the total is kept wider than 8 bits.
    EXPECT_EQ(ox_mkn_get_8bit_checksum(ff, 2), 0x1FEu);
    // Words are read in host order, and a short last word is padded with
    // zero bytes after its own: the same bytes give the same words on
    // either byte order.
    const std::uint8_t five[5] = {1, 0, 0, 0, 2};
    EXPECT_EQ(ox_mkn_get_32bit_checksum(five, 5),
              word_of_bytes(1, 0, 0, 0) + word_of_bytes(2, 0, 0, 0));
    const std::uint8_t three[3] = {1, 2, 3};
    EXPECT_EQ(ox_mkn_get_32bit_checksum(three, 3), word_of_bytes(1, 2, 3, 0));
    // A null pointer is accepted with length 0, and the empty sum is 0.
    EXPECT_EQ(ox_mkn_get_8bit_checksum(nullptr, 0), 0u);
    EXPECT_EQ(ox_mkn_get_32bit_checksum(nullptr, 0), 0u);
}

TEST(Checksum, MatchesPlainSumsAtEveryLengthAndAlignment) {
    std::mt19937 rng(1);
    // Large enough for the longest read: offset 7 plus 69990 bytes ends at 69997.
    std::vector<std::uint8_t> buffer(70000);
    for (auto &b : buffer) b = static_cast<std::uint8_t>(rng());
    std::fill(buffer.begin() + 1000, buffer.begin() + 40000, 0xFF);  // lane-saturating run
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 0; n <= 100; ++n) lengths.push_back(n);
    // Lengths just below, at and above 1024 and 65536 catch errors where a block ends or a 16-bit
    // count would wrap.
    for (std::uint32_t n : {1023u, 1024u, 1025u, 4096u, 65535u, 65536u, 69990u})
        lengths.push_back(n);
    for (std::uint32_t offset = 0; offset < 8; ++offset) {
        for (std::uint32_t n : lengths) {
            const std::uint8_t *p = buffer.data() + offset;
            ASSERT_EQ(ox_mkn_get_8bit_checksum(p, n), plain::byte_sum(p, n)) << offset << "/" << n;
            ASSERT_EQ(ox_mkn_get_32bit_checksum(p, n), plain::word_sum(p, n)) << offset << "/" << n;
        }
    }
}

namespace {

// A blob of the 24-byte header alone, with the version word at offset 8 and the checksum word at
// 20 overwritten. With no record bytes its byte sum is 0, so checksum 0 is right by that rule and
// any other value has to match the word sum.
std::vector<std::uint8_t> empty_blob(std::uint32_t checksum) {
    std::vector<std::uint8_t> b = blob_builder().build();
    testing_support::put_u32(b, 8, OX_MKN_BLOB_VERSION1);
    testing_support::put_u32(b, 20, checksum);
    return b;
}

// A host-order word of the blob.
void set_u32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    testing_support::put_u32(b, at, v);
}

}  // namespace

TEST(Validation, EmptyBlobWithZeroChecksumIsValid) {
    auto b = empty_blob(0);
    ox_mkn_buffer v = view(b);
    EXPECT_EQ(ox_mkn_is_valid(&v, 0), 1);
    // An expected magic of 0 accepts the blob's own; a nonzero one must equal it.
    EXPECT_EQ(ox_mkn_is_valid(&v, OX_MKN_MAGIC), 1);
    EXPECT_EQ(ox_mkn_is_valid(&v, 0x544E4B4E), 0);
}

TEST(Validation, WordSumRuleIsAccepted) {
    auto b = blob_builder().record(ox_mkn_dfid_u8, 3, {1, 2, 3, 4, 5}).build();
    // The word sum covers the header too, so the checksum word must be zero while the sum is
    // taken, or it would count itself.
    set_u32(b, 20, 0);
    set_u32(b, 20, plain::word_sum(b.data(), static_cast<std::uint32_t>(b.size())));
    ox_mkn_buffer v = view(b);
    EXPECT_EQ(ox_mkn_is_valid(&v, 0), 1);
    // The edit is made in place, so the existing view sees it; one more than the word sum matches
    // neither rule.
    set_u32(b, 20, testing_support::u32_at(b, 20) + 1);
    EXPECT_EQ(ox_mkn_is_valid(&v, 0), 0);
}

TEST(Validation, ChecksumOneIsInvalidUnlessTheWordSumSaysSo) {
    auto b = empty_blob(1);
    ox_mkn_buffer v = view(b);
    EXPECT_EQ(ox_mkn_is_valid(&v, 0), 0);
    // Choose flags so that the header's word sum with checksum zero is 1.
    set_u32(b, 20, 0);
    set_u32(b, 16, 0);
    // Flags are one whole word of the sum. With S the sum while flags and checksum are zero,
    // storing 1 - S (modulo 2^32) makes the total S + 1 - S = 1.
    set_u32(b, 16, 1u - plain::word_sum(b.data(), 24));
    set_u32(b, 20, 1);
    EXPECT_EQ(ox_mkn_is_valid(&v, 0), 1);
}

TEST(Validation, RefusesEachBrokenHeaderField) {
    struct Case {
        const char *what;
        std::size_t at;
        std::uint32_t value;
        std::uint32_t length_delta;
    };
    const Case cases[] = {
        {"magic byte 0x7F", 0, 0x544E4B7F, 0},
        {"magic byte 0x80", 0, 0x544E804D, 0},
        {"control byte in magic", 0, 0x1F4E4B4D, 0},
        {"size 0", 4, 0, 0},
        {"size 23", 4, 23, 0},
        {"size past the buffer", 4, 25, 0},
    };
    for (const Case &c : cases) {
        auto b = empty_blob(0);
        // The byte sum starts after the header, so checksum 0 still fits and the refusal comes
        // from the changed field.
        set_u32(b, c.at, c.value);
        ox_mkn_buffer v = view(b);
        EXPECT_EQ(ox_mkn_is_valid(&v, 0), 0) << c.what;
    }
    auto b = empty_blob(0);
    // One byte less than a header, though the size word inside still says 24.
    ox_mkn_buffer shorter{b.data(), 23};
    EXPECT_EQ(ox_mkn_is_valid(&shorter, 0), 0);
    ox_mkn_buffer no_data{nullptr, 24};
    EXPECT_EQ(ox_mkn_is_valid(&no_data, 0), 0);
    EXPECT_EQ(ox_mkn_is_valid(nullptr, 0), 0);
}

TEST(Validation, ByteSwappedMagicPassesOnlyWithoutExpectedMagic) {
    auto b = empty_blob(0);
    // Only the magic is swapped; the size word stays in host order and still reads 24.
    set_u32(b, 0, testing_support::swapped_magic);
    ox_mkn_buffer v = view(b);
    EXPECT_EQ(ox_mkn_is_valid(&v, 0), 1);
    EXPECT_EQ(ox_mkn_is_valid(&v, OX_MKN_MAGIC), 0);
}

TEST(Validation, BytesBeyondSizeAreIgnored) {
    auto b = blob_builder().record(ox_mkn_dfid_u8, 1, {9, 9}).build();
    // Added after build(), so the size word and checksum still describe the shorter blob. The view
    // is taken afterwards because push_back may move the bytes.
    b.push_back(0x55);
    b.push_back(0xAA);
    ox_mkn_buffer v = view(b);
    EXPECT_EQ(ox_mkn_is_valid(&v, 0), 1);
}

TEST(ResultName, NamesEveryCode) {
    EXPECT_STREQ(ox_mkn_result_name(ox_mkn_ok), "ox_mkn_ok");
    EXPECT_STREQ(ox_mkn_result_name(ox_mkn_end), "ox_mkn_end");
    EXPECT_STREQ(ox_mkn_result_name(ox_mkn_no_room), "ox_mkn_no_room");
    EXPECT_STREQ(ox_mkn_result_name(ox_mkn_bad_data), "ox_mkn_bad_data");
    EXPECT_STREQ(ox_mkn_result_name(ox_mkn_no_memory), "ox_mkn_no_memory");
    EXPECT_STREQ(ox_mkn_result_name(ox_mkn_bad_argument), "ox_mkn_bad_argument");
    // A number that is no result code still gives a printable string.
    EXPECT_STREQ(ox_mkn_result_name(2), "unknown");
}
