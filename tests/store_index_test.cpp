// The store's record index against the walk it replaces: after every
// operation, every lookup the index answers must give the walk's record, and
// the index must answer whenever its load allows.  Then the edges: a load the
// index does not take, pairs held twice by conversion, and slots changed
// behind the store's back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "blob/record_chain.hpp"
#include "ox_mkn.h"
#include "store/context.hpp"
#include "store/index.hpp"
#include "support/blob_builder.hpp"
#include "support/context_ptr.hpp"

using ox_mkn::find_record_by_walk;
using ox_mkn::index_answers;
using ox_mkn::index_find;
using ox_mkn::index_home;
using ox_mkn::index_key;
using ox_mkn::index_lookup;
using ox_mkn::index_tag;
using ox_mkn::section_bit;
using ox_mkn::section_of;
using ox_mkn::section_ref;
using testing_support::context_ptr;
using testing_support::make_context;

namespace {

// The formats and names the lookups are asked about: those the operations
// store, some never stored, and arguments that never match.
constexpr std::uint32_t formats[] = {0, 1, 5, 8, 300};
constexpr std::uint32_t names[] = {0, 1, 2, 3, 7, 9, 0x100, 0xFFFF, 0x20001};

// Every lookup in both sections gives the walk's answer; where the index
// answers it answers alone (found or absent, never unknown), so a table that
// silently gave up would fail here too.
using pair = std::pair<std::uint32_t, std::uint32_t>;  // format, name

std::vector<pair> every_asked_pair() {
    std::vector<pair> out;
    for (const std::uint32_t format : formats)
        for (const std::uint32_t name : names) out.emplace_back(format, name);
    return out;
}

void expect_index_agrees(ox_mkn_context *context, const char *when,
                         const std::vector<pair> &pairs = every_asked_pair()) {
    for (const std::uint32_t selector : {0u, section_bit}) {
        const section_ref section = section_of(context, selector);
        for (const auto &pair : pairs) {
            // Named copies: clang 14 lets no lambda capture a structured binding.
            const auto format = pair.first;
            const auto name = pair.second;
            {
                std::uint32_t walk_offset = 0, walk_size = 0, offset = 0, size = 0;
                const bool walked =
                    find_record_by_walk(section, format, name, walk_offset, walk_size);
                const index_lookup lookup = index_find(section, format, name, offset, size);
                // Built only for a failure's message: this runs millions of
                // times, also under valgrind.
                const auto where = [&] {
                    return testing::Message() << when << ": section " << (selector ? 2 : 1)
                                              << " format " << format << " name " << name;
                };
                if (index_answers(section)) {
                    ASSERT_NE(lookup, index_lookup::unknown) << where();
                }
                if (lookup == index_lookup::unknown) continue;
                ASSERT_EQ(lookup == index_lookup::found, walked) << where();
                if (walked) {
                    EXPECT_EQ(offset, walk_offset) << where();
                    EXPECT_EQ(size, walk_size) << where();
                }
            }
        }
    }
}

pair pair_of_key(std::uint32_t key) { return {key & 0xFFu, key >> 8}; }

// Two pairs of one tag whose home slots lie 1 to 3 apart, the first's home
// below the second's: where the first is pushed up to the second's home, a
// probe for the second meets a slot of its own tag and must read the record
// to go on.  The index's own hashes tell which (pairs that share home and tag
// as well do not occur: the tags are chosen so).
std::pair<pair, pair> pairs_of_one_tag_near(const section_ref &section) {
    for (std::uint32_t d = 1; d < (1u << 24); ++d) {
        for (std::uint32_t k1 = 0; k1 < 64 && k1 + d < (1u << 24); ++k1) {
            const std::uint32_t k2 = k1 + d;
            if (index_tag(section, k1) != index_tag(section, k2)) continue;
            const std::uint32_t h1 = index_home(k1, section.slot_count);
            const std::uint32_t h2 = index_home(k2, section.slot_count);
            if (h1 < h2 && h2 - h1 <= 3) return {pair_of_key(k1), pair_of_key(k2)};
            if (h2 < h1 && h1 - h2 <= 3) return {pair_of_key(k2), pair_of_key(k1)};
        }
    }
    return {};
}

// A pair whose home is the given slot, other than those given.
pair pair_with_home(const section_ref &section, std::uint32_t home,
                    const std::vector<pair> &other_than) {
    for (std::uint32_t key = 0; key < (1u << 24); ++key) {
        const pair p = pair_of_key(key);
        if (index_home(key, section.slot_count) == home &&
            std::find(other_than.begin(), other_than.end(), p) == other_than.end())
            return p;
    }
    return {};
}

}  // namespace

// Random adds (new pairs, same-size and other-size replacements), deletes,
// merges in and resets, with the index checked after each.  The cases span
// loads the index takes throughout and loads it gives up and takes back.
TEST(StoreIndex, AgreesWithTheWalkThroughEveryOperation) {
    const struct {
        const char *what;
        std::uint32_t section1, section2;
        std::uint32_t max_count;  // elements of 1 to 8 bytes: records of 8 to 72 bytes
        unsigned steps;
    } cases[] = {
        {"roomy sections, large records", 2048, 1024, 8, 1500},
        {"small records past the load and back", 256, 160, 2, 1500},
        {"a section without slots and one with four", 15, 64, 3, 400},
        {"tight sections, many no-rooms", 96, 64, 6, 1000},
    };
    const std::uint8_t values[72] = {7};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        context_ptr context = make_context(c.section1, c.section2);
        context_ptr other = make_context(c.section1, c.section2);
        ASSERT_TRUE(context && other);
        std::mt19937 random(1234);
        bool gave_up = false, answered = false;
        for (unsigned step = 0; step < c.steps; ++step) {
            const std::uint32_t format = formats[random() % 4];
            const std::uint32_t name = names[random() % 9] | (random() % 2 ? section_bit : 0);
            const std::uint32_t count = random() % (c.max_count + 1);
            const unsigned op = random() % 16;
            if (op < 9) {
                ox_mkn_add_record(context.get(), format, name, values, count, nullptr);
            } else if (op < 13) {
                ox_mkn_delete_record(context.get(), format, name);
            } else if (op < 15) {
                ox_mkn_add_record(other.get(), format, name, values, count, nullptr);
                ox_mkn_merge(context.get(), other.get());
            } else if (random() % 4 == 0) {
                ox_mkn_reset(context.get());
            }
            const section_ref section = section_of(context.get(), name);
            (index_answers(section) ? answered : gave_up) |= *section.count != 0;
            expect_index_agrees(context.get(), "after a step");
            if (testing::Test::HasFatalFailure()) return;
        }
        EXPECT_TRUE(answered);
        if (c.max_count <= 2) {
            EXPECT_TRUE(gave_up) << "the load never passed the index's";
        }
    }
}

// The key of a pair takes the name above all eight bits of the format: format
// 128 name 0 and format 0 name 1 are two pairs, also in a small section.
TEST(StoreIndex, PairsOfFormatsAbove127AreNotConfusedWithTheNextName) {
    context_ptr context = make_context(1024, 0);
    ASSERT_TRUE(context);
    const std::uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    ASSERT_EQ(ox_mkn_add_record(context.get(), 128, 0, a, 4, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(context.get(), 0, 1, b, 4, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(context.get(), 255, 1, a, 4, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(context.get(), 127, 2, b, 4, nullptr), ox_mkn_ok);
    EXPECT_EQ(context->section1_count, 4u);
    const std::vector<pair> pairs = {{128, 0}, {0, 1}, {255, 1}, {127, 2}, {0, 2}, {1, 1}};
    expect_index_agrees(context.get(), "added", pairs);
    const ox_mkn_buffer blob = ox_mkn_prepare(context.get(), 0);
    for (const auto &[format, name, want] :
         {std::tuple{128u, 0u, a}, {0u, 1u, b}, {255u, 1u, a}, {127u, 2u, b}}) {
        ox_mkn_record_header query{4, static_cast<std::uint8_t>(format), 0,
                                   static_cast<std::uint16_t>(name)};
        std::uint8_t out[4] = {};
        ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &query, out), ox_mkn_ok) << format;
        EXPECT_EQ(std::memcmp(out, want, 4), 0) << format;
    }
}

// Sections of 1 MiB (65536 slots, 11 tag bits) with pairs chosen to collide,
// by the index's own hashes: three of one home slot, and two of one tag where
// the second's probe meets the first's slot.  A replacement among them
// replaces (it must not append a second record of the pair); then adds,
// same-size and other-size replacements and deletions in a random order, in
// both sections.  After each step the index gives the walk's record and the
// sections hold the records they should.
TEST(StoreIndex, CollidingPairsInLargeSections) {
    constexpr std::uint32_t mib = 1u << 20;
    context_ptr context = make_context(mib, mib);
    ASSERT_TRUE(context);
    const section_ref first = section_of(context.get(), 0);
    ASSERT_EQ(first.slot_count, 65536u);
    const auto [low, high] = pairs_of_one_tag_near(first);
    ASSERT_NE(low, high) << "no two pairs of one tag lie near";
    const std::uint32_t low_home = index_home(index_key(low.first, low.second), 65536);
    const std::uint32_t high_home = index_home(index_key(high.first, high.second), 65536);
    // Pairs that fill the slots from low's home up to high's, so that low
    // lands in high's home slot.
    std::vector<pair> pairs = {low, high};
    std::vector<pair> fillers;
    for (std::uint32_t h = low_home; h < high_home; ++h) {
        fillers.push_back(pair_with_home(first, h, pairs));
        pairs.push_back(fillers.back());
    }
    const pair a = pair_with_home(first, (high_home + 100) % 65536, pairs);
    pairs.push_back(a);
    const pair b = pair_with_home(first, (high_home + 100) % 65536, pairs);
    pairs.push_back(b);
    const pair c = pair_with_home(first, (high_home + 100) % 65536, pairs);
    pairs.push_back(c);

    const std::uint8_t values[64] = {3};
    const auto add = [&](pair p, std::uint32_t bytes, std::uint32_t selector = 0) {
        return ox_mkn_add_record(context.get(), p.first, p.second | selector, values,
                                 bytes / ox_mkn_get_data_size(p.first), nullptr);
    };
    for (const pair &p : fillers) ASSERT_EQ(add(p, 16), ox_mkn_ok);
    for (const pair &p : {low, high, a, b, c}) ASSERT_EQ(add(p, 16), ox_mkn_ok);
    const std::uint32_t held = context->section1_count;
    for (const pair &p : {high, low, c, b, a, high}) {
        ASSERT_EQ(add(p, 16), ox_mkn_ok);
        EXPECT_EQ(context->section1_count, held);
        ASSERT_EQ(add(p, 32), ox_mkn_ok);
        EXPECT_EQ(context->section1_count, held);
        expect_index_agrees(context.get(), "replaced among colliding pairs", pairs);
    }
    ASSERT_EQ(ox_mkn_reset(context.get()), ox_mkn_ok);

    // The random sequence, with the pairs each section holds kept here.
    std::map<std::pair<std::uint32_t, pair>, bool> holds;
    std::mt19937 random(77);
    for (unsigned step = 0; step < 600; ++step) {
        const pair p = pairs[random() % pairs.size()];
        const std::uint32_t selector = random() % 2 ? section_bit : 0;
        if (random() % 8 < 5) {
            ASSERT_EQ(add(p, random() % 3 == 0 ? 64 : 16, selector), ox_mkn_ok);
            holds[{selector, p}] = true;
        } else {
            const bool held_it = holds[{selector, p}];
            EXPECT_EQ(ox_mkn_delete_record(context.get(), p.first, p.second | selector),
                      held_it ? ox_mkn_ok : ox_mkn_bad_argument);
            holds[{selector, p}] = false;
        }
        std::uint32_t in_first = 0, in_second = 0;
        for (const auto &[where, is_held] : holds)
            (where.first == 0 ? in_first : in_second) += is_held ? 1 : 0;
        ASSERT_EQ(context->section1_count, in_first) << "step " << step;
        ASSERT_EQ(context->section2_count, in_second) << "step " << step;
        expect_index_agrees(context.get(), "a random step", pairs);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// A section loaded past three quarters of its slots walks, with the walk's
// results; deleting back under that load rebuilds the table.
TEST(StoreIndex, PastItsLoadTheSectionWalksAndComesBack) {
    context_ptr context = make_context(160, 0);  // 10 slots: answers up to 7 records
    ASSERT_TRUE(context);
    const std::uint8_t value = 1;
    for (std::uint16_t name = 0; name < 20; ++name) {
        ASSERT_EQ(ox_mkn_add_record(context.get(), ox_mkn_dfid_u8, name, &value, 0, nullptr),
                  ox_mkn_ok);
        EXPECT_EQ(index_answers(section_of(context.get(), 0)), name < 7) << name;
        expect_index_agrees(context.get(), "filling");
    }
    // The same pairs again: found by the walk, rewritten in place.
    for (std::uint16_t name = 0; name < 20; ++name)
        ASSERT_EQ(ox_mkn_add_record(context.get(), ox_mkn_dfid_u8, name, &value, 0, nullptr),
                  ox_mkn_ok);
    EXPECT_EQ(context->section1_count, 20u);
    for (std::uint16_t name = 19; name >= 3; --name) {
        ASSERT_EQ(ox_mkn_delete_record(context.get(), ox_mkn_dfid_u8, name), ox_mkn_ok);
        expect_index_agrees(context.get(), "emptying");
    }
    EXPECT_TRUE(index_answers(section_of(context.get(), 0)));
}

// Conversion keeps the pairs a blob holds twice; the first in chain order is
// the one found, and when it goes the next one takes its place.
TEST(StoreIndex, PairsHeldTwiceFindTheFirstInChainOrder) {
    const std::vector<std::uint8_t> blob = testing_support::blob_builder()
                                               .record(1, 5, {1, 1})
                                               .record(2, 6, {9})
                                               .record(1, 5, {2, 2, 2})
                                               .record(1, 5, {3})
                                               .record(3, 5, {4, 4})
                                               .build();
    std::vector<std::uint8_t> roomy = blob;
    roomy.resize(blob.size() + 200, 0);  // free space, so that the index answers
    const ox_mkn_buffer view{roomy.data(), static_cast<std::uint32_t>(roomy.size())};
    context_ptr context(ox_mknt_to_mkn(&view));
    ASSERT_TRUE(context);
    ASSERT_EQ(context->section1_count, 5u);
    ASSERT_TRUE(index_answers(section_of(context.get(), 0)));
    expect_index_agrees(context.get(), "converted");

    // The steps, each followed by the offset and size the pair (1, 5) is
    // found at, as the walk finds it.
    const std::uint8_t two[2] = {8, 8};
    const struct {
        const char *what;
        int op;  // 0: delete (1, 5); 1: add (1, 5) with count elements
        std::uint32_t count;
        std::uint32_t offset, size;
    } steps[] = {
        {"same size rewrites the first in place", 1, 2, 0, 10},
        {"deleting the first finds the second", 0, 0, 9, 11},
        {"another size removes the first and appends after the third", 1, 2, 9, 9},
        {"deleting again finds the appended copy", 0, 0, 19, 10},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.op == 0) {
            ASSERT_EQ(ox_mkn_delete_record(context.get(), 1, 5), ox_mkn_ok);
        } else {
            ASSERT_EQ(ox_mkn_add_record(context.get(), 1, 5, two, s.count, nullptr), ox_mkn_ok);
        }
        expect_index_agrees(context.get(), s.what);
        std::uint32_t offset = 0, size = 0;
        ASSERT_EQ(index_find(section_of(context.get(), 0), 1, 5, offset, size),
                  index_lookup::found);
        EXPECT_EQ(offset, s.offset);
        EXPECT_EQ(size, s.size);
    }
}

// Slots changed behind the store's back: lookups, replacements, removals and
// appends stay inside the block (AddressSanitizer watches its bounds), the
// chains stay well-formed, and a reset makes the index exact again.
TEST(StoreIndex, TamperedSlotsNeverLeadOutsideTheBlock) {
    enum kind { fixed, other_section, next_slot };
    const struct {
        const char *what;
        kind how;
        std::uint32_t value;  // fixed: every slot's value
    } cases[] = {
        {"past the chain end", fixed, 300},
        {"past the block", fixed, 0xFFFFFFF0u},
        {"the largest value", fixed, 0xFFFFFFFFu},
        {"into a payload", fixed, 1 + 8 + 3},
        {"at another record", fixed, 1},
        {"section 1's slots into section 2", other_section, 0},
        {"each slot at the record of the next slot", next_slot, 0},
    };
    const std::uint8_t values[40] = {5};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        context_ptr context = make_context(512, 256);
        ASSERT_TRUE(context);
        for (std::uint16_t name = 0; name < 12; ++name) {
            ASSERT_EQ(ox_mkn_add_record(context.get(), 1, name, values, name % 5, nullptr),
                      ox_mkn_ok);
            ASSERT_EQ(ox_mkn_add_record(context.get(), 1, name | section_bit, values, 2, nullptr),
                      ox_mkn_ok);
        }
        for (const std::uint32_t selector : {0u, section_bit}) {
            const section_ref section = section_of(context.get(), selector);
            ASSERT_TRUE(index_answers(section));
            std::vector<std::uint32_t> slots(section.slot_count);
            std::memcpy(slots.data(), section.index, 4 * slots.size());
            // The offset field changes and each taken slot keeps its tag, so
            // the lookups that meet it read where it now leads.
            const std::uint32_t mask = section.slot_offset_mask;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                std::uint32_t field = c.value & mask;
                if (c.how == other_section) field = selector != 0 ? 1 : 512 + 1;
                if (c.how == next_slot) field = slots[(i + 1) % slots.size()] & mask;
                const std::uint32_t v =
                    c.how == fixed && c.value > mask ? c.value : (slots[i] & ~mask) | field;
                std::memcpy(section.index + 4 * i, &v, 4);
            }
        }
        for (std::uint16_t name = 0; name < 16; ++name) {
            for (const std::uint32_t selector : {0u, section_bit}) {
                const std::uint32_t n = name | selector;
                const std::int32_t replaced =
                    ox_mkn_add_record(context.get(), 1, n, values, (name + 1) % 4, nullptr);
                EXPECT_TRUE(replaced == ox_mkn_ok || replaced == ox_mkn_no_room);
                const std::int32_t deleted = ox_mkn_delete_record(context.get(), 1, n / 2);
                EXPECT_TRUE(deleted == ox_mkn_ok || deleted == ox_mkn_bad_argument);
                const std::int32_t kept =
                    ox_mkn_add_record(context.get(), 1, n, values, name % 3, nullptr);
                EXPECT_TRUE(kept == ox_mkn_ok || kept == ox_mkn_no_room);
            }
        }
        // Each section is still a chain of its count, and the blob of both
        // is walkable.
        for (const std::uint32_t selector : {0u, section_bit}) {
            const section_ref section = section_of(context.get(), selector);
            ox_mkn::record_chain chain(section.data, section.begin, *section.end);
            ox_mkn::chain_record record{};
            std::uint32_t walked = 0;
            while (chain.next(record) == ox_mkn::chain_step::record) ++walked;
            EXPECT_EQ(chain.offset(), *section.end);
            EXPECT_EQ(walked, *section.count);
        }
        std::int32_t count = 0;
        const ox_mkn_buffer blob = ox_mkn_prepare(context.get(), ox_mkn_section_2);
        EXPECT_EQ(ox_mkn_get_record_headers(&blob, &count, nullptr), ox_mkn_ok);
        ASSERT_EQ(ox_mkn_reset(context.get()), ox_mkn_ok);
        for (std::uint16_t name = 0; name < 8; ++name)
            ASSERT_EQ(ox_mkn_add_record(context.get(), 1, name, values, 3, nullptr), ox_mkn_ok);
        expect_index_agrees(context.get(), "after the reset");
    }
}
