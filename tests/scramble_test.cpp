// Key ids, transform words and the payload transform.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "oracles/scramble.hpp"
#include "ox_mkn.h"
#include "scramble/scramble.hpp"

namespace {

// The generator is taken by reference, so successive calls continue one sequence and a fixed seed
// gives the same keys on every run. Each byte is the low 8 bits of one 32-bit draw.
std::array<std::uint8_t, 16> random_key(std::mt19937 &rng) {
    std::array<std::uint8_t, 16> key{};
    for (auto &b : key) b = static_cast<std::uint8_t>(rng());
    return key;
}

}  // namespace

TEST(TableUnique, Cases) {
    EXPECT_EQ(ox_mkn_is_table_unique(0, nullptr), 1);
    const std::uint8_t one[1] = {5};
    EXPECT_EQ(ox_mkn_is_table_unique(1, one), 1);
    std::uint8_t all[257];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    // A byte has only 256 values, so a 257th entry must repeat one; here it repeats the 0 at the
    // start, and only a count of 257 reaches it.
    all[256] = 0;
    EXPECT_EQ(ox_mkn_is_table_unique(256, all), 1);
    EXPECT_EQ(ox_mkn_is_table_unique(257, all), 0);
    all[255] = all[0];  // first and last positions equal
    EXPECT_EQ(ox_mkn_is_table_unique(256, all), 0);
    // A count of 255 leaves out the changed last entry, so the values 0 to 254 are still distinct.
    EXPECT_EQ(ox_mkn_is_table_unique(255, all), 1);
    EXPECT_EQ(ox_mkn_is_table_unique(256, ox_mkn_id_table_v01), 1);
    EXPECT_EQ(ox_mkn_is_table_unique(256, ox_mkn_form_table_v01), 1);
}

TEST(KeyFunctions, NullKeyMeansNoKey) {
    EXPECT_EQ(ox_mkn_calculate_key_id(nullptr), 0);
    EXPECT_EQ(ox_mkn_transform_key(nullptr), 0u);
}

TEST(KeyFunctions, AgreeWithThePlainDefinitionAndNeverYieldZeroBytes) {
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const auto key = random_key(rng);
        const auto before = key;
        const std::uint8_t id = ox_mkn_calculate_key_id(key.data());
        const std::uint32_t word = ox_mkn_transform_key(key.data());
        ASSERT_EQ(id, plain::key_id(key.data()));
        ASSERT_EQ(word, plain::transform_word(key.data()));
        ASSERT_NE(id, 0);
        // Each byte of the word is a key hash of its own, and a hash of 0 is replaced by 1, so no
        // byte may be zero.
        for (int b = 0; b < 4; ++b) ASSERT_NE((word >> (8 * b)) & 0xFF, 0u);
        // The folds change key bytes along the way, so they must work on a copy and leave the
        // caller's key alone.
        ASSERT_EQ(key, before);
    }
}

TEST(KeyFunctions, PearsonValueZeroMapsToOne) {
    // Find keys whose plain Pearson value is 0 and 1 by walking the table
    // backwards: the last byte picks the final table entry.
    std::uint8_t zero_key[16] = {};
    std::uint8_t h = 0;
    // After 15 zero bytes h is the running hash, and the result is table[h ^ last byte]. A last
    // byte of h ^ index therefore lands on table[index], whichever index is wanted.
    for (int i = 0; i < 15; ++i) h = ox_mkn_id_table_v01[h ^ zero_key[i]];
    int index_of_zero = 0;
    int index_of_one = 0;
    for (int i = 0; i < 256; ++i) {
        if (ox_mkn_id_table_v01[i] == 0) index_of_zero = i;
        if (ox_mkn_id_table_v01[i] == 1) index_of_one = i;
    }
    std::uint8_t one_key[16] = {};
    zero_key[15] = static_cast<std::uint8_t>(h ^ index_of_zero);
    one_key[15] = static_cast<std::uint8_t>(h ^ index_of_one);
    // The first key reaches 1 through the replacement of 0 and the second directly, so these two
    // different keys share an id.
    EXPECT_EQ(ox_mkn_calculate_key_id(zero_key), 1);
    EXPECT_EQ(ox_mkn_calculate_key_id(one_key), 1);
}

TEST(KeyFunctions, TableWithARepeatedValueGivesOneForEveryKey) {
    std::uint8_t broken[256];
    std::memcpy(broken, ox_mkn_id_table_v01, 256);
    // One repeated value is enough: the hash returns 1 before it reads the key, and four such
    // hashes make the word 0x01010101.
    broken[200] = broken[10];
    std::mt19937 rng(3);
    for (int i = 0; i < 100; ++i) {
        const auto key = random_key(rng);
        EXPECT_EQ(ox_mkn::key_id_with_table(broken, key.data()), 1);
        EXPECT_EQ(ox_mkn::transform_word_with_table(broken, key.data()), 0x01010101u);
        EXPECT_EQ(ox_mkn::key_id_with_table(ox_mkn_id_table_v01, key.data()),
                  ox_mkn_calculate_key_id(key.data()));
        EXPECT_EQ(ox_mkn::transform_word_with_table(ox_mkn_id_table_v01, key.data()),
                  ox_mkn_transform_key(key.data()));
    }
    // The missing key takes precedence over the bad table: the result is 0, not 1.
    EXPECT_EQ(ox_mkn::key_id_with_table(broken, nullptr), 0);
}

TEST(TransformData, RefusesNullBufferAndZeroLength) {
    std::uint8_t byte = 0x42;
    EXPECT_EQ(ox_mkn_transform_data(0x12345678, nullptr, 4), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_transform_data(0x12345678, &byte, 0), ox_mkn_bad_argument);
    EXPECT_EQ(byte, 0x42);
}

TEST(TransformData, KeystreamPositions) {
    const std::uint32_t word = 0xA1B2C3D4;
    std::uint8_t one[1] = {0};
    ox_mkn_transform_data(word, one, 1);
    EXPECT_EQ(one[0], ox_mkn_form_table_v01[0xD4]);
    std::uint8_t two[2] = {0, 0};
    ox_mkn_transform_data(word, two, 2);
    // The word turns right by 3 bits per byte, so the second index is bits 3 to 10: 0x7A for this
    // word.
    EXPECT_EQ(two[1], ox_mkn_form_table_v01[(word >> 3) & 0xFF]);
    std::uint8_t eleven[11] = {};
    ox_mkn_transform_data(word, eleven, 11);
    // Byte 10 comes after ten turns of 3 bits, where the low byte takes in bits from the top of
    // the word: the index is 0x52.
    const std::uint32_t rotated = (word >> 30) | (word << 2);  // right by 30 bits
    EXPECT_EQ(eleven[10], ox_mkn_form_table_v01[rotated & 0xFF]);
    std::uint8_t zeros[5] = {};
    ox_mkn_transform_data(0, zeros, 5);
    for (std::uint8_t b : zeros) EXPECT_EQ(b, ox_mkn_form_table_v01[0]);
}

TEST(TransformData, SixtyFourEqualBytesGiveTwoEqualHalves) {
    std::uint8_t buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    ox_mkn_transform_data(0x9E3779B9, buffer, sizeof buffer);
    // 32 turns of 3 bits make 96, three full turns of a 32-bit word, so the keystream repeats
    // every 32 bytes.
    EXPECT_EQ(std::memcmp(buffer, buffer + 32, 32), 0);
}

TEST(TransformData, MatchesThePlainTransformAndIsItsOwnInverse) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> plain(5000);
    for (auto &b : plain) b = static_cast<std::uint8_t>(rng());
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t word = static_cast<std::uint32_t>(rng());
        const std::uint32_t offset = rng() % 8;
        // The first 101 rounds take each length from 1 to 101 once; later ones draw 1 to 4000,
        // which with an offset of at most 7 stays inside the 5000 bytes.
        const std::uint32_t length =
            round < 101 ? static_cast<std::uint32_t>(round) + 1 : rng() % 4000 + 1;
        std::vector<std::uint8_t> fast(plain.begin() + offset, plain.begin() + offset + length);
        std::vector<std::uint8_t> slow = fast;
        ox_mkn_transform_data(word, fast.data(), length);
        // The local vector does not hide the namespace of the same name, since a name before :: is
        // looked up only among namespaces and types.
        plain::transform(word, slow.data(), length);
        ASSERT_EQ(fast, slow) << "length " << length;
        // A prefix of the scrambled bytes descrambles to the plain prefix.
        const std::uint32_t prefix = length / 2 + 1;
        // Each keystream byte depends on the word and its position alone, so a shorter call undoes
        // the start of a longer one. The prefix never exceeds the length: 1 gives 1, 2 gives 2, 3
        // gives 2.
        ox_mkn_transform_data(word, fast.data(), prefix);
        ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + prefix, plain.begin() + offset));
        ox_mkn_transform_data(word, slow.data(), length);
        ASSERT_TRUE(std::equal(slow.begin(), slow.end(), plain.begin() + offset));
    }
}
