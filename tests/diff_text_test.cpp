// The comparison's text (ox_mkn_write_diff): its numbers against the
// standard library's shortest form on random doubles, a table of blob pairs
// and the exact text each gives, names and quoting, the text cut where its
// sink stops (and ox_mkn_diff's report cut at every entry), and refusals.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "document/text.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"

using testing_support::blob_builder;
// A namespace of its own: the unity build puts this file beside others
// with helpers of the same names.
namespace diff_text_test {

using bytes = std::vector<std::uint8_t>;

// Sink for the C text callbacks: context is the std::string to grow. It uses length rather than a
// terminator, and its 0 lets the writer go on, where stop_at below returns 1 to end it.
int append(void *context, const char *text, std::size_t length) {
    static_cast<std::string *>(context)->append(text, length);
    return 0;
}

// Runs the number writer on its own, through the same append sink that the whole-text tests use.
// The flush hands over what out still holds, so it has to come before s is returned.
std::string shortest_text(double v) {
    std::string s;
    ox_mkn::document::text_out out(append, &s);
    ox_mkn::document::put_shortest(out, v);
    out.flush();
    return s;
}

// The reference for shortest_text. Plain to_chars gives the fewest digits that read back to the
// same double, in fixed or scientific notation, whichever is shorter, with fixed winning a tie.
std::string to_chars_text(double v) {
    // A double's shortest form takes at most 24 characters, as in -1.7976931348623157e+308, so the
    // call cannot run out of room and its error code is not looked at. No terminator is written,
    // hence the string built from end.ptr.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v);
    return std::string(text, end.ptr);
}

TEST(DiffTextNumbers, AsTheStandardLibrarysShortestForm) {
    // Many of these sit where the notation changes. 10000 is five characters either way and stays
    // fixed, while 100000 is longer than 1e+05 and turns scientific. 1e-4 becomes 1e-04, one
    // character shorter than 0.0001. The rest are the signed zeros, the smallest subnormal and
    // normal values, the largest finite value, and the infinities.
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            -2.5,
                            0.1,
                            22.0,
                            1e-4,
                            1e-5,
                            1.5e-5,
                            10000.0,
                            100000.0,
                            1e21,
                            1e22,
                            1e23,
                            123456789012345680000.0,
                            9007199254740993.0 * 1000,
                            5e-324,
                            2.2250738585072014e-308,
                            1.7976931348623157e308,
                            static_cast<double>(0.1f),
                            1.5 / 65536,
                            -32768.0,
                            255.99609375,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (const double v : cases) EXPECT_EQ(shortest_text(v), to_chars_text(v)) << v;
    // NaN is checked against a literal instead of to_chars, whose text for a NaN may carry a sign
    // or a payload. The writer gives the bare word for both signs.
    EXPECT_EQ(shortest_text(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(shortest_text(-std::numeric_limits<double>::quiet_NaN()), "nan");

    // Every power of two: the nearest digits of some of them do not read
    // back where the other neighbour of as many digits does (the gap below
    // a power of two is half the gap above).
    for (int e = -1074; e <= 1023; ++e)
        ASSERT_EQ(shortest_text(std::ldexp(1.0, e)), to_chars_text(std::ldexp(1.0, e))) << e;

    // Any bit pattern; values of a few digits at every scale (where fixed
    // and scientific notation trade places); the fixed-point formats' values;
    // floats widened, whose shortest digits are many.
    std::mt19937_64 rng(11);
    // The generator has a fixed seed, so a failure comes back on the next run. i % 4 shares the
    // 60000 rounds equally, 15000 to each kind of value, less those skipped as not finite.
    for (int i = 0; i < 60000; ++i) {
        double v = 0;
        switch (i % 4) {
        case 0:
            v = std::bit_cast<double>(rng());
            // An exponent field of all ones is an infinity or a NaN. The infinities are in the
            // table above and NaN text is not comparable with to_chars, so both are skipped.
            if (!std::isfinite(v)) continue;
            break;
        case 1:
            // Up to five digits scaled by 10^-30 to 10^29, which covers both sides of each change
            // between fixed and scientific notation.
            v = static_cast<double>(rng() % 100000) *
                std::pow(10.0, static_cast<int>(rng() % 60) - 30);
            break;
        case 2:
            // The division is exact, since 32 bits over a power of two fit a double's 53-bit
            // significand. A raw 1 gives 1.52587890625e-05.
            v = static_cast<double>(static_cast<std::int32_t>(rng())) / 65536.0;
            break;
        default:
            v = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
            if (!std::isfinite(v)) continue;
            break;
        }
        // ASSERT stops at the first mismatch instead of printing thousands. The hexfloat form
        // names the exact double, whatever either decimal text says.
        ASSERT_EQ(shortest_text(v), to_chars_text(v)) << std::hexfloat << v;
    }
}

// Packs the values one after another in the host's byte order, without padding, to serve as a
// record's payload. An empty list gives an empty payload.
template <class T>
bytes raw(std::initializer_list<T> values) {
    bytes out(values.size() * sizeof(T));
    std::size_t at = 0;
    for (const T &v : values) {
        std::memcpy(out.data() + at, &v, sizeof v);
        at += sizeof v;
    }
    return out;
}

// Each char is converted modulo 256, so '\xff' becomes 255 even where char is signed.
bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

struct written {
    std::int32_t code;
    std::string text;
};

// Runs the comparison with append as its sink and returns the code together with the text. Without
// a key, scrambled records are compared by their stored bytes; cap is how many differing elements
// a record lists before the "and N more" line.
written diff_text(const bytes &a, const bytes &b, const ox_mkn_enum_table *names = nullptr,
                  const std::uint8_t *key = nullptr, std::uint32_t cap = 8) {
    written w{0, ""};
    // The C buffer holds a pointer to non-const bytes, so the const has to be cast away even
    // though the comparison is only meant to read them.
    const ox_mkn_buffer x{const_cast<std::uint8_t *>(a.data()),
                          static_cast<std::uint32_t>(a.size())};
    const ox_mkn_buffer y{const_cast<std::uint8_t *>(b.data()),
                          static_cast<std::uint32_t>(b.size())};
    w.code = ox_mkn_write_diff(&x, &y, names, key, cap, 0, append, &w.text);
    return w;
}

// The text without its checksum line, which follows every change of the records.
std::string without_checksum(const std::string &all) {
    // Lets the tables state exact text without working out a checksum for each blob; the size and
    // flags lines stay. Every line, the last included, must end in a newline: end is one past it,
    // and that is where the next line starts.
    std::string out;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\n', at) + 1;
        // 16 is the length of the prefix "header checksum:", colon included, so the two numbers
        // after it do not matter.
        if (all.compare(at, 16, "header checksum:") != 0) out += all.substr(at, end - at);
        at = end;
    }
    return out;
}

// One record to put in a blob. A key_id left at 0 gets no mention in the text of added and removed
// records, while 37 shows as "key id 37".
struct rec {
    std::uint8_t format;
    std::uint16_t name;
    bytes payload;
    std::uint8_t key_id = 0;
};

// Adds the records in the order given, which is what decides the "#2" of a repeated format and
// name.
bytes blob_of(const std::vector<rec> &records, std::uint32_t flags = 0) {
    blob_builder b;
    for (const rec &r : records) b.record(r.format, r.name, r.payload, r.key_id);
    bytes out = b.build();
    // The flags word is at byte 16 and is written after build(), so it replaces what the builder
    // left there, also when flags is 0.
    testing_support::put_u32(out, 16, flags);
    return out;
}

// One row of the table: two lists of records and the whole text expected, less the checksum line.
// An empty want means the comparison writes nothing else.
struct text_case {
    const char *what;
    std::vector<rec> before, after;
    std::string want;
};

TEST(DiffText, PairsOfBlobsAndTheirText) {
    // The two texts differ at index 69 alone, past the 64 bytes shown. Their quoted parts come out
    // the same, yet the record must still be reported as changed.
    const std::string long_a(70, 'a');
    std::string long_b = long_a;
    long_b[69] = 'b';
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The sizes expected are 24 bytes of header plus, for each record, 8 bytes and its payload:
    // twelve characters give 24 + 8 + 12 = 44. A u32 record of five bytes is one element and a
    // tail of one byte. Where one side has a key id and no key is given, the indexes count bytes
    // and not elements: u16 {1,2} against {1,3,5,7} lists [1] to [3], though the heading counts 1
    // element -> 2. Twelve u8 changes under the cap of 8 leave "and 4 more".
    const text_case cases[] = {
        {"equal", {{ox_mkn_dfid_u8, 1, {1, 2}}}, {{ox_mkn_dfid_u8, 1, {1, 2}}}, ""},
        {"a text with spaces, quotes, a backslash and bytes outside printable ASCII",
         {{ox_mkn_dfid_char, 3, text_bytes("left channel")}},
         {{ox_mkn_dfid_char, 3, text_bytes("say \"hi\"\\\n\x7f\xff~")}},
         "header size: 44 -> 45\n"
         "changed: char name 3 (12 elements -> 13, 20 -> 21 bytes)\n"
         "  \"left channel\" -> \"say \\\"hi\\\"\\\\\\x0a\\x7f\\xff~\"\n"},
        {"texts past 64 bytes cut, with their lengths; an empty text",
         {{ox_mkn_dfid_char, 3, text_bytes(long_a)}, {ox_mkn_dfid_char, 4, {}}},
         {{ox_mkn_dfid_char, 3, text_bytes(long_b)}, {ox_mkn_dfid_char, 4, {'x'}}},
         "header size: 110 -> 111\n"
         "changed: char name 3\n"
         "  \"" +
             std::string(64, 'a') + "\"... (70 bytes) -> \"" + std::string(64, 'a') +
             "\"... (70 bytes)\n"
             "changed: char name 4 (0 elements -> 1, 8 -> 9 bytes)\n"
             "  \"\" -> \"x\"\n"},
        {"reals in their shortest form, -0, NaN and infinities; 64-bit extremes",
         {{ox_mkn_dfid_f64, 1, raw<double>({0.1, 0.0, 1.0, -inf, 1e-7})},
          {ox_mkn_dfid_s16q16, 2, raw<std::int32_t>({1, std::numeric_limits<std::int32_t>::min()})},
          {ox_mkn_dfid_s64, 3, raw<std::int64_t>({0})},
          {ox_mkn_dfid_u64, 4, raw<std::uint64_t>({0})}},
         {{ox_mkn_dfid_f64, 1, raw<double>({0.2, -0.0, nan, inf, 1e21})},
          {ox_mkn_dfid_s16q16, 2, raw<std::int32_t>({2, 0x7FFFFFFF})},
          {ox_mkn_dfid_s64, 3, raw<std::int64_t>({std::numeric_limits<std::int64_t>::min()})},
          {ox_mkn_dfid_u64, 4, raw<std::uint64_t>({~std::uint64_t{0}})}},
         "changed: f64 name 1\n"
         "  [0] 0.1 -> 0.2\n"
         "  [1] 0 -> -0\n"
         "  [2] 1 -> nan\n"
         "  [3] -inf -> inf\n"
         "  [4] 1e-07 -> 1e+21\n"
         "changed: s16q16 name 2\n"
         "  [0] 1.52587890625e-05 -> 3.0517578125e-05\n"
         "  [1] -32768 -> 32767.99998474121\n"
         "changed: s64 name 3\n"
         "  [0] 0 -> -9223372036854775808\n"
         "changed: u64 name 4\n"
         "  [0] 0 -> 18446744073709551615\n"},
        {"an id without a name; a pair's second occurrence; removed and added with a key id",
         {{20, 1, {1}},
          {ox_mkn_dfid_u8, 5, {1}},
          {ox_mkn_dfid_u8, 5, {2}},
          {ox_mkn_dfid_u16, 6, {1, 2}, 37}},
         {{20, 1, {2}},
          {ox_mkn_dfid_u8, 5, {1}},
          {ox_mkn_dfid_u8, 5, {3}},
          {ox_mkn_dfid_u16, 7, {1, 2, 3, 4}, 37}},
         "header size: 61 -> 63\n"
         "changed: 20 name 1\n"
         "  [0] 1 -> 2\n"
         "changed: u8 name 5 #2\n"
         "  [0] 2 -> 3\n"
         "removed: u16 name 6 (1 element, 10 bytes, key id 37)\n"
         "added: u16 name 7 (2 elements, 12 bytes, key id 37)\n"},
        {"past the cap, a tail, stored bytes, every note of a changed line",
         {{ox_mkn_dfid_u8, 1, bytes(12, 0)},
          {ox_mkn_dfid_u32, 2, {1, 0, 0, 0, 9}},
          {ox_mkn_dfid_u16, 3, {1, 2}}},
         {{ox_mkn_dfid_u8, 1, bytes(12, 1)},
          {ox_mkn_dfid_u32, 2, {1, 0, 0, 0, 8}},
          {ox_mkn_dfid_u16, 3, {1, 3, 5, 7}, 37}},
         "header size: 67 -> 69\n"
         "changed: u8 name 1\n"
         "  [0] 0 -> 1\n  [1] 0 -> 1\n  [2] 0 -> 1\n  [3] 0 -> 1\n"
         "  [4] 0 -> 1\n  [5] 0 -> 1\n  [6] 0 -> 1\n  [7] 0 -> 1\n"
         "  and 4 more\n"
         "changed: u32 name 2\n"
         "  the bytes after the last whole element differ\n"
         "changed: u16 name 3 (1 element -> 2, 10 -> 12 bytes, key id 0 -> 37, stored bytes "
         "compared)\n"
         "  [1] 0x02 -> 0x03\n"
         "  [2] - -> 0x05\n"
         "  [3] - -> 0x07\n"},
        {"the filler, and header words",
         {{ox_mkn_dfid_u8, 1, {1}}, {ox_mkn_dfid_none, 0, {0, 0, 0}}, {ox_mkn_dfid_u8, 2, {2}}},
         {{ox_mkn_dfid_u8, 1, {1}}, {ox_mkn_dfid_none, 0, {0, 7}}, {ox_mkn_dfid_u8, 2, {2}}},
         "header size: 53 -> 52\n"
         "header flags: 0x00000000 -> 0x00010203\n"
         "changed: filler (3 elements -> 2, 11 -> 10 bytes)\n"
         "  [1] 0 -> 7\n"},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A row asks for different header flags by expecting their line, so the table needs no
        // extra column. 0x10203 is printed as eight digits, 0x00010203.
        const bool header_words = c.want.find("header flags") != std::string::npos;
        const written w =
            diff_text(blob_of(c.before), blob_of(c.after, header_words ? 0x10203 : 0));
        // Finding differences is no error: the code is ok for equal and for changed blobs alike.
        EXPECT_EQ(w.code, ox_mkn_ok);
        EXPECT_EQ(without_checksum(w.text), c.want);
    }
}

// The demo's label changed: spaces are shown as they are.
TEST(DiffText, ALabelChangedKeepsItsSpaces) {
    // The s16 record is the same on both sides and must leave no line. It still counts in the
    // size: 24 + (8 + 6) + (8 + 12) = 58.
    const bytes a = blob_of({{ox_mkn_dfid_s16, 1, raw<std::int16_t>({1, -2, 300})},
                             {ox_mkn_dfid_char, 3, text_bytes("left channel")}});
    const bytes b = blob_of({{ox_mkn_dfid_s16, 1, raw<std::int16_t>({1, -2, 300})},
                             {ox_mkn_dfid_char, 3, text_bytes("right channel")}});
    EXPECT_EQ(without_checksum(diff_text(a, b).text),
              "header size: 58 -> 59\n"
              "changed: char name 3 (12 elements -> 13, 20 -> 21 bytes)\n"
              "  \"left channel\" -> \"right channel\"\n");
}

TEST(DiffText, NamesFromATable) {
    ox_mkn_enum_table *names = ox_mkn_read_name_table(
        "typedef enum { PAD = 0, GAIN = 1, EMPTY = 2, LABEL = 3, } ox_mkn_dnid;", nullptr);
    ASSERT_NE(names, nullptr);
    // Records pair up by format, name and occurrence, not by position. The first u8 name 3 of b
    // matches the only one in a although the filler has moved behind it, so the later one is
    // reported as added, with "#2". Id 0 is PAD in the table, and the filler's line must not show
    // it.
    const bytes a = blob_of({{ox_mkn_dfid_u8, 1, {1}},
                             {ox_mkn_dfid_none, 0, {0}},
                             {ox_mkn_dfid_u8, 3, {1}},
                             {ox_mkn_dfid_u8, 9, {1}}});
    const bytes b = blob_of({{ox_mkn_dfid_u8, 1, {2}},
                             {ox_mkn_dfid_u8, 3, {1}},
                             {ox_mkn_dfid_none, 0, {0, 0}},
                             {ox_mkn_dfid_u8, 3, {1}},
                             {ox_mkn_dfid_u8, 9, {1}}});
    // The filler is never named; a name id the table lacks has no name.
    const written w = diff_text(a, b, names);
    EXPECT_EQ(w.code, ox_mkn_ok);
    EXPECT_EQ(without_checksum(w.text),
              "header size: 60 -> 70\n"
              "changed: u8 name 1 \"GAIN\"\n"
              "  [0] 1 -> 2\n"
              "changed: filler (1 element -> 2, 9 -> 10 bytes)\n"
              "added: u8 name 3 \"LABEL\" #2 (1 element, 9 bytes)\n");
    // The pointer is used again for a second table, so the first is released here.
    ox_mkn_free_name_table(names);

    // A name is quoted and cut as a text is.
    const std::string long_name(70, 'N');
    names = ox_mkn_read_name_table(("typedef enum { " + long_name + " = 1, } ox_mkn_dnid;").c_str(),
                                   nullptr);
    ASSERT_NE(names, nullptr);
    const std::string named = diff_text(a, b, names).text;
    // The leading newline ties the match to the start of a line. The checksum line is still in
    // this text, which is why it is searched and not compared whole.
    EXPECT_NE(named.find("\nchanged: u8 name 1 \"" + std::string(64, 'N') + "\"... (70 bytes)\n"),
              std::string::npos)
        << named;
    ox_mkn_free_name_table(names);
}

TEST(DiffText, ScrambledRecordsByValueWithTheirKey) {
    const std::uint8_t key[16] = {3, 1, 4, 1, 5, 9, 2, 6};
    // Scrambles the value in place and marks the record with the id worked out from the same key,
    // so that a reader given that key can match the two.
    const auto scrambled = [&](std::uint32_t v) {
        bytes p = raw<std::uint32_t>({v});
        ox_mkn_transform_data(ox_mkn_transform_key(key), p.data(), 4);
        return blob_of(
            {{ox_mkn_dfid_u32, 11, p, static_cast<std::uint8_t>(ox_mkn_calculate_key_id(key))}});
    };
    // Both blobs have the same size, so no size line comes first. With the key, the values appear
    // in clear and the heading has no "stored bytes compared" note.
    EXPECT_EQ(
        without_checksum(diff_text(scrambled(20240611), scrambled(20240512), nullptr, key).text),
        "changed: u32 name 11\n"
        "  [0] 20240611 -> 20240512\n");
    // Without the key, the lines below the heading show scrambled bytes. Only the heading is
    // checked, newline included.
    const std::string stored =
        without_checksum(diff_text(scrambled(20240611), scrambled(20240512)).text);
    EXPECT_EQ(stored.substr(0, stored.find('\n') + 1),
              "changed: u32 name 11 (stored bytes compared)\n");
}

// A sink that takes `calls` pieces and refuses the next.
struct stopping_sink {
    std::string text;
    int calls = 0;
    int limit = 0;
};

int stop_at(void *context, const char *text, std::size_t length) {
    auto &s = *static_cast<stopping_sink *>(context);
    // The refused piece is not added to text. Only the call numbered limit is refused: a caller
    // that went on after it would push calls past limit + 1, and the test would see that.
    if (s.calls++ == s.limit) return 1;
    s.text.append(text, length);
    return 0;
}

// The same count for ox_mkn_diff, whose callback gets entries instead of text. The entry itself is
// ignored and text stays empty.
int entry_stop_at(void *context, const ox_mkn_diff_entry *) {
    auto &s = *static_cast<stopping_sink *>(context);
    return s.calls++ == s.limit ? 1 : 0;
}

// Stopped at each entry in turn, the comparison reports no entry after it;
// stopped at each line in turn, the text is cut after the lines written.
TEST(DiffText, CutWhereItsSinkStops) {
    const bytes a = blob_of(
        {{ox_mkn_dfid_s16, 2, raw<std::int16_t>({5})}, {ox_mkn_dfid_char, 1, text_bytes("abc")}});
    const bytes b = blob_of(
        {{ox_mkn_dfid_s16, 2, raw<std::int16_t>({7})}, {ox_mkn_dfid_char, 1, text_bytes("abd")}});
    const ox_mkn_buffer x{const_cast<std::uint8_t *>(a.data()),
                          static_cast<std::uint32_t>(a.size())};
    const ox_mkn_buffer y{const_cast<std::uint8_t *>(b.data()),
                          static_cast<std::uint32_t>(b.size())};
    // checksum, changed s16, [0], changed char, old text, new text.
    constexpr int entries = 6;
    // The last round has limit equal to entries, so nothing is refused and the comparison must end
    // with ok after six calls. At limit 0 the very first entry is refused and calls is 1.
    for (int limit = 0; limit <= entries; ++limit) {
        stopping_sink s;
        s.limit = limit;
        EXPECT_EQ(ox_mkn_diff(&x, &y, nullptr, 8, entry_stop_at, &s),
                  limit < entries ? ox_mkn_stopped : ox_mkn_ok)
            << limit;
        EXPECT_EQ(s.calls, limit < entries ? limit + 1 : entries) << limit;
    }

    // An uninterrupted run, split into lines that keep their newlines, is the measure for each cut
    // text below.
    const std::string whole = diff_text(a, b).text;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < whole.size();) {
        const std::size_t end = whole.find('\n', at) + 1;
        lines.push_back(whole.substr(at, end - at));
        at = end;
    }
    // Five lines for six entries, because the old and the new text share one line. This is an
    // ASSERT since the code below indexes lines up to 4.
    ASSERT_EQ(lines.size(), 5u) << whole;
    EXPECT_EQ(lines[1], "changed: s16 name 2\n");
    EXPECT_EQ(lines[4], "  \"abc\" -> \"abd\"\n");
    for (int limit = 0; limit <= 5; ++limit) {
        stopping_sink s;
        s.limit = limit;
        EXPECT_EQ(ox_mkn_write_diff(&x, &y, nullptr, nullptr, 8, 0, stop_at, &s),
                  limit < 5 ? ox_mkn_stopped : ox_mkn_ok)
            << limit;
        // The first limit lines, whole: a refused line must leave no part of itself behind.
        std::string want;
        for (int i = 0; i < limit; ++i) want += lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.text, want) << limit;
        EXPECT_EQ(s.calls, limit < 5 ? limit + 1 : 5) << limit;  // one call a line, none after
    }
}

// Two kinds of refusal. A null buffer or sink, null data with a size, or a nonzero seventh
// argument is a bad argument; a blob that is cut short or in the opposite byte order is bad data.
TEST(DiffText, Refusals) {
    const bytes a = blob_of({{ox_mkn_dfid_u8, 1, {1}}});
    const bytes b = blob_of({{ox_mkn_dfid_u8, 1, {2}}});
    const ox_mkn_buffer x{const_cast<std::uint8_t *>(a.data()),
                          static_cast<std::uint32_t>(a.size())};
    const ox_mkn_buffer y{const_cast<std::uint8_t *>(b.data()),
                          static_cast<std::uint32_t>(b.size())};
    const ox_mkn_buffer no_data{nullptr, 4};
    // The whole blob is 24 + 8 + 1 = 33 bytes, so 30 cuts into its one record.
    const ox_mkn_buffer cut{const_cast<std::uint8_t *>(a.data()), 30};
    // The conversion works in place, so it is given a copy and x keeps its host order.
    bytes opposite = a;
    ox_mkn_buffer o{opposite.data(), static_cast<std::uint32_t>(opposite.size())};
    ASSERT_EQ(ox_mkn_change_endianness(&o), ox_mkn_ok);
    std::string sink;
    EXPECT_EQ(ox_mkn_write_diff(nullptr, &y, nullptr, nullptr, 8, 0, append, &sink),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_write_diff(&x, nullptr, nullptr, nullptr, 8, 0, append, &sink),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_write_diff(&x, &y, nullptr, nullptr, 8, 0, nullptr, &sink),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_write_diff(&x, &y, nullptr, nullptr, 8, 1, append, &sink),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_write_diff(&no_data, &y, nullptr, nullptr, 8, 0, append, &sink),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_write_diff(&cut, &y, nullptr, nullptr, 8, 0, append, &sink), ox_mkn_bad_data);
    EXPECT_EQ(ox_mkn_write_diff(&x, &o, nullptr, nullptr, 8, 0, append, &sink), ox_mkn_bad_data);
    // Every refusal above shares this sink, so one check shows that none of them wrote anything
    // before returning.
    EXPECT_EQ(sink, "");
    // A cap of 0: the changed line and how many elements differ.
    EXPECT_EQ(without_checksum(diff_text(a, b, nullptr, nullptr, 0).text),
              "changed: u8 name 1\n  and 1 more\n");
}

}  // namespace diff_text_test
