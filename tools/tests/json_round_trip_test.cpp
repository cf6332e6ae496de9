// mknt json then mknt build gives back a library-built blob byte for byte:
// random stores (both sections, replaced and deleted records that leave old
// bytes in the filler, scrambled records with and without their key at hand,
// payloads that numbers cannot carry), in either byte order.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "blob.hpp"
#include "blob_json.hpp"
#include "io.hpp"
#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

namespace {

const mkn::key key_a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const mkn::key key_b = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                        0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

// Formats with and without an element type of their own.
const std::uint8_t formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 14, 15, 16, 17, 18, 19, 77};

std::vector<std::byte> random_store_blob(std::mt19937 &rng) {
    const std::uint32_t capacity1 = rng() % 320;
    const std::uint32_t capacity2 = rng() % 200;
    auto created = mkn::store::create(capacity1, capacity2, rng());
    EXPECT_TRUE(created);
    mkn::store store = std::move(*created);
    const int operations = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < operations; ++i) {
        const auto f = static_cast<mkn::format>(formats[rng() % std::size(formats)]);
        const auto name = static_cast<std::uint16_t>(rng() % 6);
        const mkn::section where = rng() % 3 == 0 ? mkn::section::second : mkn::section::first;
        if (rng() % 5 == 0) {
            (void)store.erase(f, name, where);
            continue;
        }
        std::vector<std::byte> payload(mkn::element_size(f) * (rng() % 12));
        for (std::byte &b : payload) {
            // Mostly small bytes, so that floats are mostly numbers; some
            // random ones for NaNs, infinities and text that is not UTF-8.
            b = static_cast<std::byte>(rng() % 4 == 0 ? rng() : rng() % 64);
        }
        const int which_key = static_cast<int>(rng() % 4);
        const mkn::key *k = which_key == 1 ? &key_a : which_key == 2 ? &key_b : nullptr;
        (void)store.add_raw(f, name, payload, where, k);  // no_room is part of the game
    }
    const mkn::blob_scope scope =
        rng() % 4 == 0 ? mkn::blob_scope::first_section : mkn::blob_scope::both_sections;
    const mkn::blob_view blob = store.prepare(scope);
    return std::vector<std::byte>(blob.bytes().begin(), blob.bytes().end());
}

// Through the document's text, as the tool writes and reads it.
std::vector<std::byte> round_trip(const std::vector<std::byte> &bytes,
                                  const std::optional<mkn::key> &key,
                                  bool *two_sections = nullptr) {
    const mknt::loaded_blob blob = mknt::load_blob_bytes("blob", bytes);
    const mknt::json document = mknt::blob_to_json(blob, nullptr, key);
    if (two_sections != nullptr) *two_sections = document.contains("section2");
    return mknt::json_to_blob(mknt::json::parse(document.dump(2)), "doc.json", key);
}

}  // namespace

TEST(JsonRoundTrip, RandomStoresRebuildByteForByte) {
    std::mt19937 rng(61);
    int with_second_section = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<std::byte> original = random_store_blob(rng);
        if (round % 3 == 0) {
            ASSERT_EQ(mkn::change_byte_order(original), mkn::errc::ok);
        }
        for (const std::optional<mkn::key> &key :
             {std::optional<mkn::key>{}, std::optional<mkn::key>{key_a}}) {
            std::vector<std::byte> rebuilt;
            try {
                bool two_sections = false;
                rebuilt = round_trip(original, key, &two_sections);
                with_second_section += two_sections ? 1 : 0;
            } catch (const mknt::failure &f) {
                FAIL() << "round " << round << ": " << f.what();
            }
            ASSERT_EQ(rebuilt, original)
                << "round " << round << (key ? " with" : " without") << " the key";
        }
    }
    EXPECT_GT(with_second_section, 100);  // of 1200 round trips
}

// Hand-written documents: scrambling on request, and the faults build
// names instead of writing a blob.
TEST(JsonBuild, ScramblesOnRequestAndRefusesWhatItCannotBuild) {
    const mknt::json scrambled = mknt::json::parse(R"({
        "section1": {"records": [
            {"format": "u16", "name_id": 4, "scramble": true, "values": [1, 2, 65535]}
        ]}})");
    const std::vector<std::byte> bytes = mknt::json_to_blob(scrambled, "doc.json", key_a);
    const mkn::blob_view view(bytes.data(), bytes.size());
    ASSERT_TRUE(view.is_valid());
    EXPECT_EQ(view.records().begin()->key_id, mkn::key_id(key_a));
    EXPECT_EQ(*view.values<std::uint16_t>(4, &key_a), (std::vector<std::uint16_t>{1, 2, 65535}));

    const struct {
        const char *document;
        const char *message;
    } faults[] = {
        {R"([1, 2])", "doc.json: the document must be a JSON object"},
        {R"({"section1": {"records": [{"format": "u16", "name_id": 4, "scramble": true,
             "values": [1]}]}})",
         "doc.json: section1 record 1: scrambled, so it needs the key (--key-file or MKNT_KEY) or "
         "its \"stored\" bytes"},
        {R"({"section1": {"records": [{"format": "s8", "name_id": 1, "values": [1]},
             {"format": "s8", "name_id": 1, "values": [2]}]}})",
         "doc.json: section1 record 2: a section holds one record per format and name id, and this "
         "one repeats an earlier record's"},
        {R"({"section1": {"records": [{"format": "s8", "name_id": 1, "values": [128]}]}})",
         "doc.json: section1 record 1: value 128 is out of range for this format"},
        {R"({"section1": {"records": [{"format": "x9", "name_id": 1, "values": []}]}})",
         "doc.json: section1 record 1: unknown format \"x9\""},
        {R"({"section1": {"records": [{"format": "u16", "name_id": 1, "stored": "010203"}]}})",
         "doc.json: section1 record 1: \"stored\" holds 3 bytes, not a whole number of elements of "
         "its format"},
        {R"({"section1": {"capacity": 8, "records": [{"format": "u8", "name_id": 1,
             "values": [1]}]}})",
         "doc.json: section1: its records take 9 bytes, more than its capacity"},
        {R"({"section1": {"capacity": 4, "records": []},
             "section2": {"records": [{"format": "u8", "name_id": 1, "values": [1]}]}})",
         "doc.json: section1: its free tail of 4 bytes is too short for the filler record that "
         "leads to section 2 (0 or at least 8 bytes)"},
        {R"({"header": {"version1": "0x1"},
             "section2": {"records": [{"format": "u8", "name_id": 1, "values": [1]}]}})",
         "doc.json: header: version words other than the store's own can only be built without "
         "section 2"},
    };
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.document);
        try {
            (void)mknt::json_to_blob(mknt::json::parse(fault.document), "doc.json", std::nullopt);
            ADD_FAILURE() << "built a blob";
        } catch (const mknt::failure &f) {
            EXPECT_STREQ(f.what(), fault.message);
            EXPECT_EQ(f.status(), mknt::status_bad_input);
        }
    }
}

TEST(JsonBuild, StandInKeysCoverEveryKeyId) {
    for (unsigned id = 1; id < 256; ++id)
        ASSERT_EQ(mkn::key_id(mknt::key_with_id(static_cast<std::uint8_t>(id))), id);
}

TEST(JsonBuild, OtherVersionWordsWithoutSecondSection) {
    const mknt::json document = mknt::json::parse(R"({
        "header": {"version1": "0x00000001", "version2": 2, "flags": "0xabcd0123"},
        "section1": {"capacity": 40, "records": [{"format": "f64", "name_id": 9, "values": [0.5]}]}})");
    const std::vector<std::byte> bytes = mknt::json_to_blob(document, "doc.json", std::nullopt);
    const mkn::blob_view view(bytes.data(), bytes.size());
    ASSERT_TRUE(view.is_valid());
    EXPECT_EQ(view.header()->version1, 1u);
    EXPECT_EQ(view.header()->version2, 2u);
    EXPECT_EQ(view.header()->flags, 0xabcd0123u);
    EXPECT_EQ(*view.values<double>(9), (std::vector<double>{0.5}));
    EXPECT_EQ(round_trip(bytes, std::nullopt), bytes);
}
