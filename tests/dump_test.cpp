// The record dump: text lines byte for byte, prefixes, selection, scrambled
// records, raw mode, broken blobs, and running out of memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dump/dump.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"
#include "support/malformed_blobs.hpp"
#include "support/scripted_heap.hpp"
#include "support/stdout_capture.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;
using testing_support::blob_builder;
using testing_support::captured_stdout;

// One run of the dump: the return code and the text it wrote. Keeping them together lets a single
// EXPECT_EQ check both, so a test can't match the text and miss a wrong code. The string may hold
// zero bytes and other unprintable bytes.
struct dump_result {
    std::int32_t code;
    std::string out;
    bool operator==(const dump_result &) const = default;
};

// GoogleTest finds this through the namespace of dump_result, so it has to stay in the same one.
// PrintToString escapes the unprintable bytes that character records and raw mode put into the
// text.
std::ostream &operator<<(std::ostream &os, const dump_result &r) {
    return os << "{" << r.code << ", \"" << testing::PrintToString(r.out) << "\"}";
}

dump_result dump(const ox_mkn_buffer *blob, const char *header = nullptr,
                 const char *enum_name = nullptr, std::uint32_t filter = 0, std::uint8_t raw = 0,
                 const std::uint8_t *key = nullptr) {
    dump_result r{};
    // The lambda stores the code by reference while captured_stdout returns the text, so both
    // halves of the result come from the same call.
    r.out = captured_stdout(
        [&] { r.code = ox_mkn_print_record(blob, header, enum_name, filter, raw, key); });
    return r;
}

// The vector parameter lives until the inner dump has returned, so a buffer that refers to its
// bytes stays valid for the whole call, even if the caller passes a temporary.
dump_result dump(bytes blob, const char *header = nullptr, const char *enum_name = nullptr,
                 std::uint32_t filter = 0, std::uint8_t raw = 0,
                 const std::uint8_t *key = nullptr) {
    const ox_mkn_buffer view = testing_support::view(blob);
    return dump(&view, header, enum_name, filter, raw, key);
}

// Takes a std::string so that expected text with zero bytes keeps its full length; such text must
// be built with an explicit length or from iterators, not from a bare literal.
dump_result ok(std::string out) { return dump_result{ox_mkn_ok, std::move(out)}; }

// The values' bytes in host order, as a payload holds them.
template <typename T>
bytes host_bytes(std::initializer_list<T> values) {
    bytes out;
    for (T v : values) {
        std::uint8_t b[sizeof(T)];
        // Copies the object's own bytes, so the payload follows the host's byte order and the
        // expected numbers hold on either kind of machine. On a little-endian host the int16
        // values 1, -2, 300 become 01 00 FE FF 2C 01.
        std::memcpy(b, &v, sizeof(T));
        for (std::uint8_t byte : b) out.push_back(byte);
    }
    return out;
}

// No terminator is added: "hi" gives two bytes, and the record's length alone ends the text.
bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// The stored blob has one record under each key, so the two keys must have different key ids;
// SetUp asserts that they do.
const std::uint8_t key_a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::uint8_t key_b[16] = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17,
                                0x28, 0x39, 0x4A, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F};

// The ids 7 and 9 are those of the records in the Prefixes test. The closing name ox_mkn_dnid is
// the one looked for when the caller passes no enum name.
const char *const gain_header =
    "typedef enum {\n    GAIN = 7, // dB\n    GREETING = 9,\n} ox_mkn_dnid;\n";

// --------------------------------------------------------------------------
// Element printers
// --------------------------------------------------------------------------

struct element_case {
    const char *what;
    std::uint8_t format;
    // Need not be a whole number of elements; two cases below rely on that.
    bytes payload;
    std::string elements;  // what follows the prefix "5: "
};

// Runs each payload through the dump as record 5 and compares the whole output. Numbers each bring
// a leading space, while characters get one space before the entire text and none when there is no
// text.
TEST(PrintRecord, ElementPrinters) {
    // Fixed-point values are the raw integer divided by 2^16 or 2^8: 0xFF80 is 65408 / 256 = 255.5
    // unsigned and -128 / 256 = -0.5 signed. The division works in single precision, which has 24
    // significant bits: 0x01000001 is 16777217, rounds to 16777216 and prints 256.000000, where
    // double precision would print 256.000015. Formats with no printer of their own, such as 20,
    // print as signed bytes, so 0x81 gives -127.
    const element_case cases[] = {
        {"s16, the worked example", ox_mkn_dfid_s16, host_bytes<std::int16_t>({1, -2, 300}),
         " 1 -2 300"},
        {"s8", ox_mkn_dfid_s8, {0x80, 0x7F, 0xFF, 0}, " -128 127 -1 0"},
        {"u8", ox_mkn_dfid_u8, {0, 0x80, 0xFF}, " 0 128 255"},
        {"u16", ox_mkn_dfid_u16, host_bytes<std::uint16_t>({0, 0x8000, 0xFFFF}), " 0 32768 65535"},
        {"s32", ox_mkn_dfid_s32, host_bytes<std::int32_t>({INT32_MIN, -1, INT32_MAX}),
         " -2147483648 -1 2147483647"},
        {"u32", ox_mkn_dfid_u32, host_bytes<std::uint32_t>({0x80000000u, 0xFFFFFFFFu}),
         " 2147483648 4294967295"},
        {"s64", ox_mkn_dfid_s64, host_bytes<std::int64_t>({INT64_MIN, -1}),
         " -9223372036854775808 -1"},
        {"u64", ox_mkn_dfid_u64, host_bytes<std::uint64_t>({UINT64_MAX}), " 18446744073709551615"},
        {"characters, zero byte and all",
         ox_mkn_dfid_char,
         {'h', 0, 'i', 0xFF, '\n'},
         std::string(" h\0i\xFF\n", 6)},
        {"no characters, no space", ox_mkn_dfid_char, {}, ""},
        {"f32", ox_mkn_dfid_f32, host_bytes<float>({0.5f, -1.25f, 1e10f}),
         " 0.500000 -1.250000 10000000000.000000"},
        {"f64", ox_mkn_dfid_f64, host_bytes<double>({3.14159265358979, -1e20}),
         " 3.141593 -100000000000000000000.000000"},
        {"u16.16 top bit", ox_mkn_dfid_u16q16, host_bytes<std::uint32_t>({0x80000000u}),
         " 32768.000000"},
        {"s16.16 same bytes", ox_mkn_dfid_s16q16, host_bytes<std::uint32_t>({0x80000000u}),
         " -32768.000000"},
        {"s16.16 minus 2^15 raw", ox_mkn_dfid_s16q16, host_bytes<std::int32_t>({-32768}),
         " -0.500000"},
        {"s16.16 largest rounds in single precision", ox_mkn_dfid_s16q16,
         host_bytes<std::int32_t>({INT32_MAX}), " 32768.000000"},
        {"u16.16 largest rounds in single precision", ox_mkn_dfid_u16q16,
         host_bytes<std::uint32_t>({0xFFFFFFFFu, 0x00018000u}), " 65536.000000 1.500000"},
        {"u16.16 25 significant bits", ox_mkn_dfid_u16q16, host_bytes<std::uint32_t>({0x01000001u}),
         " 256.000000"},
        {"u8.8", ox_mkn_dfid_u8q8, host_bytes<std::uint16_t>({0xFF80, 0x0001}),
         " 255.500000 0.003906"},
        {"s8.8 same bytes", ox_mkn_dfid_s8q8, host_bytes<std::uint16_t>({0xFF80, 0x7FFF}),
         " -0.500000 127.996094"},
        {"format 0: signed bytes", 0, {0xFF, 1, 0x80}, " -1 1 -128"},
        {"format 10", 10, {0xFE}, " -2"},
        {"format 13", 13, {0x7F}, " 127"},
        {"format 20", 20, {0x81}, " -127"},
        {"format 255", 255, {3}, " 3"},
        {"partial element dropped", ox_mkn_dfid_s16,
         [] {
             // Five bytes: two whole elements and one stray byte. 5 / 2 = 2 elements are printed
             // and the last byte is left out.
             bytes b = host_bytes<std::int16_t>({1, 2});
             b.push_back(9);
             return b;
         }(),
         " 1 2"},
        {"shorter than one element", ox_mkn_dfid_f64, {1, 2, 3, 4, 5, 6, 7}, ""},
        {"no payload", ox_mkn_dfid_s32, {}, ""},
    };
    for (const auto &c : cases) {
        // A 1-byte filler before the record puts its elements at odd addresses.
        const bytes blob =
            blob_builder().record(0, 0, {0xAA}).record(c.format, 5, c.payload).build();
        // The filler has name 0, which an unfiltered dump leaves out, so only the line of record 5
        // is expected.
        EXPECT_EQ(dump(blob), ok("5: " + c.elements + "\n")) << c.what;
    }
}

// --------------------------------------------------------------------------
// Prefixes and the name table
// --------------------------------------------------------------------------

struct prefix_case {
    const char *what;
    const char *header;
    // Null selects ox_mkn_dnid. One case asks for my_ids and still finds the declaration that ends
    // in my_ids_t.
    const char *enum_name;
    std::string expected;
};

// Three prefixes are told apart. Without a declaration an id prints as "7: ", with a matching
// entry as the bare name without a colon, and with a table that lacks the id as "Unknown_7: ". The
// double space in the expected text is the prefix's own space followed by that of the first
// element.
TEST(PrintRecord, Prefixes) {
    const bytes blob = blob_builder()
                           .record(ox_mkn_dfid_s16, 7, host_bytes<std::int16_t>({1, -2, 300}))
                           .record(ox_mkn_dfid_char, 9, text_bytes("hi"))
                           .build();
    // An empty table still counts as a table, so it gives Unknown_7 and not 7. In the case with
    // empty entries, id 9 prints an empty name instead of Unknown_9, so an entry without a name
    // still takes a number. The name %d%s must come out unchanged, which fails if a name is ever
    // used as a format string.
    const prefix_case cases[] = {
        {"no header text", nullptr, nullptr, "7:  1 -2 300\n9:  hi\n"},
        {"empty header text", "", nullptr, "7:  1 -2 300\n9:  hi\n"},
        {"text without a declaration", "int x;", nullptr, "7:  1 -2 300\n9:  hi\n"},
        {"table names both", gain_header, nullptr, "GAIN 1 -2 300\nGREETING hi\n"},
        {"table lacks an id", "typedef enum { GAIN = 7, } ox_mkn_dnid;", nullptr,
         "GAIN 1 -2 300\nUnknown_9:  hi\n"},
        {"caller's type name", "typedef enum { LEVEL = 9, } my_ids_t;", "my_ids",
         "Unknown_7:  1 -2 300\nLEVEL hi\n"},
        {"two entries for one id: the first", "{ FIRST = 7, SECOND = 7, } ox_mkn_dnid", nullptr,
         "FIRST 1 -2 300\nUnknown_9:  hi\n"},
        {"empty table", "typedef enum { } ox_mkn_dnid;", nullptr,
         "Unknown_7:  1 -2 300\nUnknown_9:  hi\n"},
        {"entry with an empty name", "{ A = 7, , , } ox_mkn_dnid", nullptr, "A 1 -2 300\n hi\n"},
        {"name printed as it is", "{ %d%s = 7, } ox_mkn_dnid", nullptr,
         "%d%s 1 -2 300\nUnknown_9:  hi\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dump(blob, c.header, c.enum_name), ok(c.expected)) << c.what;
    }
}

// --------------------------------------------------------------------------
// Blob acceptance and the walk
// --------------------------------------------------------------------------

TEST(PrintRecord, RefusedBlobsPrintNothing) {
    // Not const, because its first byte is overwritten further down. The new value 0x7F lies just
    // past the last printable character, 0x7E; a printable one would be accepted, as the magic
    // ABCD is in the next test.
    bytes good = blob_builder().record(ox_mkn_dfid_u8, 1, {1}).build();
    // A length of 100 with no data: the length alone must not get the blob accepted.
    const ox_mkn_buffer null_data{nullptr, 100};
    EXPECT_EQ(dump(static_cast<const ox_mkn_buffer *>(nullptr), gain_header),
              (dump_result{ox_mkn_bad_data, ""}));
    EXPECT_EQ(dump(&null_data, gain_header), (dump_result{ox_mkn_bad_data, ""}));

    // The header text is not read for a refused blob: no body is even copied.
    good[0] = 0x7F;
    testing_support::scripted_heap memory;
    const ox_mkn_buffer view = testing_support::view(good);
    std::int32_t code = -1;
    const std::string out = captured_stdout([&] {
        code = ox_mkn::print_record(&view, gain_header, nullptr, 0, 0, nullptr, memory.get());
    });
    EXPECT_EQ(code, ox_mkn_bad_data);
    EXPECT_EQ(out, "");
    EXPECT_EQ(memory.requests(ox_mkn::heap_use::body_copy), 0);
}

TEST(PrintRecord, BrokenBlobsAndChains) {
    // Every broken blob of the shared list starts with record (u8, name 1,
    // payload 1 2 3): a refused blob prints nothing, a broken chain prints the
    // records before the break.
    for (auto &c : testing_support::malformed_blobs()) {
        const ox_mkn_buffer view{c.bytes.data(), c.length};
        // The shared list's get_record result decides which outcome is expected, so the dump has
        // to refuse exactly the blobs that are listed as bad data. A chain that breaks later still
        // returns ok.
        const dump_result expected =
            c.get_record == ox_mkn_bad_data ? dump_result{ox_mkn_bad_data, ""} : ok("1:  1 2 3\n");
        EXPECT_EQ(dump(&view), expected) << c.what;
    }

    const bytes record = blob_builder().record(ox_mkn_dfid_u8, 3, {4}).build();
    struct walk_case {
        const char *what;
        bytes blob;
        dump_result expected;
    };
    // The blob header takes 24 bytes and a record header 8, so a record with a one-byte payload
    // takes 9; a total size of 24 + 9 therefore ends right after the first record. A record size
    // below 8 can't cover its own header, and a size of 0 would never move the walk forward, so
    // both end it without an error.
    const walk_case cases[] = {
        {"no records", blob_builder().build(), ok("")},
        {"total size between 1 and 23", blob_builder().record(2, 3, {4}).build_with_size(10),
         ok("")},
        {"any printable magic", blob_builder().magic("ABCD").record(2, 3, {4}).build(),
         ok("3:  4\n")},
        {"wrong checksum",
         [&] {
             // Byte 20 is the start of the checksum word. The record still prints, because the
             // dump does not check the sum.
             bytes b = record;
             b[20] ^= 0xFF;
             return b;
         }(),
         ok("3:  4\n")},
        {"bytes past the total size are not records",
         blob_builder().record(2, 3, {4}).record(2, 4, {5}).build_with_size(24 + 9), ok("3:  4\n")},
        {"size 0 ends the walk",
         blob_builder().record(2, 3, {4}).raw_record(0, 2, 4).record(2, 5, {6}).build(),
         ok("3:  4\n")},
        {"size below 8 ends the walk",
         blob_builder().record(2, 3, {4}).raw_record(5, 2, 4, {1, 2, 3}).record(2, 5, {6}).build(),
         ok("3:  4\n")},
    };
    for (const auto &c : cases) EXPECT_EQ(dump(c.blob), c.expected) << c.what;
}

// Filter 0 shows all records but those named 0; other values must equal the name in full. The
// filter is 32 bits wide and must not be cut to 16: 0x10007 would then match name 7, and 0x10000
// would become 0 and show everything. Both records named 7 print, though their formats differ.
TEST(PrintRecord, NameFilter) {
    const bytes blob = blob_builder()
                           .record(ox_mkn_dfid_u8, 7, {1})
                           .record(ox_mkn_dfid_u8, 0, {2})
                           .record(ox_mkn_dfid_u8, 3, {3})
                           .record(ox_mkn_dfid_u16, 7, host_bytes<std::uint16_t>({4}))
                           .record(ox_mkn_dfid_u8, 0xFFFF, {5})
                           .build();
    struct filter_case {
        std::uint32_t filter;
        std::string expected;
    };
    const filter_case cases[] = {
        {0, "7:  1\n3:  3\n7:  4\n65535:  5\n"},  // name 0 never shown
        {7, "7:  1\n7:  4\n"},
        {3, "3:  3\n"},
        {0xFFFF, "65535:  5\n"},
        {8, ""},
        {0x10000, ""},
        {0x10007, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dump(blob, nullptr, nullptr, c.filter), ok(c.expected)) << c.filter;
}

// --------------------------------------------------------------------------
// Scrambled records and raw mode, on blobs the store writes
// --------------------------------------------------------------------------

class StoredBlob : public testing::Test {
protected:
    // Builds one blob with a plain record 1, record 2 under key_a, record 3 under key_b, and a
    // plain record 4 in the second section. The lengths passed are element counts, not bytes: 3
    // for the six bytes of gains_. The section flag in the name only picks the section, so the
    // record prints as 4.
    void SetUp() override {
        ASSERT_NE(ox_mkn_calculate_key_id(key_a), ox_mkn_calculate_key_id(key_b));
        context_ = ox_mkn_init(0, 64, 64);
        ASSERT_NE(context_, nullptr);
        ASSERT_EQ(ox_mkn_add_record(context_, ox_mkn_dfid_s16, 1, gains_, 3, nullptr), ox_mkn_ok);
        // Starts at the second gain, so record 2 holds -2 and 300 and can't be mistaken for record
        // 1 in the output.
        ASSERT_EQ(ox_mkn_add_record(context_, ox_mkn_dfid_s16, 2, gains_ + 1, 2, key_a), ox_mkn_ok);
        ASSERT_EQ(ox_mkn_add_record(context_, ox_mkn_dfid_char, 3, "xyz", 3, key_b), ox_mkn_ok);
        ASSERT_EQ(
            ox_mkn_add_record(context_, ox_mkn_dfid_u8, 4 | ox_mkn_section_2, levels_, 4, nullptr),
            ox_mkn_ok);
        blob_ = ox_mkn_prepare(context_, ox_mkn_section_2);  // with a filler record
    }
    // Runs after the test body, so the tests use blob_ only while the store that prepared it still
    // exists.
    void TearDown() override { ox_mkn_uninit(context_); }

    ox_mkn_context *context_ = nullptr;
    ox_mkn_buffer blob_{};
    const std::int16_t gains_[3] = {1, -2, 300};
    const std::uint8_t levels_[4] = {9, 8, 7, 6};
};

// A scrambled record prints only under its own key. With another key or none it is left out
// silently and the code stays ok, even when the filter asks for that record alone.
TEST_F(StoredBlob, KeyDecidesWhichScrambledRecordsPrint) {
    // Taken before the first dump, so the comparison at the end covers all the calls between.
    const bytes before = testing_support::copy_of(blob_);
    EXPECT_EQ(dump(&blob_, nullptr, nullptr, 0, 0, key_a),
              ok("1:  1 -2 300\n2:  -2 300\n4:  9 8 7 6\n"));
    EXPECT_EQ(dump(&blob_, nullptr, nullptr, 0, 0, key_b),
              ok("1:  1 -2 300\n3:  xyz\n4:  9 8 7 6\n"));
    EXPECT_EQ(dump(&blob_), ok("1:  1 -2 300\n4:  9 8 7 6\n"));
    EXPECT_EQ(dump(&blob_, nullptr, nullptr, 2, 0, nullptr), ok(""));
    // The same call twice prints the same, and the blob is never written.
    EXPECT_EQ(dump(&blob_, nullptr, nullptr, 2, 0, key_a), ok("2:  -2 300\n"));
    EXPECT_EQ(dump(&blob_, nullptr, nullptr, 2, 0, key_a), ok("2:  -2 300\n"));
    EXPECT_EQ(testing_support::copy_of(blob_), before);
}

// Raw output has no prefixes, spaces or line ends, so passing a header text changes nothing.
// Without a key it is 6 bytes of gains and 4 of levels; key_a adds the 4 bytes of record 2 between
// them, in the order of the blob.
TEST_F(StoredBlob, RawModeWritesThePayloadsBackToBack) {
    const bytes gains = host_bytes<std::int16_t>({1, -2, 300});
    const bytes tail = host_bytes<std::int16_t>({-2, 300});
    // Built from iterators because the payload contains zero bytes, at which a C string would
    // stop.
    const std::string plain(gains.begin(), gains.end());
    const std::string levels(std::begin(levels_), std::end(levels_));
    EXPECT_EQ(dump(&blob_, gain_header, nullptr, 0, 1, nullptr), ok(plain + levels));
    EXPECT_EQ(dump(&blob_, gain_header, nullptr, 0, 1, key_a),
              ok(plain + std::string(tail.begin(), tail.end()) + levels));
    EXPECT_EQ(dump(&blob_, nullptr, nullptr, 3, 1, key_b), ok("xyz"));
    EXPECT_EQ(dump(&blob_, nullptr, nullptr, 3, 1, key_a), ok(""));
}

TEST_F(StoredBlob, NoMemoryForAWorkingCopyDropsThatRecordOnly) {
    // Picks out the requests for a working copy, so these fail while other requests are served.
    testing_support::scripted_heap memory([](ox_mkn::heap_use use, std::size_t, int) {
        return use == ox_mkn::heap_use::working_copy;
    });
    for (const std::uint8_t raw : {0, 1}) {
        std::int32_t code = -1;
        const std::string out = captured_stdout([&] {
            code = ox_mkn::print_record(&blob_, nullptr, nullptr, 0, raw, key_a, memory.get());
        });
        EXPECT_EQ(code, ox_mkn_ok);
        const bytes gains = host_bytes<std::int16_t>({1, -2, 300});
        // The gains contain zero bytes and need the iterator form; the four level bytes contain
        // none, so a plain literal appends them whole.
        EXPECT_EQ(out, raw ? std::string(gains.begin(), gains.end()) + "\x09\x08\x07\x06"
                           : "1:  1 -2 300\n4:  9 8 7 6\n");
    }
    // One request in each of the two runs: only record 2 matches key_a. The plain records and
    // record 3, which is under the other key, ask for no copy.
    EXPECT_EQ(memory.requests(ox_mkn::heap_use::working_copy), 2);
    EXPECT_EQ(memory.outstanding(), 0);
}

// When the name table can't be allocated, the dump carries on as if there were no declaration: the
// prefix is "1: ", neither GAINS nor Unknown_1, and the code is still ok.
TEST_F(StoredBlob, NoMemoryForTheTableGivesPlainNumbers) {
    testing_support::scripted_heap memory(
        [](ox_mkn::heap_use use, std::size_t, int) { return use == ox_mkn::heap_use::table; });
    std::int32_t code = -1;
    const std::string out = captured_stdout([&] {
        code = ox_mkn::print_record(&blob_, "{ GAINS = 1, } ox_mkn_dnid", nullptr, 1, 0, nullptr,
                                    memory.get());
    });
    EXPECT_EQ(code, ox_mkn_ok);
    EXPECT_EQ(out, "1:  1 -2 300\n");
    // Whatever was allocated before the table request failed has been given back.
    EXPECT_EQ(memory.outstanding(), 0);
}

TEST_F(StoredBlob, OutputIsLeftInTheStreamBuffer) {
    // Used directly instead of through captured_stdout, because the file has to be examined while
    // the output is still redirected.
    testing_support::stdout_capture capture;
    ASSERT_EQ(ox_mkn_print_record(&blob_, nullptr, nullptr, 4, 1, nullptr), ox_mkn_ok);
    struct stat st {};
    // Must come before finish(): the file size counts only bytes that have left the stdio buffer,
    // so the four payload bytes don't show up yet.
    ASSERT_EQ(fstat(STDOUT_FILENO, &st), 0);
    EXPECT_EQ(st.st_size, 0);  // nothing reached the file: the dump did not flush
    // The same four bytes now appear, which shows that they were waiting in the buffer and not
    // lost.
    EXPECT_EQ(capture.finish(), "\x09\x08\x07\x06");
}

}  // namespace
