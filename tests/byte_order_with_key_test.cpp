// Byte-order conversion that carries records scrambled under a key across to
// the other byte order with their values intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "oracles/byte_order.hpp"
#include "oracles/checksums.hpp"
#include "oracles/scramble.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/context_ptr.hpp"
#include "support/malformed_blobs.hpp"
#include "support/peer_blob.hpp"

using testing_support::blob_builder;
using testing_support::copy_of;
using testing_support::view;

namespace {

constexpr std::uint8_t own_key[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16,
                                      0x70, 0xc9, 0x2f, 0x84, 0xd3, 0x6b, 0x05, 0xfe};
constexpr std::uint8_t foreign_key[16] = {1,  1,  2,  3,   5,   8,   13, 21,
                                          34, 55, 89, 144, 233, 121, 98, 219};

// A record as it was added: where it lies, its format, the key it was
// scrambled under (or null) and the plain values' bytes in host order.
struct added_record {
    std::uint32_t offset;
    std::uint8_t format;
    const std::uint8_t *key;
    std::vector<std::uint8_t> values;
};

// A prepared blob of both sections, copied out of its store, and what went
// into it.
struct prepared_blob {
    std::vector<std::uint8_t> bytes;
    std::vector<added_record> records;
};

// Every format of each element width, under key A, key B and no key, with 0
// to 9 elements of random values; the records are located by walking the
// prepared blob.
prepared_blob random_blob(std::mt19937 &rng) {
    static constexpr std::uint8_t formats[] = {
        ox_mkn_dfid_u8,     ox_mkn_dfid_char, ox_mkn_dfid_s16, ox_mkn_dfid_u16, ox_mkn_dfid_u8q8,
        ox_mkn_dfid_s8q8,   ox_mkn_dfid_s32,  ox_mkn_dfid_u32, ox_mkn_dfid_f32, ox_mkn_dfid_u16q16,
        ox_mkn_dfid_s16q16, ox_mkn_dfid_s64,  ox_mkn_dfid_u64, ox_mkn_dfid_f64};
    const std::uint8_t *const keys[] = {own_key, own_key, foreign_key, nullptr};
    auto context = testing_support::make_context(900, 500);
    struct added {
        std::uint8_t format;
        std::uint16_t name;
        const std::uint8_t *key;
        std::vector<std::uint8_t> values;
    };
    std::vector<added> adds;
    for (std::uint16_t name = 1; name <= 28; ++name) {
        const std::uint8_t format = formats[rng() % std::size(formats)];
        const std::uint32_t count = rng() % 10;
        std::vector<std::uint8_t> values(count * plain::element_size(format));
        for (auto &v : values) v = static_cast<std::uint8_t>(rng());
        const std::uint8_t *key = keys[rng() % std::size(keys)];
        const std::uint32_t section = rng() % 2 ? ox_mkn_section_2 : 0;
        if (ox_mkn_add_record(context.get(), format, name | section, values.data(), count, key) ==
            ox_mkn_ok) {
            adds.push_back({format, name, key, values});
        }
    }
    prepared_blob out;
    const ox_mkn_buffer blob = ox_mkn_prepare(context.get(), ox_mkn_section_2);
    out.bytes = copy_of(blob);
    ox_mkn_walk walk;
    ox_mkn_record_header header;
    const void *payload = nullptr;
    EXPECT_EQ(ox_mkn_walk_begin(&walk, &blob), ox_mkn_ok);
    while (ox_mkn_walk_next(&walk, &header, &payload) == ox_mkn_ok) {
        const auto offset = static_cast<std::uint32_t>(
            static_cast<const std::uint8_t *>(payload) -
            static_cast<const std::uint8_t *>(blob.data) - OX_MKN_RECORD_HEADER_SIZE);
        const auto found = std::find_if(adds.begin(), adds.end(), [&](const added &a) {
            return a.name == header.name_id && a.format == header.data_format;
        });
        if (found == adds.end()) {
            EXPECT_EQ(header.name_id, 0);  // the filler
            continue;
        }
        out.records.push_back({offset, found->format, found->key, found->values});
    }
    EXPECT_EQ(out.records.size(), adds.size());
    return out;
}

std::vector<std::uint8_t> converted_plainly(std::vector<std::uint8_t> b) {
    ox_mkn_buffer blob = view(b);
    EXPECT_EQ(ox_mkn_change_endianness(&blob), ox_mkn_ok);
    return b;
}

std::uint32_t scrambled_under_other_keys(const prepared_blob &p, const std::uint8_t *key) {
    return static_cast<std::uint32_t>(
        std::count_if(p.records.begin(), p.records.end(),
                      [key](const added_record &r) { return r.key != nullptr && r.key != key; }));
}

}  // namespace

// What an opposite-order host reads after one keyed conversion: each record
// under the key, descrambled with it, holds its values byte-reversed; the
// other records are exactly as the plain conversion leaves them, those under
// key B counted; the checksum is the byte sum of the new bytes.  A second
// keyed conversion restores every byte.
TEST(ChangeEndiannessWithKey, CarriesScrambledValuesOfEveryWidthToTheOtherOrder) {
    std::mt19937 rng(14);
    for (int round = 0; round < 40; ++round) {
        const prepared_blob p = random_blob(rng);
        std::vector<std::uint8_t> b = p.bytes;
        ox_mkn_buffer blob = view(b);
        std::uint32_t others = ~0u;
        ASSERT_EQ(ox_mkn_change_endianness_with_key(&blob, own_key, &others), ox_mkn_ok);
        EXPECT_EQ(others, scrambled_under_other_keys(p, own_key));

        const std::vector<std::uint8_t> plain_converted = converted_plainly(p.bytes);
        EXPECT_TRUE(std::equal(b.begin(), b.begin() + 20, plain_converted.begin()));
        for (const added_record &r : p.records) {
            const std::uint32_t at = r.offset + OX_MKN_RECORD_HEADER_SIZE;
            const auto n = static_cast<std::uint32_t>(r.values.size());
            // Record headers are the plain conversion's.
            ASSERT_TRUE(std::equal(b.begin() + r.offset, b.begin() + at,
                                   plain_converted.begin() + r.offset));
            if (r.key != own_key) {
                EXPECT_TRUE(
                    std::equal(b.begin() + at, b.begin() + at + n, plain_converted.begin() + at))
                    << "format " << int{r.format};
                continue;
            }
            std::vector<std::uint8_t> read(b.begin() + at, b.begin() + at + n);
            plain::transform(plain::transform_word(own_key), read.data(), n);
            std::vector<std::uint8_t> want = r.values;
            plain::reverse_elements(want.data(), n, plain::element_size(r.format));
            EXPECT_EQ(read, want) << "format " << int{r.format} << ", " << n << " bytes";
        }
        EXPECT_EQ(plain::swapped32(b.data() + 20),
                  plain::byte_sum(b.data() + 24, blob.length - 24));

        ASSERT_EQ(ox_mkn_change_endianness_with_key(&blob, own_key, &others), ox_mkn_ok);
        EXPECT_EQ(b, p.bytes);
        EXPECT_EQ(others, scrambled_under_other_keys(p, own_key));
    }
}

// Without a matching key the result is the plain conversion's, byte for
// byte: a null key counts every scrambled record, a key of an id that no
// record carries counts them too, and a null count pointer is allowed.
TEST(ChangeEndiannessWithKey, WithoutAMatchingKeyIsThePlainConversion) {
    std::mt19937 rng(41);
    const std::uint8_t unused_key[16] = {0xEE};
    for (int round = 0; round < 20; ++round) {
        const prepared_blob p = random_blob(rng);
        const std::vector<std::uint8_t> plain_converted = converted_plainly(p.bytes);
        const std::uint32_t scrambled = scrambled_under_other_keys(p, nullptr);
        struct Case {
            const std::uint8_t *key;
            bool count;
        };
        for (const Case c : {Case{nullptr, true}, Case{nullptr, false}, Case{unused_key, true}}) {
            if (c.key != nullptr) {
                ASSERT_NE(ox_mkn_calculate_key_id(c.key), ox_mkn_calculate_key_id(own_key));
                ASSERT_NE(ox_mkn_calculate_key_id(c.key), ox_mkn_calculate_key_id(foreign_key));
            }
            std::vector<std::uint8_t> b = p.bytes;
            ox_mkn_buffer blob = view(b);
            std::uint32_t others = ~0u;
            ASSERT_EQ(ox_mkn_change_endianness_with_key(&blob, c.key, c.count ? &others : nullptr),
                      ox_mkn_ok);
            EXPECT_EQ(b, plain_converted);
            EXPECT_EQ(others, c.count ? scrambled : ~0u);
        }
    }
}

// The checksum is recomputed only when it held as the byte sum of the
// record area in the input's order; a word-sum checksum, a wrong one, or a
// blob whose size reaches past the descriptor keeps its word, reversed.
TEST(ChangeEndiannessWithKey, RecomputesOnlyAChecksumThatHeldAsAByteSum) {
    const std::uint8_t own = ox_mkn_calculate_key_id(own_key);
    const std::vector<std::uint8_t> values = {0,    0,    0,    0xFF, 0x10, 0x20,
                                              0x30, 0x40, 0xAA, 0xBB, 0xCC, 0xDD};
    std::vector<std::uint8_t> scrambled = values;
    plain::transform(plain::transform_word(own_key), scrambled.data(), 12);
    const std::vector<std::uint8_t> good =
        blob_builder().record(ox_mkn_dfid_u32, 5, scrambled, own).record(2, 6, {9}).build();
    auto with_checksum = [](std::vector<std::uint8_t> b, std::uint32_t checksum) {
        plain::put_host32(b.data() + 20, checksum);
        return b;
    };
    std::vector<std::uint8_t> word_sum = with_checksum(good, 0);
    plain::put_host32(word_sum.data() + 20, plain::word_sum(word_sum.data(), 24 + 12 + 8 + 9));
    const ox_mkn_buffer word_sum_view = view(word_sum);
    ASSERT_TRUE(ox_mkn_is_valid(&word_sum_view, OX_MKN_MAGIC));

    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t length;
        bool recomputed;
    };
    const auto n = static_cast<std::uint32_t>(good.size());
    const Case cases[] = {
        {"byte sum", good, n, true},
        {"byte sum, descriptor longer than the blob", good, n + 5, true},
        {"word sum", word_sum, n, false},
        {"wrong checksum", with_checksum(good, 12345), n, false},
        {"size past the descriptor", good, n - 1, false},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> b = c.bytes;
        b.resize(std::max<std::size_t>(b.size(), c.length));
        ox_mkn_buffer blob{b.data(), c.length};
        const std::int32_t result = ox_mkn_change_endianness_with_key(&blob, own_key, nullptr);
        std::vector<std::uint8_t> expected = c.bytes;
        expected.resize(b.size());
        std::uint32_t others = 0;
        EXPECT_EQ(result,
                  plain::change_endianness_with_key(expected.data(), c.length, own_key, others))
            << c.what;
        EXPECT_EQ(b, expected) << c.what;
        const std::uint32_t checksum = plain::swapped32(b.data() + 20);
        if (c.recomputed) {
            EXPECT_EQ(checksum, plain::byte_sum(b.data() + 24, n - 24)) << c.what;
            EXPECT_NE(checksum, plain::host32(c.bytes.data() + 20)) << c.what;  // the bytes changed
        } else {
            EXPECT_EQ(checksum, plain::host32(c.bytes.data() + 20)) << c.what;
        }
        // Converted back, the blob is the input again.
        EXPECT_EQ(ox_mkn_change_endianness_with_key(&blob, own_key, nullptr), result) << c.what;
        b.resize(c.bytes.size());
        EXPECT_EQ(b, c.bytes) << c.what;
    }
}

// The plain conversion's checks, results and partial conversions apply,
// and the count is written on every return.
TEST(ChangeEndiannessWithKey, BrokenBlobsGiveThePlainConversionsResults) {
    for (auto c : testing_support::malformed_blobs()) {
        std::vector<std::uint8_t> plain_converted = c.bytes;
        ox_mkn_buffer plain_view{plain_converted.data(), c.length};
        const std::int32_t want = ox_mkn_change_endianness(&plain_view);
        ox_mkn_buffer blob{c.bytes.data(), c.length};
        std::uint32_t others = ~0u;
        EXPECT_EQ(ox_mkn_change_endianness_with_key(&blob, own_key, &others), want) << c.what;
        EXPECT_EQ(c.bytes, plain_converted) << c.what;
        EXPECT_EQ(others, 0u) << c.what;
    }
    // A break after a record under another key: that record is converted
    // and counted, the break and everything after it stay.
    const std::vector<std::uint8_t> payload = {1, 2, 3, 4};
    auto b = blob_builder()
                 .record(ox_mkn_dfid_u16, 1, payload, ox_mkn_calculate_key_id(foreign_key))
                 .raw_record(40, ox_mkn_dfid_u16, 2, payload, ox_mkn_calculate_key_id(foreign_key))
                 .build();
    const auto original = b;
    ox_mkn_buffer blob = view(b);
    std::uint32_t others = 0;
    EXPECT_EQ(ox_mkn_change_endianness_with_key(&blob, own_key, &others), ox_mkn_bad_data);
    EXPECT_EQ(others, 1u);
    EXPECT_TRUE(std::equal(b.begin() + 36, b.end(), original.begin() + 36));

    others = ~0u;
    EXPECT_EQ(ox_mkn_change_endianness_with_key(nullptr, own_key, &others), ox_mkn_bad_argument);
    EXPECT_EQ(others, 0u);
    ox_mkn_buffer no_data{nullptr, 24};
    EXPECT_EQ(ox_mkn_change_endianness_with_key(&no_data, nullptr, nullptr), ox_mkn_bad_argument);
    auto wrong_magic = blob_builder().magic("MKNS").build();
    const auto wrong_original = wrong_magic;
    ox_mkn_buffer wrong = view(wrong_magic);
    EXPECT_EQ(ox_mkn_change_endianness_with_key(&wrong, own_key, nullptr), ox_mkn_bad_data);
    EXPECT_EQ(wrong_magic, wrong_original);
}

// Scrambled records of every width as a peer of either byte order stores
// them (its own bytes scrambled under key A): after the keyed conversion
// where the peer's order is not this host's, key A reads back the values the
// peer stored, in host order.  The plain conversion gives them only for
// 1-byte elements, whose bytes keep their positions.
TEST(ChangeEndiannessWithKey, APeersScrambledRecordsOfEitherOrderGiveThePeersValues) {
    using testing_support::producer_order;
    const std::vector<testing_support::peer_record> records = testing_support::peer_records();
    for (const producer_order order : {producer_order::little, producer_order::big}) {
        SCOPED_TRACE(testing_support::name_of(order));
        testing_support::peer_blob peer(order);
        for (const auto &r : records) peer.record(r, own_key);
        const std::vector<std::uint8_t> stored = peer.build();
        const bool foreign = order != testing_support::host_order;

        std::vector<std::uint8_t> keyed = stored;
        std::vector<std::uint8_t> unkeyed = stored;
        ox_mkn_buffer keyed_blob = view(keyed);
        ox_mkn_buffer unkeyed_blob = view(unkeyed);
        if (foreign) {
            std::uint32_t others = ~0u;
            ASSERT_EQ(ox_mkn_change_endianness_with_key(&keyed_blob, own_key, &others), ox_mkn_ok);
            EXPECT_EQ(others, 0u);
            ASSERT_EQ(ox_mkn_change_endianness(&unkeyed_blob), ox_mkn_ok);
        }
        EXPECT_EQ(ox_mkn_is_valid(&keyed_blob, OX_MKN_MAGIC), 1);
        for (const auto &r : records) {
            const std::vector<std::uint8_t> want = testing_support::host_payload(r);
            const auto n = static_cast<std::uint32_t>(want.size());
            ox_mkn_record_header q{n, r.format, 0, r.name};
            std::vector<std::uint8_t> got(n);
            ASSERT_EQ(ox_mkn_get_record(&keyed_blob, own_key, &q, got.data()), ox_mkn_ok) << r.name;
            EXPECT_EQ(got, want) << "format " << int{r.format};

            ASSERT_EQ(ox_mkn_get_record(&unkeyed_blob, own_key, &q, got.data()), ox_mkn_ok);
            if (!foreign || plain::element_size(r.format) == 1) {
                EXPECT_EQ(got, want) << "plain conversion, format " << int{r.format};
            } else {
                EXPECT_NE(got, want) << "plain conversion, format " << int{r.format};
            }
        }
    }
}
