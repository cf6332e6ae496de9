// ox_mkn_inspect against the plain description of the same bytes
// (tests/oracles/inspect.hpp), every field: random stores in both byte
// orders, damaged copies of them, and random record lists for the section
// layout, whose oracle tries every reading in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "blob/record_chain.hpp"
#include "describe/layout.hpp"
#include "oracles/blob.hpp"
#include "oracles/byte_order.hpp"
#include "oracles/inspect.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/context_ptr.hpp"
#include "support/order_fields.hpp"
#include "support/peer_blob.hpp"

using testing_support::agrees_with_oracle;
using testing_support::bytes;
using testing_support::fields;
using testing_support::inspected;
using testing_support::producer_order;

namespace {

// A prepared blob of a random store: capacities, formats and names at
// random (pairs repeat, so adds replace; name 0 of format 0 looks like the
// filler), one or both sections.
bytes random_store_blob(std::mt19937 &rng) {
    auto context = testing_support::make_context(rng() % 300, rng() % 200, rng());
    EXPECT_TRUE(context);
    if (!context) return {};
    const std::uint32_t adds = rng() % 24;
    for (std::uint32_t i = 0; i < adds; ++i) {
        const std::uint8_t format = rng() % 4 == 0 ? 0 : static_cast<std::uint8_t>(rng() % 20);
        const std::uint32_t name = rng() % 6 == 0 ? 0 : rng() % 12;
        const std::uint32_t section = rng() % 2 ? std::uint32_t{ox_mkn_section_2} : 0u;
        const std::uint32_t count = rng() % 9;
        bytes values(count * 8);
        for (auto &v : values) v = static_cast<std::uint8_t>(rng());
        (void)ox_mkn_add_record(context.get(), format, name | section, values.data(), count,
                                nullptr);
    }
    const std::uint32_t sections =
        rng() % 3 ? std::uint32_t{ox_mkn_section_2} : std::uint32_t{ox_mkn_section_1};
    const ox_mkn_buffer blob = ox_mkn_prepare(context.get(), sections);
    return testing_support::copy_of(blob);
}

// The checksum word replaced by the word sum of the host-order blob.
void take_word_sum(bytes &b) {
    plain::put_host32(b.data() + 20, 0);
    plain::put_host32(b.data() + 20, plain::word_sum(b.data(), plain::host32(b.data() + 4)));
}

}  // namespace

// The store's blobs in host order, with either checksum, and converted to
// the opposite order: every field as the plain description has it; the host
// order's sums are those of ox_mkn_is_valid; the opposite order has the same
// header, records, byte sum and layout.
TEST(Inspect, StoresInBothOrdersMatchThePlainDescription) {
    std::mt19937 rng(18);
    std::set<std::uint32_t> layouts;
    for (int round = 0; round < 400; ++round) {
        bytes b = random_store_blob(rng);
        ASSERT_GE(b.size(), 24u);
        if (round % 3 == 0) take_word_sum(b);
        const std::string what = "round " + std::to_string(round);
        const ox_mkn_inspection host = agrees_with_oracle(b, what);
        EXPECT_EQ(host.byte_order, ox_mkn_order_host) << what;
        EXPECT_EQ(host.problem, ox_mkn_problem_none) << what;
        EXPECT_EQ(host.word_sum, ox_mkn_get_32bit_checksum(b.data(), host.size) - host.checksum);
        const ox_mkn_buffer buffer = testing_support::view(b);
        EXPECT_EQ(host.checksum_rule != 0, ox_mkn_is_valid(&buffer, OX_MKN_MAGIC) == 1) << what;
        layouts.insert(host.layout);

        ASSERT_EQ(ox_mkn_change_endianness(&buffer), ox_mkn_ok);
        ox_mkn_inspection opposite = agrees_with_oracle(b, what + ", opposite order");
        EXPECT_EQ(opposite.byte_order, ox_mkn_order_opposite);
        EXPECT_EQ(opposite.byte_sum, host.byte_sum);
        // Apart from the order, its word sum and the rule that follows, it
        // is described as before.
        opposite.byte_order = host.byte_order;
        opposite.word_sum = host.word_sum;
        opposite.checksum_rule = host.checksum_rule;
        opposite.problem = host.problem;
        opposite.problem_offset = host.problem_offset;
        EXPECT_EQ(plain::differences(opposite, host), "") << what;
    }
    EXPECT_TRUE(layouts.count(ox_mkn_layout_one_section) && layouts.count(ox_mkn_layout_filler));
    EXPECT_FALSE(layouts.count(ox_mkn_layout_none)) << "a store's sections always give a reading";
}

namespace {

// A 32-bit field written in the order of the blob that holds it.
void put_in_order(bytes &b, std::size_t at, std::uint32_t v, bool opposite) {
    if (opposite) {
        plain::put_swapped32(b.data() + at, v);
    } else {
        plain::put_host32(b.data() + at, v);
    }
}

// One kind of damage at random: a byte changed, the size word or a record's
// size field rewritten (with 0, 1 to 7, a small or any number), or the
// descriptor cut short.
void damage(std::mt19937 &rng, bytes &b, bool opposite) {
    switch (rng() % 4) {
    case 0:
        b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        return;
    case 1: {
        const plain::chain c = plain::walk(b.data(), b.size(), opposite);
        const std::size_t pick = rng() % (c.records.size() + 1);
        const std::size_t at = pick == c.records.size() ? 4 : c.records[pick].offset;
        const auto any = static_cast<std::uint32_t>(rng());
        const std::uint32_t values[] = {0, any % 8, any % 64, any};
        put_in_order(b, at, values[rng() % 4], opposite);
        return;
    }
    case 2:
        b.resize(rng() % (b.size() + 1));
        return;
    default:
        b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        b.resize(b.size() - rng() % 3);
        return;
    }
}

}  // namespace

// Damaged copies of store blobs in both orders.  Whatever the damage, every
// field is the plain description's, and every problem kind is met.
TEST(Inspect, DamagedBlobsMatchThePlainDescription) {
    std::mt19937 rng(81);
    std::set<std::uint32_t> problems;
    for (int round = 0; round < 3000; ++round) {
        bytes b = random_store_blob(rng);
        ASSERT_GE(b.size(), 24u);
        const bool opposite = rng() % 2 == 1;
        if (opposite) {
            const ox_mkn_buffer buffer = testing_support::view(b);
            ASSERT_EQ(ox_mkn_change_endianness(&buffer), ox_mkn_ok);
        }
        damage(rng, b, opposite);
        problems.insert(agrees_with_oracle(b, "round " + std::to_string(round)).problem);
    }
    EXPECT_EQ(problems.size(), 11u) << "not every problem kind was met";
}

namespace {

using pair_set = std::vector<std::pair<std::uint8_t, std::uint16_t>>;

// A small set of pairs in which each byte of the 24-bit pair takes two
// values, so that pairs meet in every byte of their key, and fillers'.
pair_set small_pairs() {
    pair_set out;
    for (const std::uint8_t format : {0, 1, 0x80})
        for (const std::uint16_t name : {0, 1, 0x100, 0x8001}) out.emplace_back(format, name);
    out.emplace_back(0, 0);  // fillers more often
    return out;
}

// m pairs of any format and name.
pair_set wide_pairs(std::mt19937 &rng, std::uint32_t m) {
    pair_set out;
    for (std::uint32_t i = 0; i < m; ++i)
        out.emplace_back(static_cast<std::uint8_t>(rng()), static_cast<std::uint16_t>(rng()));
    return out;
}

// A blob of n records with pairs from the set, some of them with a key id
// (a record of format 0 and name 0 is then no filler), in the given order.
bytes random_records_blob(std::mt19937 &rng, producer_order order, std::uint32_t n,
                          const pair_set &pairs) {
    fields f(order);
    f.header(0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto [format, name] = pairs[rng() % pairs.size()];
        const std::uint8_t key_id = rng() % 8 == 0 ? 1 : 0;
        const std::uint32_t payload = rng() % 6;
        f.record(8 + payload, format, name, payload, key_id);
    }
    return f.sealed();
}

}  // namespace

// The layout on random record lists in both orders, against the rule tried
// reading by reading; every kind of reading is met.
TEST(Inspect, LayoutFollowsItsDefinition) {
    std::mt19937 rng(2024);
    const pair_set small = small_pairs();
    std::set<std::uint32_t> layouts;
    for (int round = 0; round < 20000; ++round) {
        const producer_order order = rng() % 2 ? producer_order::little : producer_order::big;
        // Mostly short lists of few pairs; some long ones whose pairs
        // differ in any byte, as many pairs as records or half as many.
        const bool long_list = round % 200 == 0;
        const std::uint32_t n = long_list ? 50 + rng() % 200 : rng() % 14;
        const pair_set pairs = long_list ? wide_pairs(rng, n / (1 + rng() % 2) + 1) : small;
        const bytes b = random_records_blob(rng, order, n, pairs);
        const ox_mkn_inspection got = agrees_with_oracle(b, "round " + std::to_string(round));
        ASSERT_EQ(got.record_count, n);
        layouts.insert(got.layout);
    }
    EXPECT_EQ(layouts, (std::set<std::uint32_t>{ox_mkn_layout_one_section, ox_mkn_layout_filler,
                                                ox_mkn_layout_two_sections, ox_mkn_layout_none}));
}

// The store's own reading: with both sections in use and section 1 not
// full, the filler it writes divides them.
TEST(Inspect, LayoutOfAStoreWithAFiller) {
    auto context = testing_support::make_context(64, 40);
    const std::uint16_t v[2] = {1, 2};
    ASSERT_EQ(ox_mkn_add_record(context.get(), ox_mkn_dfid_u16, 7, v, 2, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(context.get(), ox_mkn_dfid_u16, 8, v, 1, nullptr), ox_mkn_ok);
    ASSERT_EQ(
        ox_mkn_add_record(context.get(), ox_mkn_dfid_u16, 7 | ox_mkn_section_2, v, 2, nullptr),
        ox_mkn_ok);
    const ox_mkn_buffer blob = ox_mkn_prepare(context.get(), ox_mkn_section_2);
    const ox_mkn_inspection got =
        inspected(static_cast<const std::uint8_t *>(blob.data), blob.length);
    EXPECT_EQ(got.problem, ox_mkn_problem_none);
    EXPECT_EQ(got.layout, ox_mkn_layout_filler);
    EXPECT_EQ(got.section1_records, 2u);
    EXPECT_EQ(got.section1_end, 24u + 12 + 10);
    EXPECT_EQ(got.filler_offset, got.section1_end);
    EXPECT_EQ(got.filler_size, 64u - 22);
    EXPECT_EQ(got.section2_offset, 24u + 64);
    EXPECT_EQ(got.section2_records, 1u);
    EXPECT_EQ(got.record_count, 4u);
}

// When the first filler's reading does not work (section 2 after it would
// hold (1, 2) twice), a later filler's does: the first is then a record of
// section 1.  A filler whose reading works nowhere leaves the boundary
// readings.
TEST(Inspect, LayoutFromALaterFiller) {
    using testing_support::blob_builder;
    struct later_filler {
        const char *what;
        bytes blob;
        std::uint32_t layout, section1_records, filler_offset, section2_records;
    };
    const later_filler cases[] = {
        {"the second filler",
         blob_builder()
             .record(1, 1, {1})     // 24
             .record(0, 0, {0, 0})  // 33: a filler that does not work
             .record(1, 2, {2})     // 43
             .record(0, 0, {0})     // 52: the one that does
             .record(1, 2, {3})     // 61
             .build(),
         ox_mkn_layout_filler, 3, 52, 1},
        {"no filler works",
         blob_builder()
             .record(1, 1, {1})
             .record(0, 0, {0, 0})
             .record(1, 1, {2})
             .record(0, 0, {0})
             .record(1, 1, {3})
             .build(),
         ox_mkn_layout_none, 0, 0, 0},
    };
    for (const later_filler &c : cases) {
        const ox_mkn_inspection got = agrees_with_oracle(c.blob, c.what);
        EXPECT_EQ(got.layout, c.layout) << c.what;
        EXPECT_EQ(got.section1_records, c.section1_records) << c.what;
        EXPECT_EQ(got.filler_offset, c.filler_offset) << c.what;
        EXPECT_EQ(got.section2_records, c.section2_records) << c.what;
    }
}

// Blobs of 8192 records or more a data format (of 64 bytes or more, so
// that the gathered records and the maps fit in 16 bytes a record), whose
// repeats the map of names per format finds rather than the sort: distinct
// names with fillers here and there and a few pairs repeated where the
// readings change (near the ends, anywhere), in both orders; the map's
// layout against the sort's, which the tests above hold to the rule.
TEST(Inspect, LayoutByNameMapsAgreesWithTheSort) {
    std::mt19937 rng(99);
    std::set<std::uint32_t> layouts;
    std::vector<std::uint16_t> names(65536);
    for (std::uint32_t i = 0; i < names.size(); ++i) names[i] = static_cast<std::uint16_t>(i);
    for (int round = 0; round < 60; ++round) {
        const producer_order order = rng() % 2 ? producer_order::little : producer_order::big;
        const std::uint32_t formats = 1 + rng() % 2;
        const std::uint32_t n = 9000 * (formats + 1) + rng() % 3000;  // the fillers' format too
        std::shuffle(names.begin(), names.end(), rng);
        std::vector<std::pair<std::uint8_t, std::uint16_t>> pairs(n);
        for (std::uint32_t i = 0; i < n; ++i)
            pairs[i] = {static_cast<std::uint8_t>(1 + i % formats), names[i]};
        std::vector<std::uint8_t> key_ids(n, 0);
        const std::uint32_t k = 1 + rng() % (n - 4);
        switch (round % 3) {
        case 0:  // fillers and repeats anywhere, or near the ends
            for (std::uint32_t c = rng() % 3; c > 0; --c) pairs[rng() % n] = {0, 0};
            for (std::uint32_t c = rng() % 3; c > 0; --c) {
                const std::uint32_t from = rng() % 3 == 0 ? rng() % 8 : rng() % n;
                const std::uint32_t to = rng() % 3 == 0 ? n - 1 - rng() % 8 : rng() % n;
                pairs[to] = pairs[from];
            }
            break;
        case 1:  // a filler, and the record after it repeated later: S is just past it
            pairs[k] = {0, 0};
            pairs[k + 2 + rng() % (n - k - 2)] = pairs[k + 1];
            break;
        default:  // a keyed record of format 0 and name 0, then a filler: P is the filler
            pairs[rng() % k] = {0, 0};
            pairs[k] = {0, 0};
            break;
        }
        for (std::uint32_t i = 0; i < n; ++i)
            if (pairs[i] == std::pair<std::uint8_t, std::uint16_t>{0, 0} && i != k)
                key_ids[i] = round % 3 == 2 ? 1 : static_cast<std::uint8_t>(rng() % 4 == 0);
        fields f(order);
        f.header(0);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto [format, name] = pairs[i];
            const std::uint8_t key_id = key_ids[i];
            const std::uint32_t payload = 56 + rng() % 8;
            f.record(8 + payload, format, name, payload, key_id);
        }
        const bytes b = f.sealed();
        const bool reversed =
            (order == producer_order::little) != (std::endian::native == std::endian::little);
        const auto size = static_cast<std::uint32_t>(b.size());
        ox_mkn::describe::section_layout way[2];
        for (const bool by_sort : {false, true}) {
            ox_mkn::describe::layout_records records(size);
            ox_mkn::record_chain chain(b.data(), OX_MKN_BLOB_HEADER_SIZE, size, reversed);
            ox_mkn::chain_record r{};
            while (chain.next(r) == ox_mkn::chain_step::record) records.add(r);
            ASSERT_EQ(records.count(), n);
            way[by_sort] =
                ox_mkn::describe::find_layout(b.data(), size, reversed, records, by_sort);
        }
        const auto fields_of = [](const ox_mkn::describe::section_layout &l) {
            return std::vector<std::uint32_t>{
                l.layout,      l.section1_records, l.section1_end,    l.filler_offset,
                l.filler_size, l.section2_offset,  l.section2_records};
        };
        ASSERT_EQ(fields_of(way[0]), fields_of(way[1])) << "round " << round;
        layouts.insert(way[0].layout);
    }
    EXPECT_EQ(layouts, (std::set<std::uint32_t>{ox_mkn_layout_one_section, ox_mkn_layout_filler,
                                                ox_mkn_layout_two_sections, ox_mkn_layout_none}));
}
