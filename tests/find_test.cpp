// The blob finder against a plain scan that judges every offset on its own:
// whole windows and streams cut into windows of random sizes, with the
// chains judged plainly, by the forest and by the automatic choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "describe/finder.hpp"
#include "oracles/find.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;
using describe_method = ox_mkn::describe::chain_method;

struct finder_ptr {
    ox_mkn_finder *f = ox_mkn_finder_create();
    ~finder_ptr() { ox_mkn_finder_free(f); }
};

plain::found as_plain(const ox_mkn_found_blob &b) {
    return {b.offset, b.size, b.record_count, b.byte_order, b.checksum_rule};
}

// A real blob from a store: a few records in one or both sections, maybe
// with a word-sum checksum, maybe in the opposite byte order.
bytes make_blob(std::mt19937 &rng, const bytes &nested = {}) {
    const std::uint32_t cap1 = 64 + rng() % 200;
    ox_mkn_context *store = ox_mkn_init(0, cap1 + static_cast<std::uint32_t>(nested.size()), 128);
    const int records = static_cast<int>(rng() % 6);
    for (int i = 0; i < records; ++i) {
        const std::uint8_t values[16] = {static_cast<std::uint8_t>(rng()), 1, 2, 3, 4, 5, 6, 7};
        const std::uint32_t name =
            (rng() % 40) | (rng() % 3 == 0 ? std::uint32_t{ox_mkn_section_2} : 0u);
        (void)ox_mkn_add_record(store, 1 + rng() % 8, name, values, 1 + rng() % 2, nullptr);
    }
    if (!nested.empty())
        (void)ox_mkn_add_record(store, ox_mkn_dfid_u8, 99, nested.data(),
                                static_cast<std::uint32_t>(nested.size()), nullptr);
    const ox_mkn_buffer view = ox_mkn_prepare(store, ox_mkn_section_2);
    const auto *p = static_cast<const std::uint8_t *>(view.data);
    bytes out(p, p + view.length);
    ox_mkn_uninit(store);
    if (rng() % 3 == 0) {  // a word-sum checksum instead of the byte sum
        testing_support::put_u32(out, 20, 0);
        testing_support::put_u32(
            out, 20, plain::word_sum(out.data(), static_cast<std::uint32_t>(out.size())));
    }
    if (rng() % 2 == 0) {
        const ox_mkn_buffer b{out.data(), static_cast<std::uint32_t>(out.size())};
        EXPECT_EQ(ox_mkn_change_endianness(&b), ox_mkn_ok);
    }
    return out;
}

// Random bytes with blobs planted, some damaged, some overlapping, some
// nested in a record of another, and magic words planted on their own.
bytes make_window(std::mt19937 &rng, std::size_t length) {
    bytes w(length);
    for (auto &b : w) b = static_cast<std::uint8_t>(rng());
    const int plants = static_cast<int>(rng() % 8);
    for (int i = 0; i < plants; ++i) {
        bytes blob = rng() % 4 == 0 ? make_blob(rng, make_blob(rng)) : make_blob(rng);
        if (rng() % 4 == 0) blob[rng() % blob.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        if (blob.size() > length) continue;
        const std::size_t at = rng() % (length - blob.size() + 1);
        std::copy(blob.begin(), blob.end(), w.begin() + static_cast<std::ptrdiff_t>(at));
    }
    for (int i = static_cast<int>(rng() % 6); i > 0 && length >= 8; --i) {
        const std::size_t at = rng() % (length - 7);
        testing_support::put_u32(w, at, rng() % 2 ? OX_MKN_MAGIC : testing_support::swapped_magic);
        testing_support::put_u32(w, at + 4, static_cast<std::uint32_t>(24 + rng() % 300));
    }
    return w;
}

// One scan through the public loop, each window in a heap block of its own
// size (so a sanitizer sees any read past it).
struct way {
    describe_method chains;
    bool prefix_sums;
    bool portable_count = false;
};

std::vector<plain::found> find_all(const bytes &all, std::mt19937 &rng, std::size_t first_window,
                                   way how, std::uint32_t capacity) {
    finder_ptr finder;
    finder.f->method = how.chains;
    finder.f->always_prefix_sums = how.prefix_sums;
    finder.f->forest.portable_count = how.portable_count;
    std::vector<plain::found> out;
    std::vector<ox_mkn_found_blob> found(capacity);
    std::uint64_t begin = 0;
    std::uint64_t end = std::min<std::uint64_t>(all.size(), first_window);
    std::uint64_t from = 0;
    bytes window(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(end));
    for (int calls = 0; calls < 100000; ++calls) {
        const ox_mkn_buffer w{window.data(), static_cast<std::uint32_t>(window.size())};
        const std::uint32_t flags = end == all.size() ? ox_mkn_find_last : 0;
        ox_mkn_find_status status{};
        EXPECT_EQ(
            ox_mkn_find_blob(finder.f, &w, begin, from, flags, found.data(), capacity, &status),
            ox_mkn_ok);
        for (std::uint32_t i = 0; i < status.count; ++i) out.push_back(as_plain(found[i]));
        EXPECT_GE(status.resume, from);
        from = status.resume;
        if (status.state == ox_mkn_find_done) return out;
        if (status.state == ox_mkn_find_more) continue;
        EXPECT_EQ(status.state, std::uint32_t{ox_mkn_find_window});
        EXPECT_GT(status.need_end, status.resume);
        // A candidate at resume never asks for bytes past its own end.
        if (status.resume + 24 <= end) {
            const std::uint8_t *at = window.data() + (status.resume - begin);
            const plain::blob_order order = plain::order_of(at);
            if (order != plain::blob_order::neither) {
                const std::uint32_t size = order == plain::blob_order::host
                                               ? plain::host32(at + 4)
                                               : plain::swapped32(at + 4);
                EXPECT_LE(status.need_end, status.resume + size);
            }
        }
        // Grown at least twofold from resume, to need_end at least.
        const std::uint64_t grown = status.resume + 2 * (end - status.resume) + rng() % 64;
        end = std::min<std::uint64_t>(all.size(), std::max(status.need_end, grown));
        begin = status.resume;
        window.assign(all.begin() + static_cast<std::ptrdiff_t>(begin),
                      all.begin() + static_cast<std::ptrdiff_t>(end));
    }
    ADD_FAILURE() << "the scan did not end";
    return out;
}

constexpr way methods[] = {{describe_method::automatic, false},
                           {describe_method::plain, true},
                           {describe_method::forest, false},
                           {describe_method::forest, true, true}};

TEST(FindBlob, WholeWindowsMatchThePlainScan) {
    std::mt19937 rng(1);
    std::size_t blobs = 0;
    std::size_t opposite = 0;
    std::size_t nested = 0;
    for (int round = 0; round < 300; ++round) {
        const bytes w = make_window(rng, rng() % 3000);
        const auto expected = plain::scan(w);
        blobs += expected.size();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            opposite += expected[i].byte_order == ox_mkn_order_opposite;
            nested += i > 0 && expected[i].offset < expected[i - 1].offset + expected[i - 1].size;
        }
        for (way m : methods)
            ASSERT_EQ(find_all(w, rng, w.size(), m, 64), expected) << "round " << round;
    }
    // The windows hold what they are meant to: blobs of both orders, nested ones.
    EXPECT_GT(blobs, 300u);
    EXPECT_GT(opposite, 100u);
    EXPECT_GT(nested, 30u);
}

TEST(FindBlob, StreamsInRandomWindowsMatchThePlainScan) {
    std::mt19937 rng(2);
    for (int round = 0; round < 300; ++round) {
        const bytes w = make_window(rng, rng() % 4000);
        const auto expected = plain::scan(w);
        for (way m : methods) {
            const std::size_t first = 24 + rng() % 600;
            ASSERT_EQ(find_all(w, rng, first, m, 1 + rng() % 3), expected)
                << "round " << round << " first window " << first;
        }
    }
}

// Magic words every 16 bytes, each claiming a long run of 16-byte records
// that nearly reaches its end: the families that made a scan quadratic.
bytes hostile(std::mt19937 &rng, std::size_t units, bool exact_ends) {
    bytes w(units * 16);
    for (std::size_t u = 0; u < units; ++u) {
        const std::size_t at = u * 16;
        const bool swapped = rng() % 4 == 0;
        const std::uint32_t magic = swapped ? testing_support::swapped_magic : OX_MKN_MAGIC;
        // Exact: ending where a record of the long chain ends.
        const std::uint32_t claim =
            static_cast<std::uint32_t>(w.size() - at - (exact_ends ? 8 : rng() % 3));
        testing_support::put_u32(w, at, magic);
        testing_support::put_u32(w, at + 4, swapped ? __builtin_bswap32(claim) : claim);
        testing_support::put_u32(w, at + 8, 16);
        testing_support::put_u32(w, at + 12, 0);
    }
    return w;
}

TEST(FindBlob, HostileFamiliesMatchThePlainScan) {
    std::mt19937 rng(3);
    for (bool exact : {false, true}) {
        bytes w = hostile(rng, 200, exact);
        // One of them holds: its checksum word made its byte sum.
        const std::size_t at = 16 * 150;
        if (exact) {
            testing_support::put_u32(w, at + 20, 0);
            const std::uint32_t claim = static_cast<std::uint32_t>(w.size() - 8 - at);
            const std::uint8_t *p = w.data() + at;
            testing_support::put_u32(w, at + 20, plain::byte_sum(p + 24, claim - 24));
            // (The checksum word lies in the next unit's size word, so that
            // unit's claim changes; the plain scan judges it all the same.)
        }
        const auto expected = plain::scan(w);
        if (exact) {
            EXPECT_FALSE(expected.empty());
        }
        for (way m : methods) {
            EXPECT_EQ(find_all(w, rng, w.size(), m, 16), expected);
            EXPECT_EQ(find_all(w, rng, 100, m, 2), expected);
        }
    }
}

// Interleaved record chains written over random bytes, and magic words
// before a record boundary claiming to end where some chain has a record boundary,
// often one of another chain than their own; a third of them get the byte
// sum as their checksum.
bytes chain_soup(std::mt19937 &rng, std::size_t length) {
    bytes w(length);
    for (auto &b : w) b = static_cast<std::uint8_t>(rng());
    constexpr int chains = 6;
    std::vector<std::size_t> boundaries[chains];  // chains of odd number are swapped
    for (int chain = 0; chain < chains; ++chain) {
        for (std::size_t o = rng() % 64; o + 8 <= length;) {
            const std::uint32_t size = 8 + rng() % 40;
            testing_support::put_u32(w, o, chain % 2 ? __builtin_bswap32(size) : size);
            boundaries[chain].push_back(o);
            o += size;
        }
    }
    for (int i = 0; i < 20 && length > 64; ++i) {
        const int chain = static_cast<int>(rng() % chains);
        const auto &own = boundaries[chain];
        if (own.size() < 2) continue;
        const std::size_t k = rng() % (own.size() - 1);
        if (own[k] < 24) continue;
        const std::size_t at = own[k] - 24;
        // Its own chain's boundary, or any chain's.
        const auto &ends = rng() % 2 ? own : boundaries[rng() % chains];
        const std::size_t end = ends[rng() % ends.size()];
        if (end < at + 24) continue;
        const bool swapped = chain % 2 != 0;
        const auto size = static_cast<std::uint32_t>(end - at);
        testing_support::put_u32(w, at, swapped ? testing_support::swapped_magic : OX_MKN_MAGIC);
        testing_support::put_u32(w, at + 4, swapped ? __builtin_bswap32(size) : size);
        if (rng() % 3 != 0) {
            const std::uint32_t sum = plain::byte_sum(w.data() + at + 24, size - 24);
            testing_support::put_u32(w, at + 20, swapped ? __builtin_bswap32(sum) : sum);
        }
    }
    return w;
}

TEST(FindBlob, InterleavedChainsMatchThePlainScan) {
    std::mt19937 rng(5);
    std::size_t blobs = 0;
    for (int round = 0; round < 200; ++round) {
        const bytes w = chain_soup(rng, 200 + rng() % 2000);
        const auto expected = plain::scan(w);
        blobs += expected.size();
        for (way m : methods) {
            ASSERT_EQ(find_all(w, rng, w.size(), m, 64), expected) << "round " << round;
            ASSERT_EQ(find_all(w, rng, 64 + rng() % 512, m, 4), expected) << "round " << round;
        }
    }
    EXPECT_GT(blobs, 50u);
}

TEST(FindBlob, ABlobAtTheVeryEndOfAWindowAndAtEveryCut) {
    std::mt19937 rng(4);
    const bytes blob = make_blob(rng);
    bytes w(40, 0);
    w.insert(w.end(), blob.begin(), blob.end());
    const auto expected = plain::scan(w);
    ASSERT_EQ(expected.size(), 1u);
    for (std::size_t first = 1; first <= w.size(); ++first)
        ASSERT_EQ(find_all(w, rng, first, methods[0], 1), expected) << first;
}

TEST(FindBlob, RefusesBadArguments) {
    finder_ptr finder;
    std::uint8_t data[32] = {};
    ox_mkn_found_blob found[2];
    ox_mkn_find_status status{};
    const ox_mkn_buffer w{data, sizeof data};
    const ox_mkn_buffer null_data{nullptr, 4};
    struct bad_call {
        ox_mkn_finder *finder;
        const ox_mkn_buffer *window;
        std::uint64_t offset, from;
        std::uint32_t flags;
        ox_mkn_found_blob *found;
        std::uint32_t capacity;
        ox_mkn_find_status *status;
    };
    const bad_call calls[] = {
        {nullptr, &w, 0, 0, 0, found, 2, &status},
        {finder.f, nullptr, 0, 0, 0, found, 2, &status},
        {finder.f, &w, 0, 0, 0, found, 2, nullptr},
        {finder.f, &w, 0, 0, 0, nullptr, 1, &status},
        {finder.f, &null_data, 0, 0, 0, found, 2, &status},
        {finder.f, &w, 10, 9, 0, found, 2, &status},
        {finder.f, &w, 10, 43, 0, found, 2, &status},
        {finder.f, &w, 0, 0, 2, found, 2, &status},
    };
    for (const bad_call &c : calls) {
        EXPECT_EQ(ox_mkn_find_blob(c.finder, c.window, c.offset, c.from, c.flags, c.found,
                                   c.capacity, c.status),
                  ox_mkn_bad_argument);
    }
    EXPECT_EQ(status.count, 0u);
    // The empty window, and a window's end as from, are fine.
    const ox_mkn_buffer empty{nullptr, 0};
    EXPECT_EQ(ox_mkn_find_blob(finder.f, &empty, 5, 5, ox_mkn_find_last, nullptr, 0, &status),
              ox_mkn_ok);
    EXPECT_EQ(status.state, std::uint32_t{ox_mkn_find_done});
    EXPECT_EQ(ox_mkn_find_blob(finder.f, &w, 10, 42, 0, nullptr, 0, &status), ox_mkn_ok);
    EXPECT_EQ(status.state, std::uint32_t{ox_mkn_find_window});
    EXPECT_EQ(status.resume, 42u);
    ox_mkn_finder_free(nullptr);
}

}  // namespace
