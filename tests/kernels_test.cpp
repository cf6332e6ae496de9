// The byte kernels on every instruction-set path, against the plain
// byte-at-a-time versions: random bytes at every length from 0 to 300 (every
// remainder after a whole round of each path's unrolled loop, 64 or 128
// bytes) and at larger ones, from every offset of a 32-byte window, with
// guard bytes around the range that must not change.  A path the CPU or the
// build lacks is skipped, by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/bytes.hpp"
#include "kernels/kernels.hpp"
#include "oracles/byte_order.hpp"
#include "oracles/checksums.hpp"
#include "oracles/scramble.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"
#include "support/blob_builder.hpp"

namespace kernels = ox_mkn::kernels;
using kernels::path;

namespace {

const char *name_of(path p) {
    switch (p) {
    case path::portable:
        return "portable";
    case path::sse2:
        return "sse2";
    case path::avx2:
        return "avx2";
    case path::neon:
        return "neon";
    }
    return "?";
}

std::vector<std::uint32_t> lengths() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = 0; n <= 300; ++n) out.push_back(n);
    // 8192 bytes: the most the NEON byte sum adds into 16-bit lanes before it
    // widens them; 8256, a multiple of 3, is all 0xFF bytes (below).
    for (std::uint32_t n : {1000u, 4095u, 4097u, 8191u, 8192u, 8193u, 8256u}) out.push_back(n);
    std::mt19937 rng(7);
    for (int i = 0; i < 20; ++i) out.push_back(rng() % 20000);
    out.push_back(65536 + 13);
    return out;
}

constexpr std::uint32_t guard = 40;
constexpr std::uint32_t max_offset = 32;

// A buffer with room for max_offset + n + guard random bytes.
std::vector<std::uint8_t> random_bytes(std::mt19937 &rng, std::uint32_t n) {
    std::vector<std::uint8_t> v(max_offset + n + guard);
    for (auto &b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

class Kernel : public testing::TestWithParam<path> {
protected:
    void SetUp() override {
        if (!kernels::path_available(GetParam()))
            GTEST_SKIP() << "this CPU has no " << name_of(GetParam());
    }
    path via() const { return GetParam(); }
};

TEST_P(Kernel, SumsMatchThePlainSums) {
    std::mt19937 rng(1);
    for (std::uint32_t n : lengths()) {
        auto bytes = random_bytes(rng, n);
        if (n % 3 == 0) std::fill(bytes.begin(), bytes.end(), 0xFF);  // the largest lane sums
        for (std::uint32_t offset = 0; offset < max_offset; offset += (n > 300 ? 7 : 1)) {
            const std::uint8_t *p = bytes.data() + offset;
            ASSERT_EQ(kernels::byte_sum(via(), p, n), plain::byte_sum(p, n))
                << "byte sum, length " << n << " offset " << offset;
            ASSERT_EQ(kernels::word_sum(via(), p, n), plain::word_sum(p, n))
                << "word sum, length " << n << " offset " << offset;
        }
    }
}

TEST_P(Kernel, SumsWrapModulo2To32) {
    // The byte sum of 17 MiB of 0xFF bytes passes 2^32 about once; the word
    // sum of them wraps at every second word.
    const std::uint32_t n = 17u << 20;
    std::vector<std::uint8_t> ones(n, 0xFF);
    ASSERT_EQ(kernels::byte_sum(via(), ones.data() + 1, n - 1),
              plain::byte_sum(ones.data() + 1, n - 1));
    ASSERT_EQ(kernels::word_sum(via(), ones.data() + 3, n - 3),
              plain::word_sum(ones.data() + 3, n - 3));
}

TEST_P(Kernel, TransformMatchesThePlainTransform) {
    std::mt19937 rng(2);
    for (std::uint32_t n : lengths()) {
        const auto bytes = random_bytes(rng, n);
        const std::uint32_t word = static_cast<std::uint32_t>(rng());
        std::uint8_t stream[kernels::keystream_period];
        ox_mkn::make_keystream(word, stream);
        for (std::uint32_t offset = 0; offset < max_offset; offset += (n > 300 ? 5 : 1)) {
            auto fast = bytes;
            auto slow = bytes;
            kernels::xor_stream(via(), fast.data() + offset, n, stream);
            plain::transform(word, slow.data() + offset, n);
            ASSERT_EQ(fast, slow) << "in place, length " << n << " offset " << offset;

            // The copying form leaves its source alone and writes only the
            // destination's n bytes.
            auto to = random_bytes(rng, n);
            auto expected = to;
            std::memcpy(expected.data() + (offset ^ 1), slow.data() + offset, n);
            kernels::xor_stream_copy(via(), to.data() + (offset ^ 1), bytes.data() + offset, n,
                                     stream);
            ASSERT_EQ(to, expected) << "copy, length " << n << " offset " << offset;
        }
    }
}

TEST_P(Kernel, ReversalMatchesThePlainReversal) {
    std::mt19937 rng(3);
    for (std::uint32_t width : {0u, 1u, 2u, 3u, 4u, 8u, 16u}) {
        for (std::uint32_t n : lengths()) {
            const auto bytes = random_bytes(rng, n);
            for (std::uint32_t offset = 0; offset < max_offset; offset += (n > 300 ? 5 : 1)) {
                auto fast = bytes;
                auto slow = bytes;
                kernels::reverse_elements(via(), fast.data() + offset, n, width);
                if (width == 2 || width == 4 || width == 8)
                    plain::reverse_elements(slow.data() + offset, n, width);
                ASSERT_EQ(fast, slow)
                    << "width " << width << " length " << n << " offset " << offset;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Kernel, testing::ValuesIn(kernels::all_paths),
                         [](const testing::TestParamInfo<path> &info) {
                             return std::string(name_of(info.param));
                         });

// The readers' inline copy against memcpy: every length (the inline sizes up
// to 64 bytes and the memcpy ones above), from and to every offset of the
// window; the destination's bytes around the range keep their values.
TEST(CopyBytes, MatchesMemcpyAndStaysInItsRange) {
    std::mt19937 rng(11);
    for (std::uint32_t n : lengths()) {
        if (n > 4097) continue;
        const std::vector<std::uint8_t> from = random_bytes(rng, n);
        for (std::uint32_t at = 0; at < max_offset; at += 3) {
            std::vector<std::uint8_t> got = random_bytes(rng, n);
            std::vector<std::uint8_t> want = got;
            const std::uint32_t source = (at * 7 + 5) % max_offset;
            ox_mkn::copy_bytes(got.data() + at, from.data() + source, n);
            std::memcpy(want.data() + at, from.data() + source, n);
            ASSERT_EQ(got, want) << "length " << n << " to offset " << at << " from " << source;
        }
    }
}

TEST(KernelDispatch, ChoosesAnAvailablePath) {
    EXPECT_TRUE(kernels::path_available(path::portable));
    EXPECT_TRUE(kernels::path_available(kernels::best_path()));
#if defined(__x86_64__)
    EXPECT_TRUE(kernels::path_available(path::sse2));  // part of the x86-64 baseline
#endif
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Every 64-bit ARM CPU has it: the NEON tests above must run, not skip.
    EXPECT_TRUE(kernels::path_available(path::neon));
    EXPECT_EQ(kernels::best_path(), path::neon);
#endif
}

// The whole byte-order conversion on random blobs: records of every width,
// payloads that are not a whole number of elements, and blobs cut short or
// ended by a zero-size record, against the plain conversion of the layout.
TEST(ChangeEndiannessKernels, MatchesThePlainConversionOnRandomBlobs) {
    std::mt19937 rng(4);
    const std::uint8_t formats[] = {0, 2, 3, 5, 7, 14, 15, 18, 200};
    for (int round = 0; round < 300; ++round) {
        testing_support::blob_builder builder;
        const int records = static_cast<int>(rng() % 6);
        for (int r = 0; r < records; ++r) {
            std::vector<std::uint8_t> payload(rng() % (r == 0 ? 3000 : 120));
            for (auto &b : payload) b = static_cast<std::uint8_t>(rng());
            builder.record(formats[rng() % sizeof formats], static_cast<std::uint16_t>(rng()),
                           payload, static_cast<std::uint8_t>(rng()));
        }
        if (round % 7 == 0) builder.raw_record(0, 5, 1, {1, 2, 3, 4});
        std::vector<std::uint8_t> fast = builder.build();
        if (round % 5 == 0 && fast.size() > 30) fast.resize(fast.size() - rng() % 20);
        std::vector<std::uint8_t> slow = fast;
        const auto length = static_cast<std::uint32_t>(fast.size());
        const ox_mkn_buffer blob{fast.data(), length};
        ASSERT_EQ(ox_mkn_change_endianness(&blob), plain::change_endianness(slow.data(), length))
            << "round " << round;
        ASSERT_EQ(fast, slow) << "round " << round;
        // And back again.
        ASSERT_EQ(ox_mkn_change_endianness(&blob), plain::change_endianness(slow.data(), length))
            << "round " << round;
        ASSERT_EQ(fast, slow) << "round " << round;
    }
}

// Reading with a key copies and descrambles in one pass; the bytes must be
// those of a copy followed by the plain transform, for every prefix length
// and wherever the payload lies in the blob.
TEST(GetRecordKernels, ReadWithAKeyMatchesCopyThenPlainTransform) {
    std::mt19937 rng(5);
    std::uint8_t key[16];
    for (int round = 0; round < 200; ++round) {
        for (auto &b : key) b = static_cast<std::uint8_t>(rng());
        testing_support::blob_builder builder;
        std::vector<std::uint8_t> lead(rng() % 40);  // moves the payload's alignment
        builder.record(ox_mkn_dfid_u8, 1, lead);
        std::vector<std::uint8_t> payload(round < 101 ? round : rng() % 5000);
        for (auto &b : payload) b = static_cast<std::uint8_t>(rng());
        builder.record(ox_mkn_dfid_u8, 2, payload);
        auto bytes = builder.build();
        const ox_mkn_buffer blob = testing_support::view(bytes);
        const auto wanted =
            static_cast<std::uint32_t>(payload.empty() ? 0 : rng() % payload.size() + 1);
        if (wanted == 0) continue;
        std::vector<std::uint8_t> out(wanted + 1, 0xA5);
        ox_mkn_record_header query{wanted, ox_mkn_dfid_u8, 0, 2};
        ASSERT_EQ(ox_mkn_get_record(&blob, key, &query, out.data()), ox_mkn_ok);
        std::vector<std::uint8_t> expected(payload.begin(), payload.begin() + wanted);
        plain::transform(plain::transform_word(key), expected.data(), wanted);
        expected.push_back(0xA5);
        ASSERT_EQ(out, expected) << "round " << round;
    }
}

}  // namespace
