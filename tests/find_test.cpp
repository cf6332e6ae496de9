// The blob finder against a plain scan that judges every offset on its own:
// whole windows and streams cut into windows of random sizes, with the
// chains judged plainly, by the forest and by the automatic choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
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
    bool tell_end = false;  // the finder is told where the stream ends
};

std::vector<plain::found> find_all(const bytes &all, std::mt19937 &rng, std::size_t first_window,
                                   way how, std::uint32_t capacity,
                                   std::uint64_t *steps = nullptr) {
    finder_ptr finder;
    finder.f->method = how.chains;
    finder.f->always_prefix_sums = how.prefix_sums;
    finder.f->forest.portable_count = how.portable_count;
    if (how.tell_end) {
        EXPECT_EQ(ox_mkn_finder_set_stream_end(finder.f, all.size()), ox_mkn_ok);
    }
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
        if (steps != nullptr) *steps = finder.f->steps;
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
                           {describe_method::forest, true, true},
                           {describe_method::automatic, false, false, true}};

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
            const std::uint32_t claim = static_cast<std::uint32_t>(w.size() - 8 - at);
            testing_support::put_u32(w, at, OX_MKN_MAGIC);  // in host order, whatever rng gave
            testing_support::put_u32(w, at + 4, claim);
            testing_support::put_u32(w, at + 20, 0);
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

// What one call reports: the blobs' offsets and the status.
struct outcome {
    std::vector<std::uint64_t> offsets;
    std::uint32_t state;
    std::uint64_t resume;
    std::uint64_t need_end;

    friend bool operator==(const outcome &, const outcome &) = default;
};

std::ostream &operator<<(std::ostream &os, const outcome &o) {
    os << "{[";
    for (std::uint64_t x : o.offsets) os << ' ' << x;
    return os << " ], state " << o.state << ", resume " << o.resume << ", need_end " << o.need_end
              << '}';
}

outcome find_once(ox_mkn_finder *finder, const std::uint8_t *data, std::uint32_t length,
                  std::uint64_t offset, std::uint64_t from, std::uint32_t flags,
                  std::uint32_t capacity) {
    std::vector<ox_mkn_found_blob> found(capacity + 1);
    ox_mkn_find_status status{};
    const ox_mkn_buffer w{const_cast<std::uint8_t *>(data), length};  // only read
    EXPECT_EQ(ox_mkn_find_blob(finder, &w, offset, from, flags, found.data(), capacity, &status),
              ox_mkn_ok);
    outcome o{{}, status.state, status.resume, status.need_end};
    for (std::uint32_t i = 0; i < status.count; ++i) o.offsets.push_back(found[i].offset);
    return o;
}

// A valid blob of exactly size bytes (at least 32): one record of u8 values.
bytes blob_of_size(std::uint32_t size) {
    return testing_support::blob_builder()
        .record(ox_mkn_dfid_u8, 5, bytes(size - 32, 0x5A))
        .build();
}

void plant(bytes &w, std::size_t at, const bytes &blob) {
    std::copy(blob.begin(), blob.end(), w.begin() + static_cast<std::ptrdiff_t>(at));
}

constexpr std::uint32_t more = ox_mkn_find_more;
constexpr std::uint32_t next_window = ox_mkn_find_window;
constexpr std::uint32_t done = ox_mkn_find_done;

// A window is the finder's until a call names another: another buffer, the
// same buffer grown or refilled at another offset, or a lower from than the
// one it was judged from is judged afresh, never answered from what the
// finder learnt of the last one.
TEST(FindBlob, AnotherWindowIsJudgedAfresh) {
    const bytes blob72 = blob_of_size(72);
    {
        SCOPED_TRACE("another buffer at the same offset, length and flags");
        finder_ptr finder;
        bytes a(400, 0);
        plant(a, 0, blob72);
        plant(a, 200, blob72);
        const bytes zeros(400, 0);
        EXPECT_EQ(find_once(finder.f, a.data(), 400, 0, 0, ox_mkn_find_last, 1),
                  (outcome{{0}, more, 200, 0}));
        EXPECT_EQ(find_once(finder.f, zeros.data(), 400, 0, 200, ox_mkn_find_last, 1),
                  (outcome{{}, done, 400, 0}));
    }
    {
        SCOPED_TRACE("a window grown in place");
        finder_ptr finder;
        bytes buf(400, 0);
        plant(buf, 10, blob72);
        EXPECT_EQ(find_once(finder.f, buf.data(), 50, 0, 0, 0, 4),
                  (outcome{{}, next_window, 10, 82}));
        EXPECT_EQ(find_once(finder.f, buf.data(), 400, 0, 10, 0, 4),
                  (outcome{{10}, next_window, 377, 401}));
    }
    {
        SCOPED_TRACE("the same buffer refilled with other bytes of the stream");
        finder_ptr finder;
        bytes stream(800, 0);
        plant(stream, 500, blob72);
        bytes buf(stream.begin(), stream.begin() + 400);
        EXPECT_EQ(find_once(finder.f, buf.data(), 400, 0, 0, 0, 4),
                  (outcome{{}, next_window, 377, 401}));
        std::copy(stream.begin() + 300, stream.begin() + 700, buf.begin());
        EXPECT_EQ(find_once(finder.f, buf.data(), 400, 300, 377, 0, 4),
                  (outcome{{500}, next_window, 677, 701}));
    }
    {
        SCOPED_TRACE("the same window from a lower from");
        finder_ptr finder;
        bytes w(400, 0);
        plant(w, 10, blob72);
        plant(w, 100, blob72);
        EXPECT_EQ(find_once(finder.f, w.data(), 400, 0, 50, ox_mkn_find_last, 4),
                  (outcome{{100}, done, 400, 0}));
        EXPECT_EQ(find_once(finder.f, w.data(), 400, 0, 5, ox_mkn_find_last, 4),
                  (outcome{{10, 100}, done, 400, 0}));
    }
}

// The work of judging hostile windows (a magic every 16 bytes claiming
// almost to the end, over 16-byte records; and with exact ends, so that
// every chain tiles its claim) grows with the window, not with its square:
// four times the bytes cost about four times the steps (walking every chain
// plainly, or summing every tiled claim directly, would cost sixteen times).
// Streamed from a 64 KiB window grown as the header asks, the windows judged
// add up to about three times the whole stream's work at most.
TEST(FindBlob, HostileWindowsCostLinearSteps) {
    std::mt19937 rng(6);
    for (bool exact : {false, true}) {
        std::uint64_t whole[2] = {};
        std::uint64_t streamed[2] = {};
        for (int k = 0; k < 2; ++k) {
            const bytes w = hostile(rng, (std::size_t{512} << 10 << (2 * k)) / 16, exact);
            const auto expected = find_all(w, rng, w.size(), methods[0], 64, &whole[k]);
            EXPECT_EQ(find_all(w, rng, std::size_t{1} << 16, methods[0], 64, &streamed[k]),
                      expected);
            EXPECT_LT(streamed[k], 4 * whole[k])
                << (exact ? "exact ends" : "ends apart") << ", " << (w.size() >> 10) << " KiB";
        }
        EXPECT_GT(whole[0], 0u);
        EXPECT_LT(whole[1], 6 * whole[0])
            << (exact ? "exact ends" : "ends apart") << ": " << whole[0] << " steps at 512 KiB, "
            << whole[1] << " at 2 MiB";
    }
}

// Told where the stream ends, the finder refutes a claim past it at once,
// so that no window is grown for it; a window reaching that end is the
// last; a window past it is refused.
TEST(FindBlob, AClaimPastTheStreamEndToldIsRefutedAtOnce) {
    bytes w(4096, 0);
    // A false candidate at 0 claiming 3 GiB, whose first record claims 2 GiB.
    testing_support::put_u32(w, 0, OX_MKN_MAGIC);
    testing_support::put_u32(w, 4, 3u << 30);
    testing_support::put_u32(w, 24, 1u << 31);
    plant(w, 1000, blob_of_size(72));
    struct tell {
        std::uint64_t stream_end;
        outcome first;  // the window [0, 2048) without the last flag
    };
    const tell cases[] = {
        {UINT64_MAX, {{}, next_window, 0, 24 + (std::uint64_t{1} << 31) + 8}},
        {std::uint64_t{64} << 20, {{1000}, next_window, 2025, 2049}},
        {4096, {{1000}, next_window, 2025, 2049}},
        {2048, {{1000}, done, 2048, 0}},  // the window reaches the end: the last
    };
    for (const tell &c : cases) {
        finder_ptr finder;
        ASSERT_EQ(ox_mkn_finder_set_stream_end(finder.f, c.stream_end), ox_mkn_ok);
        EXPECT_EQ(find_once(finder.f, w.data(), 2048, 0, 0, 0, 4), c.first) << c.stream_end;
    }
    finder_ptr finder;
    ASSERT_EQ(ox_mkn_finder_set_stream_end(finder.f, 2047), ox_mkn_ok);
    ox_mkn_find_status status{};
    const ox_mkn_buffer window{w.data(), 2048};
    EXPECT_EQ(ox_mkn_find_blob(finder.f, &window, 0, 0, 0, nullptr, 0, &status),
              ox_mkn_bad_argument);
    const ox_mkn_buffer beyond{w.data(), 16};
    EXPECT_EQ(ox_mkn_find_blob(finder.f, &beyond, 2040, 2040, 0, nullptr, 0, &status),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_finder_set_stream_end(nullptr, 0), ox_mkn_bad_argument);
    // Told again, the end changes the verdict on the same window.
    ASSERT_EQ(ox_mkn_finder_set_stream_end(finder.f, UINT64_MAX), ox_mkn_ok);
    EXPECT_EQ(find_once(finder.f, w.data(), 2048, 0, 0, 0, 4), cases[0].first);
    ASSERT_EQ(ox_mkn_finder_set_stream_end(finder.f, 4096), ox_mkn_ok);
    EXPECT_EQ(find_once(finder.f, w.data(), 2048, 0, 0, 0, 4), cases[2].first);
}

}  // namespace
