// The shared record-chain walker that every blob walk goes through.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blob/record_chain.hpp"
#include "support/blob_builder.hpp"

using ox_mkn::chain_record;
using ox_mkn::chain_step;
using ox_mkn::record_chain;
using testing_support::blob_builder;

namespace {

// Walks a blob from offset 24 up to limit and returns the sizes of the
// records it steps over and the step that ended the walk.
struct walk_result {
    std::vector<std::uint32_t> sizes;
    chain_step stop;
    std::uint32_t stop_offset;
};

walk_result walk(const std::vector<std::uint8_t> &bytes, std::uint32_t limit) {
    record_chain chain(bytes.data(), 24, limit);
    walk_result result{{}, chain_step::end, 0};
    chain_record record{};
    for (;;) {
        result.stop = chain.next(record);
        if (result.stop != chain_step::record) break;
        result.sizes.push_back(record.size);
    }
    result.stop_offset = chain.offset();
    return result;
}

}  // namespace

TEST(RecordChain, StopsAtEachKindOfBreak) {
    using sizes = std::vector<std::uint32_t>;
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        sizes expected;
        chain_step stop;
    };
    const Case cases[] = {
        {"well formed", blob_builder().record(2, 1, {1, 2}).record(2, 2, {}).build(), sizes{10, 8},
         chain_step::end},
        {"zero size", blob_builder().record(2, 1, {1}).raw_record(0, 2, 2).build(), sizes{9},
         chain_step::zero_size},
        {"size 1", blob_builder().raw_record(1, 2, 2).build(), sizes{}, chain_step::undersized},
        {"size 7", blob_builder().raw_record(7, 2, 2).build(), sizes{}, chain_step::undersized},
        {"one past the end", blob_builder().raw_record(9, 2, 2).build(), sizes{},
         chain_step::overrun},
        {"size near 2^32", blob_builder().record(2, 1, {}).raw_record(0xFFFFFFFF, 2, 2).build(),
         sizes{8}, chain_step::overrun},
        {"size that would wrap the offset",
         blob_builder().record(2, 1, {}).raw_record(0xFFFFFFF8, 2, 2).build(), sizes{8},
         chain_step::overrun},
        {"tail under 8 bytes", blob_builder().record(2, 1, {}).bytes({1, 2, 3, 4, 5, 6, 7}).build(),
         sizes{8}, chain_step::short_tail},
    };
    for (const Case &c : cases) {
        const walk_result r = walk(c.bytes, static_cast<std::uint32_t>(c.bytes.size()));
        EXPECT_EQ(r.sizes, c.expected) << c.what;
        EXPECT_EQ(r.stop, c.stop) << c.what;
    }
}

TEST(RecordChain, NeverReadsAtOrBeyondTheLimit) {
    // The limit cuts the second record's header: its bytes exist in the
    // buffer but are not the walk's to read.
    const auto bytes = blob_builder().record(2, 1, {5}).record(2, 2, {6}).build();
    const walk_result r = walk(bytes, 24 + 9 + 7);
    EXPECT_EQ(r.sizes, std::vector<std::uint32_t>{9});
    EXPECT_EQ(r.stop, chain_step::short_tail);
    EXPECT_EQ(r.stop_offset, 33u);
    EXPECT_EQ(walk(bytes, 24).stop, chain_step::end);
    EXPECT_EQ(walk(bytes, 10).stop, chain_step::end);  // a limit below the start
}

TEST(RecordChain, ReversedFieldsAreReadInTheOtherByteOrder) {
    // A record header of the opposite byte order: size 10, name 0x1234.
    std::vector<std::uint8_t> bytes(24 + 10, 0);
    testing_support::put_u32(bytes, 24, __builtin_bswap32(10));
    bytes[28] = 4;
    bytes[29] = 7;
    testing_support::put_u16(bytes, 30, __builtin_bswap16(0x1234));
    record_chain chain(bytes.data(), 24, static_cast<std::uint32_t>(bytes.size()), true);
    chain_record record{};
    ASSERT_EQ(chain.next(record), chain_step::record);
    EXPECT_EQ(record.size, 10u);
    EXPECT_EQ(record.data_format, 4);
    EXPECT_EQ(record.key_id, 7);
    EXPECT_EQ(record.name_id, 0x1234);
    EXPECT_EQ(record.payload_offset(), 32u);
    EXPECT_EQ(record.payload_length(), 2u);
}
