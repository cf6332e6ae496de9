// ox_mkn_inspect on hand-made bytes: the first problem and where it lies, in
// both byte orders; a printable magic that is no magic; producers' blobs of
// either order; the growable struct's size handling; the problem texts.
// (Random stores, damaged blobs and the layout: inspect_random_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "oracles/byte_order.hpp"
#include "oracles/inspect.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/order_fields.hpp"
#include "support/peer_blob.hpp"

using testing_support::agrees_with_oracle;
using testing_support::bytes;
using testing_support::fields;
using testing_support::host_order;
using testing_support::inspected;
using testing_support::producer_order;

namespace {

struct bad_case {
    std::string what;
    bytes input;
    std::uint32_t problem;
    std::uint32_t offset;
    std::uint32_t records;
    std::uint32_t rule;  // checksum_rule
};

std::vector<bad_case> bad_cases(producer_order order) {
    // A header with size and checksum words still to be set, by sealed().
    const auto f = [order] { return fields(order).header(0); };
    std::vector<bad_case> cases;
    const auto add = [&](std::string what, bytes input, std::uint32_t problem,
                         std::uint32_t offset = 0, std::uint32_t records = 0,
                         std::uint32_t rule = ox_mkn_checksum_byte_sum) {
        cases.push_back({std::move(what), std::move(input), problem, offset, records, rule});
    };
    const std::uint32_t none = ox_mkn_checksum_none;
    add("no bytes", {}, ox_mkn_problem_empty, 0, 0, none);
    add("one byte", {0x4D}, ox_mkn_problem_short_header, 0, 0, none);
    bytes cut = f().good().sealed();
    cut.resize(23);
    add("23 bytes of a header", cut, ox_mkn_problem_short_header, 0, 0, none);
    bytes letters = f().good().sealed();
    std::memcpy(letters.data(), "ABCD", 4);
    add("another printable magic", letters, ox_mkn_problem_no_magic, 0, 0, none);
    bytes off = f().good().sealed();
    off[1] ^= 0x01;
    add("the magic with one bit off", off, ox_mkn_problem_no_magic, 0, 0, none);
    for (const std::uint32_t size : {0u, 23u}) {
        bytes below = f().sealed();
        f().set(below, 4, size);
        add("size word " + std::to_string(size), below, ox_mkn_problem_size_below_header, 0, 0,
            none);
    }
    bytes beyond = f().good().sealed();
    f().set(beyond, 4, 36);
    add("size word one past the bytes", beyond, ox_mkn_problem_size_beyond_bytes, 0, 0, none);
    f().set(beyond, 4, 0xFFFFFFFFu);
    add("size word 2^32 - 1", beyond, ox_mkn_problem_size_beyond_bytes, 0, 0, none);

    add("a header alone", f().sealed(), ox_mkn_problem_none);
    for (std::uint32_t tail = 1; tail < 8; ++tail)
        add("a tail of " + std::to_string(tail), f().good().fill(tail).sealed(),
            ox_mkn_problem_short_tail, 35, 1);
    add("size 0 first", f().record(0, 2, 1, 3).sealed(), ox_mkn_problem_zero_size, 24, 0);
    add("size 0 mid-chain", f().good().record(0, 2, 9, 0).good(2).sealed(),
        ox_mkn_problem_zero_size, 35, 1);
    for (std::uint32_t size = 1; size < 8; ++size)
        add("size " + std::to_string(size), f().good().record(size, 2, 9, 3).sealed(),
            ox_mkn_problem_undersized, 35, 1);
    add("a record past the size", f().good().record(12, 2, 9, 3).sealed(), ox_mkn_problem_overrun,
        35, 1);
    add("a size near 2^32", f().good().record(0xFFFFFFF9u, 2, 9, 3).sealed(),
        ox_mkn_problem_overrun, 35, 1);
    // The chain is bounded by the size word, not by the bytes.
    bytes bounded = f().good().good(2).sealed();
    f().set(bounded, 4, 24 + 11 + 8);
    f().set(bounded, 20, plain::byte_sum(bounded.data() + 24, 19));
    add("a record past the size word, within the bytes", bounded, ox_mkn_problem_overrun, 35, 1);
    bytes trailing = f().good().sealed();
    trailing.insert(trailing.end(), {0, 0, 0, 0, 0, 0, 0});  // no record, and not counted
    add("bytes after the size", trailing, ox_mkn_problem_none, 0, 1);

    bytes wrong = f().good().good(2).sealed();
    wrong[20] ^= 0x40;
    add("a checksum by neither rule", wrong, ox_mkn_problem_checksum, 20, 2, none);
    bytes broken = f().good().record(0, 2, 9, 3).sealed();
    broken[20] ^= 0x40;
    add("a broken chain before a wrong checksum", broken, ox_mkn_problem_zero_size, 35, 1, none);
    bytes words = f().good().good(2).sealed();
    const bool little = order == producer_order::little;
    f().set(words, 20, 0);
    f().set(words, 20, plain::word_sum_in_order(words.data(), 46, little));
    add("a word-sum checksum in the blob's own order", words, ox_mkn_problem_none, 0, 2,
        ox_mkn_checksum_word_sum);
    return cases;
}

}  // namespace

TEST(Inspect, NamesTheFirstProblemAndWhereItLies) {
    for (const producer_order order : {producer_order::little, producer_order::big}) {
        SCOPED_TRACE(testing_support::name_of(order));
        const std::uint32_t own = order == host_order ? ox_mkn_order_host : ox_mkn_order_opposite;
        for (const bad_case &c : bad_cases(order)) {
            SCOPED_TRACE(c.what);
            const ox_mkn_inspection got = agrees_with_oracle(c.input, c.what);
            EXPECT_EQ(got.problem, c.problem) << ox_mkn_problem_text(got.problem);
            EXPECT_EQ(got.problem_offset, c.offset);
            EXPECT_EQ(got.record_count, c.records);
            EXPECT_EQ(got.checksum_rule, c.rule);
            const bool magic = c.input.size() >= 24 && c.problem != ox_mkn_problem_no_magic;
            EXPECT_EQ(got.byte_order, magic ? own : std::uint32_t{ox_mkn_order_none});
            if (magic) {
                EXPECT_EQ(got.magic, OX_MKN_MAGIC);
            }
            // Only a valid blob, or one whose records tile it, has a layout.
            const bool tiled =
                c.problem == ox_mkn_problem_none || c.problem == ox_mkn_problem_checksum;
            EXPECT_EQ(got.layout != ox_mkn_layout_unknown, tiled);
        }
    }
}

// ox_mkn_is_valid reads no magic but four printable bytes: a blob that it
// accepts is no blob to ox_mkn_inspect, whose header words are then the
// stored ones, in host order.
TEST(Inspect, PrintableMagicIsNotEnough) {
    bytes b = testing_support::blob_builder().record(ox_mkn_dfid_u8, 1, {1, 2, 3}).build();
    std::memcpy(b.data(), "ABCD", 4);
    const ox_mkn_buffer buffer = testing_support::view(b);
    EXPECT_EQ(ox_mkn_is_valid(&buffer, 0), 1);
    const ox_mkn_inspection got = inspected(b);
    EXPECT_EQ(got.problem, ox_mkn_problem_no_magic);
    EXPECT_EQ(got.magic, testing_support::u32_at(b, 0));
    EXPECT_EQ(got.size, b.size());
    EXPECT_EQ(got.checksum, testing_support::u32_at(b, 20));
    EXPECT_EQ(got.byte_sum, 0u);  // no sums without a blob order
    EXPECT_EQ(got.record_count, 0u);
}

// A producer's blob of each order, written byte by byte: its order is told
// by its magic and its word sum read in that order, whatever the host's.
TEST(Inspect, PeerBlobsOfEitherOrder) {
    for (const producer_order order : {producer_order::little, producer_order::big}) {
        SCOPED_TRACE(testing_support::name_of(order));
        testing_support::peer_blob peer(order, 0x5A5A);
        for (const auto &r : testing_support::peer_records()) peer.record(r);
        const bytes b = peer.build();
        const ox_mkn_inspection got = agrees_with_oracle(b, "peer");
        EXPECT_EQ(got.byte_order, order == host_order ? ox_mkn_order_host : ox_mkn_order_opposite);
        EXPECT_EQ(got.problem, ox_mkn_problem_none);
        EXPECT_EQ(got.flags, 0x5A5Au);
        EXPECT_EQ(got.size, b.size());
        EXPECT_EQ(got.record_count, testing_support::peer_records().size());
        EXPECT_EQ(got.layout, ox_mkn_layout_one_section);
        const bool little = order == producer_order::little;
        const std::uint32_t stored =
            little ? plain::le32(b.data() + 20) : plain::be32(b.data() + 20);
        EXPECT_EQ(got.checksum, stored);
        EXPECT_EQ(got.word_sum, plain::word_sum_in_order(b.data(), got.size, little) - stored);
    }
}

// The struct's size as the caller knows it: at least the first version's;
// the library writes no byte past it nor past its own struct, and writes
// back what it filled.  Refused calls write nothing.
TEST(Inspect, StructSizeAsTheCallerKnowsIt) {
    static_assert(sizeof(ox_mkn_inspection) == OX_MKN_INSPECTION_SIZE_V1);
    bytes blob = fields(host_order).header(0).good().sealed();
    const ox_mkn_buffer buffer = testing_support::view(blob);
    const ox_mkn_inspection full = inspected(blob);

    // A later caller's larger struct: the tail stays as the caller set it.
    struct later {
        ox_mkn_inspection known;
        std::uint8_t more[20];
    };
    for (const std::uint32_t size : {std::uint32_t{sizeof(later)}, OX_MKN_INSPECTION_SIZE_V1 + 1}) {
        later l;
        std::memset(&l, 0xCD, sizeof l);
        l.known.struct_size = size;
        ASSERT_EQ(ox_mkn_inspect(&buffer, &l.known), ox_mkn_ok);
        EXPECT_EQ(l.known.struct_size, sizeof(ox_mkn_inspection));
        EXPECT_EQ(std::memcmp(&l.known, &full, sizeof full), 0);
        for (const std::uint8_t m : l.more) EXPECT_EQ(m, 0xCD);
    }

    for (const std::uint32_t size : {0u, 4u, OX_MKN_INSPECTION_SIZE_V1 - 1}) {
        ox_mkn_inspection out;
        std::memset(&out, 0xCD, sizeof out);
        out.struct_size = size;
        EXPECT_EQ(ox_mkn_inspect(&buffer, &out), ox_mkn_bad_argument) << size;
        EXPECT_EQ(out.struct_size, size);
        EXPECT_EQ(out.magic, 0xCDCDCDCDu);
    }

    ox_mkn_inspection out;
    out.struct_size = sizeof out;
    EXPECT_EQ(ox_mkn_inspect(nullptr, &out), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_inspect(&buffer, nullptr), ox_mkn_bad_argument);
    const ox_mkn_buffer no_data{nullptr, 5};
    EXPECT_EQ(ox_mkn_inspect(&no_data, &out), ox_mkn_bad_argument);
    const ox_mkn_buffer nothing{nullptr, 0};
    ASSERT_EQ(ox_mkn_inspect(&nothing, &out), ox_mkn_ok);
    EXPECT_EQ(out.problem, ox_mkn_problem_empty);
}

TEST(Inspect, ProblemTexts) {
    std::set<std::string> seen;
    for (std::uint32_t p = ox_mkn_problem_none; p <= ox_mkn_problem_checksum; ++p) {
        const std::string text = ox_mkn_problem_text(p);
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(text[0] >= 'a' && text[0] <= 'z') << text;
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_NE(text, "unknown problem");
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 11u);
    EXPECT_STREQ(ox_mkn_problem_text(ox_mkn_problem_checksum + 1), "unknown problem");
    EXPECT_STREQ(ox_mkn_problem_text(0xFFFFFFFFu), "unknown problem");
    EXPECT_STREQ(ox_mkn_problem_text(ox_mkn_problem_size_beyond_bytes),
                 "the size word claims more bytes than there are");
}
