// mknt json then mknt build gives back a library-built blob byte for byte:
// random stores (both sections, replaced and deleted records that leave old
// bytes in the filler, scrambled records with and without their key at hand,
// payloads that numbers cannot carry), in either byte order.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "blob.hpp"
#include "blob_json.hpp"
#include "io.hpp"
#include "keys.hpp"
#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

namespace {

using mknt_test_keys::key_a;
using mknt_test_keys::key_b;

// Formats with and without an element type of their own.
const std::uint8_t formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 14, 15, 16, 17, 18, 19, 77};

// Makes one blob from a random run of adds and erases. The generator is taken by reference, so
// each call goes on where the last one stopped and a round depends on all the draws before it: one
// draw added or moved here changes the blobs that follow.
std::vector<std::byte> random_store_blob(std::mt19937 &rng) {
    // The capacities are 0 to 319 and 0 to 199 bytes, so a section may hold nothing and adds do
    // run out of room. Each is drawn in a statement of its own, because the order in which
    // function arguments are evaluated is not fixed and the blobs would then differ between
    // compilers.
    const std::uint32_t capacity1 = rng() % 320;
    const std::uint32_t capacity2 = rng() % 200;
    auto created = mkn::store::create(capacity1, capacity2, rng());
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function that
    // returns a vector cannot do.
    EXPECT_TRUE(created);
    mkn::store store = std::move(*created);
    const int operations = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < operations; ++i) {
        const auto f = static_cast<mkn::format>(formats[rng() % std::size(formats)]);
        // Six name ids and 18 formats give 108 pairs in a section, few enough that some of up to
        // 24 operations meet a record already there, which is what replaces and deletes records.
        const auto name = static_cast<std::uint16_t>(rng() % 6);
        const mkn::section where = rng() % 3 == 0 ? mkn::section::second : mkn::section::first;
        // About one operation in five is an erase. Its result is dropped, as the random pair often
        // names no record.
        if (rng() % 5 == 0) {
            (void)store.erase(f, name, where);
            continue;
        }
        // The length is a whole number of elements, 0 to 11 of them, so empty payloads occur too:
        // a format with 4-byte elements gets 0 to 44 bytes. Payloads that end inside an element
        // are made by hand in PartElementPayloads.
        std::vector<std::byte> payload(mkn::element_size(f) * (rng() % 12));
        for (std::byte &b : payload) {
            // Mostly small bytes, so that floats are mostly numbers; some
            // random ones for NaNs, infinities and text that is not UTF-8.
            b = static_cast<std::byte>(rng() % 4 == 0 ? rng() : rng() % 64);
        }
        // Draws 1 and 2 choose key_a and key_b, 0 and 3 no key: about half the records are plain
        // and a quarter are under each key.
        const int which_key = static_cast<int>(rng() % 4);
        const mkn::key *k = which_key == 1 ? &key_a : which_key == 2 ? &key_b : nullptr;
        // no_room is part of the game
        (void)(k != nullptr ? store.add_raw(f, name, payload, where, *k)
                            : store.add_raw(f, name, payload, where));
    }
    // About a quarter of the blobs leave section 2 out, even where the store has records in it.
    const mkn::blob_scope scope =
        rng() % 4 == 0 ? mkn::blob_scope::first_section : mkn::blob_scope::both_sections;
    const mkn::blob_view blob = store.prepare(scope);
    // The bytes are copied out because the store is a local and ends with this function.
    return std::vector<std::byte>(blob.bytes().begin(), blob.bytes().end());
}

// Through the document's text, as the tool writes and reads it.
std::vector<std::byte> round_trip(const std::vector<std::byte> &bytes,
                                  const std::optional<mkn::key> &key,
                                  bool *two_sections = nullptr) {
    // The same key, or none, serves both directions. Without it a scrambled record has to come
    // through as its stored bytes, since its values cannot be read.
    const mknt::loaded_blob blob = mknt::load_blob_bytes("blob", bytes);
    const mknt::json document = mknt::blob_to_json(blob, nullptr, key);
    // Tells the caller whether this blob had a second section, so that it can count how often that
    // case is met.
    if (two_sections != nullptr) *two_sections = document.contains("section2");
    // What json writes builds under --exact, with no warning: every value is
    // held exactly and every offset is where the record lands.
    std::vector<std::string> warnings;
    // Dumping and parsing again makes the numbers pass through text, so a double that did not
    // survive printing would show up as a changed byte.
    std::vector<std::byte> rebuilt =
        mknt::json_to_blob(mknt::json::parse(document.dump(2)), "doc.json", key, {true, &warnings});
    // Not fatal, so the bytes still go back and the caller's comparison also runs and names the
    // round.
    EXPECT_EQ(warnings, std::vector<std::string>{});
    return rebuilt;
}

}  // namespace

TEST(JsonRoundTrip, RandomStoresRebuildByteForByte) {
    // The seed is fixed and the output of mt19937 is set by the standard, so a round number in a
    // failure message leads to the same blob on the next run.
    std::mt19937 rng(61);
    int with_second_section = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<std::byte> original = random_store_blob(rng);
        // Rounds 0, 3, 6 and so on, 200 of the 600, are converted first. The converted bytes are
        // then the ones expected back, so build has to write the opposite order itself.
        if (round % 3 == 0) {
            ASSERT_EQ(mkn::change_byte_order(original), mkn::errc::ok);
        }
        // Each blob goes round twice. With key_a, records under key_b are still unreadable, so one
        // document can mix unscrambled values with stored bytes.
        for (const std::optional<mkn::key> &key :
             {std::optional<mkn::key>{}, std::optional<mkn::key>{key_a}}) {
            std::vector<std::byte> rebuilt;
            try {
                bool two_sections = false;
                rebuilt = round_trip(original, key, &two_sections);
                with_second_section += two_sections ? 1 : 0;
            } catch (const mknt::failure &f) {
                // FAIL leaves the test at once; otherwise the comparison below would report an
                // empty vector as a second, misleading fault.
                FAIL() << "round " << round << ": " << f.what();
            }
            ASSERT_EQ(rebuilt, original)
                << "round " << round << (key ? " with" : " without") << " the key";
        }
    }
    // Guards the test itself: if the generator stopped making second sections, the comparisons
    // above would still pass. A blob counts once for each of its two trips.
    EXPECT_GT(with_second_section, 100);  // of 1200 round trips
}

// Hand-written documents: scrambling on request, and the faults build
// names instead of writing a blob.
TEST(JsonBuild, ScramblesOnRequestAndRefusesWhatItCannotBuild) {
    // The record gives neither "key_id" nor "stored", so the id and the scrambled bytes have to
    // come from the key passed to json_to_blob. 65535 is the largest u16.
    const mknt::json scrambled = mknt::json::parse(R"({"mknt_json": 1,
        "section1": {"records": [
            {"format": "u16", "name_id": 4, "scramble": true, "values": [1, 2, 65535]}
        ]}})");
    const std::vector<std::byte> bytes = mknt::json_to_blob(scrambled, "doc.json", key_a);
    const mkn::blob_view view(bytes.data(), bytes.size());
    ASSERT_TRUE(view.is_valid());
    EXPECT_EQ(view.all_records().begin()->key_id, mkn::key_id(key_a));
    EXPECT_EQ(*view.values<std::uint16_t>(4, key_a), (std::vector<std::uint16_t>{1, 2, 65535}));

    // The value 2 of a u16 in host order.
    const std::string two = std::endian::native == std::endian::little ? "0200" : "0002";
    // Each document is paired with its whole message, path included. The sizes follow from the
    // layout: a record is an 8-byte header and its payload, so one u8 takes 9 bytes, one more than
    // a capacity of 8, and with the 24-byte blob header makes the 33 of the last case.
    // 18446744073709551616 is 2^64, one past u64, and is parsed as a double, hence the rounded
    // form in its message.
    const struct {
        const char *document;
        std::string message;
    } faults[] = {
        {R"([1, 2])", "doc.json: the document must be a JSON object"},
        {R"({"section1": {"records": []}})",
         "doc.json: \"mknt_json\" is missing: a document of mknt json starts with \"mknt_json\": "
         "1"},
        {R"({"mknt_json": 2, "section1": {"records": []}})",
         "doc.json: .mknt_json: this mknt reads version 1 of the document, not 2"},
        {R"({"mknt_json": 1, "sections": {}})",
         "doc.json: .sections: unknown field (the fields here are mknt_json, byte_order, header, "
         "section1, section2)"},
        {R"({"mknt_json": 1, "header": {"flag": 1}})",
         "doc.json: .header.flag: unknown field (the fields here are magic, size, version1, "
         "version2, flags, checksum)"},
        {R"({"mknt_json": 1, "section2": {"capacity": 9, "record": []}})",
         "doc.json: .section2.record: unknown field (the fields here are capacity, records, "
         "free_tail)"},
        // A misspelt "scramble" would build the record plain.
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "u16", "name_id": 4,
             "scrambel": true, "values": [1]}]}})",
         "doc.json: .section1.records[0].scrambel: unknown field (the fields here are offset, "
         "format, name_id, name, key_id, scramble, values, stored)"},
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "u16", "name_id": 4,
             "scramble": true, "values": [1]}]}})",
         "doc.json: .section1.records[0]: scrambled, so it needs the key (--key-file or MKNT_KEY) "
         "or its \"stored\" bytes"},
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "s8", "name_id": 1, "values": [1]},
             {"format": "s8", "name_id": 1, "values": [2]}]}})",
         "doc.json: .section1.records[1]: a section holds one record per format and name id, and "
         "this one repeats an earlier record's"},
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "s8", "name_id": 1,
             "values": [1, 128]}]}})",
         "doc.json: .section1.records[0].values[1]: value 128 is out of range for s8"},
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "u64", "name_id": 1,
             "values": [18446744073709551616]}]}})",
         "doc.json: .section1.records[0].values[0]: value 1.8446744073709552e+19 is out of range "
         "for u64"},
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "s64", "name_id": 1,
             "values": [-1e19]}]}})",
         "doc.json: .section1.records[0].values[0]: value -1e+19 is out of range for s64"},
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "u32", "name_id": 1,
             "values": [1.5]}]}})",
         "doc.json: .section1.records[0].values[0]: value 1.5 is not an integer"},
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "x9", "name_id": 1, "values": []}]}})",
         "doc.json: .section1.records[0]: unknown format \"x9\""},
        {R"({"mknt_json": 1, "section1": {"records": [{"format": "u16", "name_id": 1,
             "values": [2], "stored": "0100"}]}})",
         "doc.json: .section1.records[0]: \"values\" and \"stored\" disagree: the values are the "
         "bytes " +
             two + ", the stored bytes 0100 (after an edit, drop the one not edited)"},
        {R"({"mknt_json": 1, "section1": {"capacity": 8, "records": [{"format": "u8", "name_id": 1,
             "values": [1]}]}})",
         "doc.json: .section1: its records take 9 bytes, more than its capacity"},
        {R"({"mknt_json": 1, "section1": {"capacity": 4, "records": []},
             "section2": {"records": [{"format": "u8", "name_id": 1, "values": [1]}]}})",
         "doc.json: .section1: its free tail of 4 bytes is too short for the filler record that "
         "leads to section 2 (0 or at least 8 bytes)"},
        {R"({"mknt_json": 1, "header": {"version1": "0x1"},
             "section2": {"records": [{"format": "u8", "name_id": 1, "values": [1]}]}})",
         "doc.json: .header: version words other than the store's own can only be built without "
         "section 2"},
        {R"({"mknt_json": 1, "header": {"size": 40},
             "section1": {"records": [{"format": "u8", "name_id": 1, "values": [1]}]}})",
         "doc.json: .header.size: the document gives 40 bytes, but its sections make a blob of 33: "
         ".section1 has no \"capacity\", so it holds only its records (give its \"capacity\", or "
         "drop the size)"},
    };
    // No key is given to any of these builds; the case with "scramble" depends on that. The
    // failures in the loop are not fatal, so one wrong message does not hide the others, and the
    // trace says which document it was.
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.document);
        try {
            (void)mknt::json_to_blob(mknt::json::parse(fault.document), "doc.json", std::nullopt);
            ADD_FAILURE() << "built a blob";
        } catch (const mknt::failure &f) {
            EXPECT_EQ(f.what(), fault.message);
            // The status is checked as well as the text: a fault in the document must be reported
            // as bad input.
            EXPECT_EQ(f.status(), mknt::status_bad_input);
        }
    }
}

// Asks for each id from 1 to 255 and derives the id again from the key that comes back. The
// counter is wider than the id on purpose: a std::uint8_t would wrap to 0 after 255 and the loop
// would not end.
TEST(JsonBuild, StandInKeysCoverEveryKeyId) {
    for (unsigned id = 1; id < 256; ++id)
        ASSERT_EQ(mkn::key_id(mknt::key_with_id(static_cast<std::uint8_t>(id))), id);
}

TEST(JsonBuild, OtherVersionWordsWithoutSecondSection) {
    // Header words may be hex strings or plain numbers, and both forms are used here. There is no
    // "section2", since the fault table above shows such version words refused beside one. The f64
    // record takes 16 of the 40 bytes, so a free tail is kept as well.
    const mknt::json document = mknt::json::parse(R"({"mknt_json": 1,
        "header": {"version1": "0x00000001", "version2": 2, "flags": "0xabcd0123"},
        "section1": {"capacity": 40, "records": [{"format": "f64", "name_id": 9, "values": [0.5]}]}})");
    const std::vector<std::byte> bytes = mknt::json_to_blob(document, "doc.json", std::nullopt);
    const mkn::blob_view view(bytes.data(), bytes.size());
    ASSERT_TRUE(view.is_valid());
    EXPECT_EQ(view.header()->version1, 1u);
    EXPECT_EQ(view.header()->version2, 2u);
    EXPECT_EQ(view.header()->flags, 0xabcd0123u);
    EXPECT_EQ(*view.values<double>(9), (std::vector<double>{0.5}));
    // Goes through json once more, so the unusual header words must be written out by one side and
    // accepted by the other under --exact.
    EXPECT_EQ(round_trip(bytes, std::nullopt), bytes);
}

// What the store cannot make again is said, not rebuilt silently: a
// word-sum checksum is refused; a checksum that edited values no longer
// match gives the store's checksum and a warning.
TEST(JsonBuild, ChecksumsTheStoreCannotWrite) {
    // Starts from a blob the store made and changes only its checksum field, so that the checksum
    // rule is the one difference from what build can write.
    auto created = mkn::store::create(64, 0);
    ASSERT_TRUE(created);
    const std::int16_t values[] = {5, -6};
    ASSERT_EQ(created->add(3, values), mkn::errc::ok);
    const mkn::blob_view made = created->prepare(mkn::blob_scope::first_section);
    std::vector<std::byte> bytes(made.bytes().begin(), made.bytes().end());
    // The header is copied out, changed and copied back, because a byte buffer need not be aligned
    // for the struct.
    ox_mknt_header h{};
    std::memcpy(&h, bytes.data(), sizeof h);
    // The word sum runs over the whole blob, the checksum field included, so the old checksum is
    // subtracted to count that field as zero. This must happen while the buffer still holds the
    // old value; the arithmetic wraps modulo 2^32.
    h.checksum =
        ox_mkn_get_32bit_checksum(reinterpret_cast<const std::uint8_t *>(bytes.data()), h.size) -
        h.checksum;
    std::memcpy(bytes.data(), &h, sizeof h);
    std::vector<std::byte> word_sum = bytes;

    const mknt::json document =
        mknt::blob_to_json(mknt::load_blob_bytes("w.mknt", word_sum), nullptr, std::nullopt);
    try {
        (void)mknt::json_to_blob(document, "w.json", std::nullopt);
        ADD_FAILURE() << "built a blob with another checksum";
    } catch (const mknt::failure &f) {
        // The byte sum begins at offset 24, after the header, so it is not affected by the
        // checksum written into the header above, and the message can quote both sums.
        EXPECT_EQ(std::string(f.what()),
                  "w.json: .header.checksum: " + mknt::hex32(h.checksum) +
                      " is the word sum of the blob, and the store writes the byte sum of its "
                      "records, " +
                      mknt::hex32(ox_mkn_get_8bit_checksum(
                          reinterpret_cast<const std::uint8_t *>(bytes.data()) + 24, h.size - 24)) +
                      ": it cannot make this blob again (drop \"checksum\" to build it with the "
                      "byte sum)");
    }
    // With the checksum gone the document no longer claims anything the store cannot meet: the
    // same records build, and without a warning.
    mknt::json edited = document;
    edited["header"].erase("checksum");
    std::vector<std::string> warnings;
    const std::vector<std::byte> rebuilt =
        mknt::json_to_blob(edited, "w.json", std::nullopt, {false, &warnings});
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(mkn::blob_view(rebuilt.data(), rebuilt.size()).is_valid());

    // An edited value under the old checksum: built, with a warning.
    mknt::json changed = mknt::blob_to_json(
        mknt::load_blob_bytes("m.mknt",
                              std::vector<std::byte>(made.bytes().begin(), made.bytes().end())),
        nullptr, std::nullopt);
    // Turning 5 into 7 changes one payload byte by 2, so the byte sum grows by 2 and the checksum
    // in the document no longer matches, though it was a byte sum to begin with.
    changed["section1"]["records"][0]["values"][0] = 7;
    const std::vector<std::byte> with_edit =
        mknt::json_to_blob(changed, "m.json", std::nullopt, {false, &warnings});
    // The vector was still empty after the build before, so this one warning belongs to the edited
    // document. Fatal, because the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("m.json: .header.checksum: warning: "), std::string::npos);
    const mkn::blob_view edited_view(with_edit.data(), with_edit.size());
    EXPECT_TRUE(edited_view.is_valid());
    EXPECT_EQ(*edited_view.values<std::int16_t>(3), (std::vector<std::int16_t>{7, -6}));
}

// A payload that is not whole elements (5 bytes of s16, 3 of f64), which
// the store cannot write but a valid blob may hold: json gives it as
// "stored", and build makes the same bytes, plain or scrambled, in either
// byte order.
TEST(JsonRoundTrip, PartElementPayloads) {
    // The cast gives both items of the braced list one type; a bare nullptr beside a pointer would
    // leave the element type impossible to deduce.
    for (const mkn::key *k : {static_cast<const mkn::key *>(nullptr), &key_a}) {
        auto created = mkn::store::create(64, 32);
        ASSERT_TRUE(created);
        const std::byte five[] = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4},
                                  std::byte{5}};
        // Added as u8, where any length is whole elements, and relabelled further down. The key is
        // passed by reference, so the plain case needs a call of its own instead of a null key.
        ASSERT_EQ(k != nullptr ? created->add_raw(mkn::format::u8, 2, five, mkn::section::first, *k)
                               : created->add_raw(mkn::format::u8, 2, five, mkn::section::first),
                  mkn::errc::ok);
        // A plain record between the others. It shares name id 2, which is allowed because the
        // format differs, and it still differs once the first record has become s16.
        ASSERT_EQ(created->add_raw(mkn::format::s8, 2, five, mkn::section::first), mkn::errc::ok);
        ASSERT_EQ(k != nullptr ? created->add_raw(mkn::format::u8, 3, std::span(five).first(3),
                                                  mkn::section::second, *k)
                               : created->add_raw(mkn::format::u8, 3, std::span(five).first(3),
                                                  mkn::section::second),
                  mkn::errc::ok);
        // The two records of section 1 take 13 bytes each, 26 of its 64, which leaves 38 for the
        // filler that leads to section 2. Hence the four records counted below: two, the filler
        // and one.
        const mkn::blob_view made = created->prepare(mkn::blob_scope::both_sections);
        std::vector<std::byte> bytes(made.bytes().begin(), made.bytes().end());
        // Records 1 and 4 (after s8 and the filler) become s16 and f64.
        std::vector<std::uint32_t> offsets;
        for (const mkn::record &r : made.all_records()) offsets.push_back(r.offset);
        ASSERT_EQ(offsets.size(), 4u);
        // The format is a single byte at offset 4 of a record's header, so it can be overwritten
        // without regard to byte order. The lengths stay 5 and 3, which now end inside an element
        // of 2 and of 8 bytes.
        bytes[offsets[0] + 4] = static_cast<std::byte>(mkn::format::s16);
        bytes[offsets[3] + 4] = static_cast<std::byte>(mkn::format::f64);
        // Computed after both format bytes are changed, because the sum covers record headers too.
        // It goes into the last four bytes of the 24-byte header, which the sum leaves out.
        const std::uint32_t checksum =
            ox_mkn_get_8bit_checksum(reinterpret_cast<const std::uint8_t *>(bytes.data()) + 24,
                                     static_cast<std::uint32_t>(bytes.size() - 24));
        std::memcpy(bytes.data() + 20, &checksum, sizeof checksum);
        ASSERT_TRUE(mkn::blob_view(bytes.data(), bytes.size()).is_valid());
        EXPECT_EQ(round_trip(bytes, std::nullopt), bytes);
        EXPECT_EQ(round_trip(bytes, key_a), bytes);
        std::vector<std::byte> swapped = bytes;
        // The conversion also has to accept a payload with a part element, and the result is the
        // expected value for the opposite order.
        ASSERT_EQ(mkn::change_byte_order(swapped), mkn::errc::ok);
        EXPECT_EQ(round_trip(swapped, std::nullopt), swapped);
    }
}

// A blob a peer of the other byte order holds: the library's keyed
// conversion of one made here, with records scrambled under the key in every
// element width, one plain and one under another key.  json with the key
// gives the values that were stored; build from those values alone (the
// stored bytes dropped) makes the peer's blob again, byte for byte.
TEST(JsonOppositeOrder, ScrambledValuesOfEveryWidth) {
    auto created = mkn::store::create(200, 0);
    ASSERT_TRUE(created);
    // The values have bytes that differ from one another, so a swap that is missed or done at the
    // wrong width changes the number: -2 is 0xFFFE as an s16 and would read as 0xFEFF, which is
    // -257.
    const std::uint8_t u8s[] = {1, 2, 250};
    const std::int16_t s16s[] = {1, -2, 300};
    const std::uint32_t u32s[] = {20240611, 0xDEADBEEF};
    const double f64s[] = {0.5, -1e300};
    const std::int64_t s64s[] = {-3};
    ASSERT_EQ(created->add(1, u8s, mkn::section::first, key_a), mkn::errc::ok);
    ASSERT_EQ(created->add(2, s16s, mkn::section::first, key_a), mkn::errc::ok);
    ASSERT_EQ(created->add(3, u32s, mkn::section::first, key_a), mkn::errc::ok);
    ASSERT_EQ(created->add(4, f64s, mkn::section::first, key_a), mkn::errc::ok);
    ASSERT_EQ(created->add(5, s16s), mkn::errc::ok);
    ASSERT_EQ(created->add(6, s64s, mkn::section::first, key_b), mkn::errc::ok);
    const mkn::blob_view made = created->prepare(mkn::blob_scope::first_section);
    const std::vector<std::byte> here(made.bytes().begin(), made.bytes().end());
    std::vector<std::byte> peer = here;
    std::uint32_t other_keys = 0;
    ASSERT_EQ(mkn::change_byte_order(peer, key_a, &other_keys), mkn::errc::ok);
    // The count is of scrambled records the given key does not fit, here the one under key_b. The
    // plain record is not counted.
    ASSERT_EQ(other_keys, 1u);

    // Both documents are read with the key, one from each byte order, so the values can be
    // compared directly without knowing how either blob is laid out.
    const mknt::json want = mknt::blob_to_json(mknt::load_blob_bytes("here", here), nullptr, key_a);
    const mknt::json got = mknt::blob_to_json(mknt::load_blob_bytes("peer", peer), nullptr, key_a);
    EXPECT_EQ(got["byte_order"], "opposite");
    const mknt::json &want_records = want["section1"]["records"];
    const mknt::json &got_records = got["section1"]["records"];
    ASSERT_EQ(got_records.size(), 6u);
    // Stops before the sixth record, which key_a cannot unscramble and which therefore has no
    // values to compare.
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got_records[i]["values"], want_records[i]["values"]);
    }
    EXPECT_FALSE(got_records[5].contains("values"));  // under key_b

    mknt::json from_values = got;
    // The sixth record keeps its "stored" bytes, as it has nothing else to be built from.
    for (std::size_t i = 0; i < 5; ++i) from_values["section1"]["records"][i].erase("stored");
    // Three sources must give the same blob: values alone with the key, values beside stored bytes
    // that agree with them, and, without the key, the stored bytes.
    EXPECT_EQ(mknt::json_to_blob(from_values, "peer.json", key_a), peer);
    EXPECT_EQ(mknt::json_to_blob(got, "peer.json", key_a), peer);
    EXPECT_EQ(mknt::json_to_blob(got, "peer.json", std::nullopt), peer);
    // An edited value is scrambled for the peer's order too.
    from_values["section1"]["records"][2]["values"][0] = 7;
    const std::vector<std::byte> edited = mknt::json_to_blob(from_values, "peer.json", key_a);
    std::vector<std::byte> back = edited;
    // Converting with the key brings the record back to host order and keeps it readable, so the
    // typed read shows 7 and the untouched second value.
    ASSERT_EQ(mkn::change_byte_order(back, key_a), mkn::errc::ok);
    EXPECT_EQ(*mkn::blob_view(back.data(), back.size()).values<std::uint32_t>(3, key_a),
              (std::vector<std::uint32_t>{7, 0xDEADBEEF}));
}
