// The document writer and the comparison: numbers in their fewest digits on
// random doubles and as the document lays them out, the UTF-8 rule, what
// each kind of record becomes, a document cut by its sink, the opposite
// byte order against its conversion; the comparison's pairing against a
// plain one on random chains, and its element, text, filler and tail entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "document/text.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"

using testing_support::blob_builder;
using bytes = std::vector<std::uint8_t>;

namespace {

// The sink most tests hand to the writer: it gathers each piece into the std::string behind
// context and returns 0, which lets the writer go on. A nonzero return would end the document
// early, as stop_after does.
int append(void *context, const char *text, std::size_t length) {
    static_cast<std::string *>(context)->append(text, length);
    return 0;
}

// Runs one number through the same put_real the writer uses, so a table row tests the number's
// text without a blob around it.
std::string real_text(double v) {
    std::string s;
    ox_mkn::document::text_out out(append, &s);
    ox_mkn::document::put_real(out, v);
    // The pieces reach s only through the sink, so whatever out still holds has to be passed on
    // before s is returned.
    out.flush();
    return s;
}

// The layout changes at two bounds: from 1e-4 up to but not including 1e15 a number is written
// plainly, with ".0" added to a whole one, and outside that range with an exponent of a sign and
// at least two digits. Rows sit on both sides of each bound, and -0.0 must keep its sign.
TEST(DocumentNumbers, LaidOutAsTheToolWritesThem) {
    const std::pair<double, const char *> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {22.0, "22.0"},
        {1.5, "1.5"},
        {-0.25, "-0.25"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {0.00012, "0.00012"},
        {9.9999e-05, "9.9999e-05"},  // below 1e-4: an exponent
        {5e-05, "5e-05"},
        {1.5e-05, "1.5e-05"},
        {0.00001, "1e-05"},
        {999999999999999.0, "999999999999999.0"},  // below 1e15: none
        {-1e15, "-1e+15"},
        {1.25e-7, "1.25e-07"},
        {1e15, "1e+15"},
        {123456789012345.0, "123456789012345.0"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {12345.678, "12345.678"},
        {100.0, "100.0"},
        {1e21, "1e+21"},
    };
    for (const auto &[v, text] : cases) EXPECT_EQ(real_text(v), text) << v;
}

// The digits of a number's text, without sign, point and exponent.
int digit_count(const std::string &s) {
    int n = 0;
    // Zeros before the first other digit only place the point and do not count: 0.00012 leaves
    // "12", so 2.
    bool leading = true;
    std::string mantissa = s.substr(0, s.find('e'));
    if (mantissa.size() > 2 && mantissa.compare(mantissa.size() - 2, 2, ".0") == 0)
        mantissa.resize(mantissa.size() - 2);
    // Zeros at the end are dropped here only while the mantissa has a point; those of a whole
    // number are dropped from the digits further down. So 100.0 becomes "100", then "1", and
    // counts as one digit.
    while (!mantissa.empty() && (mantissa.back() == '0') && mantissa.find('.') != std::string::npos)
        mantissa.pop_back();
    std::string digits;
    for (char c : mantissa) {
        if (c < '0' || c > '9') continue;
        if (leading && c == '0') continue;
        leading = false;
        digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();  // 1200.0: "12"
    n = static_cast<int>(digits.size());
    return n;
}

// Two properties together pin down the shortest text: it reads back to the very same double, and
// the decimal with one digit fewer does not. The fixed seed makes each run draw the same numbers.
TEST(DocumentNumbers, RandomDoublesReadBackInTheFewestDigits) {
    std::mt19937_64 rng(23);
    for (int i = 0; i < 20000; ++i) {
        // The remainder of i by 4 picks the family: 0 keeps the raw bits, so exponents spread over
        // the whole range, and 1 to 3 reshape them below.
        std::uint64_t bits = rng();
        // Clearing the top two bits removes the sign and the highest exponent bit, which leaves
        // values from 0 to just under 2.
        if (i % 4 == 1) bits = bits & 0x3FFFFFFFFFFFFFFFull;  // nearer 1
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // A float widened to double often needs many digits, as 0.1f does with
        // 0.10000000149011612.
        if (i % 4 == 2) v = static_cast<double>(static_cast<float>(v));
        // The low 32 bits as a signed count of 1/65536, the shape an s16q16 element has: 98304
        // gives 1.5.
        if (i % 4 == 3) v = static_cast<double>(static_cast<std::int32_t>(bits)) / 65536.0;
        // NaN is unequal to itself, so the read-back check could not hold for it, and zero has no
        // significant digit to count.
        if (!std::isfinite(v) || v == 0) continue;
        const std::string text = real_text(v);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        const int k = digit_count(text);
        if (k > 1) {
            char shorter[48];
            // "%.*e" takes the number of digits after the point, so k - 2 prints k - 1 significant
            // digits. For 1.5, k is 2 and the text tried is "2e+00", which reads back as 2. With k
            // of 1 the precision would be negative, hence the guard above.
            std::snprintf(shorter, sizeof shorter, "%.*e", k - 2, v);
            ASSERT_NE(std::strtod(shorter, nullptr), v) << text << " could be " << shorter;
        }
    }
}

TEST(DocumentText, Utf8AsJsonNeedsIt) {
    const std::pair<bytes, bool> cases[] = {
        {{}, true},
        {{'a', 'b'}, true},
        {{0xC3, 0xA9}, true},               // e acute
        {{0xE2, 0x82, 0xAC}, true},         // euro sign
        {{0xF0, 0x9F, 0x98, 0x80}, true},   // U+1F600
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},   // U+10FFFF
        {{0xC3}, false},                    // cut off
        {{0x80}, false},                    // a lone continuation byte
        {{0xC0, 0xAF}, false},              // overlong
        {{0xE0, 0x80, 0xAF}, false},        // overlong
        {{0xED, 0xA0, 0x80}, false},        // a surrogate
        {{0xF4, 0x90, 0x80, 0x80}, false},  // past U+10FFFF
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xE2, 0x28, 0xA1}, false},
    };
    for (const auto &[input, valid] : cases) {
        // A check carries its state from byte to byte, so each input gets a new one. The verdict
        // is asked for only after the last byte, which is how {0xC3}, a sequence begun and not
        // finished, comes out as invalid.
        ox_mkn::document::utf8_check check;
        for (std::uint8_t b : input) check.feed(b);
        EXPECT_EQ(check.valid(), valid) << input.size();
    }
}

struct written {
    std::int32_t code;
    std::string text;
};

// Writes the document of one blob and keeps both the return code and the text that reached the
// sink. The blob is taken by value because ox_mkn_buffer wants a pointer to bytes that are not
// const. names and key may be null.
written document_of(bytes blob, const ox_mkn_enum_table *names = nullptr,
                    const std::uint8_t *key = nullptr) {
    written w{0, {}};
    const ox_mkn_buffer b{blob.data(), static_cast<std::uint32_t>(blob.size())};
    w.code = ox_mkn_write_json(&b, names, key, 0, append, &w.text);
    return w;
}

template <class T>
bytes raw(std::initializer_list<T> values) {
    bytes out(values.size() * sizeof(T));
    std::size_t at = 0;
    for (T v : values) {
        std::memcpy(out.data() + at, &v, sizeof v);
        at += sizeof v;
    }
    return out;
}

// The record's members after "name_id" in one line each, as the document has them.
std::string members(const std::string &document) {
    std::string out;
    // Only the first record is looked at, and the document must have one: each search starts where
    // the one before ended, so "name_id" is not picked up from an earlier place.
    std::size_t at = document.find("\"records\": [");
    at = document.find("\"name_id\"", at);
    at = document.find('\n', at) + 1;
    // A record's closing brace stands at six spaces and its arrays close deeper, so the first
    // match is the end of this record. Spaces are then dropped from the whole stretch, so a
    // payload with a space in it would not come out unchanged.
    const std::size_t end = document.find("\n      }", at);
    for (std::size_t i = at; i < end; ++i)
        if (document[i] != ' ' && document[i] != '\n') out += document[i];
    return out;
}

// A payload becomes "values" if it can be written as its format says, and otherwise "stored", its
// bytes in hex. The second happens for a NaN, which JSON cannot express, for text that is not
// UTF-8, and for a length that is no multiple of the element size, such as 3 bytes of u32.
TEST(DocumentWriter, EachKindOfRecord) {
    const double nan = std::nan("");
    // Each row holds a label, the format, the payload and the members expected. The 64-bit rows
    // use the extreme values because a passage through double would round them; the fixed-point
    // rows divide by the scale, so u8q8 384 is 384 / 256 = 1.5.
    const std::tuple<const char *, std::uint8_t, bytes, std::string> cases[] = {
        {"s16", ox_mkn_dfid_s16, raw<std::int16_t>({1, -2, 300}), "\"values\":[1,-2,300]"},
        {"u64 in full", ox_mkn_dfid_u64, raw<std::uint64_t>({18446744073709551615ull}),
         "\"values\":[18446744073709551615]"},
        {"s64", ox_mkn_dfid_s64, raw<std::int64_t>({INT64_MIN}),
         "\"values\":[-9223372036854775808]"},
        {"f32", ox_mkn_dfid_f32, raw<float>({21.5f, 0.1f}),
         "\"values\":[21.5,0.10000000149011612]"},
        {"f64 at the exponent's bounds", ox_mkn_dfid_f64,
         raw<double>({0.0001, 9.9999e-05, 999999999999999.0, 1e15}),
         "\"values\":[0.0001,9.9999e-05,999999999999999.0,1e+15]"},
        {"f64 NaN: stored", ox_mkn_dfid_f64, raw<double>({nan}),
         "\"stored\":\"" + std::string("000000000000f87f") + "\""},
        {"s16q16", ox_mkn_dfid_s16q16, raw<std::int32_t>({98304, -16384}),
         "\"values\":[1.5,-0.25]"},
        {"u8q8", ox_mkn_dfid_u8q8, raw<std::uint16_t>({384}), "\"values\":[1.5]"},
        {"no whole elements", ox_mkn_dfid_u32, bytes{1, 2, 3}, "\"stored\":\"010203\""},
        {"empty", ox_mkn_dfid_s32, bytes{}, "\"values\":[]"},
        {"char", ox_mkn_dfid_char, bytes{'a', '"', '\\', '\n', 1, 0xC3, 0xA9, 0x7F},
         "\"values\":\"a\\\"\\\\\\n\\u0001\xC3\xA9\x7F\""},
        {"char not UTF-8", ox_mkn_dfid_char, bytes{'a', 0xFF}, "\"stored\":\"61ff\""},
        {"an id without a name", 12, bytes{7, 200}, "\"values\":[7,200]"},
    };
    for (const auto &[what, format, payload, expected] : cases) {
        // The expected hex is the NaN's bytes with the lowest first. Where the last byte in memory
        // is not 0x7f the host stores it in another way, and the row is passed over.
        if (std::string(what) == "f64 NaN: stored" && raw<double>({nan})[7] != 0x7f) continue;
        const written w = document_of(blob_builder().record(format, 1, payload).build());
        ASSERT_EQ(w.code, ox_mkn_ok) << what;
        EXPECT_EQ(members(w.text), expected) << what << "\n" << w.text;
    }
    // A format without a name is given as its bare number, and its payload is listed byte by byte.
    const written w = document_of(blob_builder().record(12, 1, {7}).build());
    EXPECT_NE(w.text.find("\"format\": 12,"), std::string::npos) << w.text;
}

// A scrambled record shows its key id and its stored bytes in each case. The right key adds the
// values in front of them; a key that does not belong to the record must change nothing compared
// with no key.
TEST(DocumentWriter, ScrambledRecordsWithAndWithoutTheirKey) {
    const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::uint8_t other[16] = {9};
    bytes payload = raw<std::uint32_t>({20240611, 7});
    const bytes plain = payload;
    // Scrambles the payload in place, so the blob built below holds the scrambled bytes and the
    // hex is taken from them too.
    ox_mkn_transform_data(ox_mkn_transform_key(key), payload.data(),
                          static_cast<std::uint32_t>(payload.size()));
    std::string hex;
    for (std::uint8_t b : payload) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    const std::uint8_t id = ox_mkn_calculate_key_id(key);
    const bytes blob = blob_builder().record(ox_mkn_dfid_u32, 1, payload, id).build();
    const std::string key_id = "\"key_id\":" + std::to_string(id);
    EXPECT_EQ(members(document_of(blob).text), key_id + ",\"stored\":\"" + hex + "\"");
    EXPECT_EQ(members(document_of(blob, nullptr, other).text),
              key_id + ",\"stored\":\"" + hex + "\"");
    EXPECT_EQ(members(document_of(blob, nullptr, key).text),
              key_id + ",\"values\":[20240611,7],\"stored\":\"" + hex + "\"");
}

// A store's blob of both sections, a filler between them.
bytes store_blob(bool free_tail_bytes) {
    ox_mkn_context *c = ox_mkn_init(0, 96, 64);
    const std::int16_t s[] = {1, -2, 300};
    const float f[] = {21.5f, 22.0f};
    ox_mkn_add_record(c, ox_mkn_dfid_s16, 1, s, 3, nullptr);
    ox_mkn_add_record(c, ox_mkn_dfid_char, 3, "hello", 5, nullptr);
    // The section is part of the name argument: the flag joined to 10 sends the record to section
    // 2.
    ox_mkn_add_record(c, ox_mkn_dfid_f32, 10 | ox_mkn_section_2, f, 2, nullptr);
    const ox_mkn_buffer b = ox_mkn_prepare(c, ox_mkn_section_2);
    // The bytes are copied out here because b is a view of what the store holds, and the store is
    // freed next.
    bytes out(static_cast<std::uint8_t *>(b.data), static_cast<std::uint8_t *>(b.data) + b.length);
    ox_mkn_uninit(c);
    if (free_tail_bytes) {
        // The filler's payload: after the two records of section 1 and its header.
        const std::size_t at = 24 + 14 + 13 + 8;
        // This is offset 59: the 24-byte blob header, the s16 record of 8 + 6, the char record of
        // 8 + 5, and the filler's own 8-byte header.
        out[at] = 0xAB;
        // The checksum at offset 20 is the sum of the bytes after the 24-byte header, so the
        // planted byte makes it stale. It is summed again, which leaves the free tail as the one
        // unusual thing in the blob.
        std::uint32_t sum = 0;
        for (std::size_t i = 24; i < out.size(); ++i) sum += out[i];
        std::memcpy(out.data() + 20, &sum, 4);
    }
    return out;
}

// The strings hold the exact line breaks and indentation, so this test fixes the layout itself,
// which members() throws away.
TEST(DocumentWriter, SectionsAndTheFreeTail) {
    const written w = document_of(store_blob(false));
    ASSERT_EQ(w.code, ox_mkn_ok);
    EXPECT_NE(w.text.find("\"section1\": {\n    \"capacity\": 96,\n    \"records\": [\n      {\n"
                          "        \"offset\": 24,"),
              std::string::npos)
        << w.text;
    // A filler of nothing but zeros says nothing, and the document leaves it out.
    EXPECT_EQ(w.text.find("free_tail"), std::string::npos);
    // The capacity of 16 is what the one f32 record takes, 8 + 8 bytes, and not the 64 the store
    // was made with.
    EXPECT_NE(w.text.find("  },\n  \"section2\": {\n    \"capacity\": 16,"), std::string::npos);
    EXPECT_NE(w.text.find("          21.5,\n          22.0\n        ]"), std::string::npos);
    EXPECT_EQ(w.text.substr(w.text.size() - 7), "\n  }\n}\n");
    const written tail = document_of(store_blob(true));
    // The hex starts at the filler's first payload byte, so the planted ab comes first and the
    // zeros follow.
    EXPECT_NE(tail.text.find("\"free_tail\": \"ab00"), std::string::npos) << tail.text;
}

// A document of an opposite-order blob must read as if the blob had been converted to host order
// first. The full texts are compared only without a key; with one, the scrambled s32 record is
// searched for the values that were put in.
TEST(DocumentWriter, TheOppositeOrderAsItsConversionReads) {
    const std::uint8_t key[16] = {5, 4, 3};
    for (const std::uint8_t *k : {static_cast<const std::uint8_t *>(nullptr), key}) {
        bytes host = store_blob(true);
        // A scrambled wide record, and a record that is not whole elements.
        ox_mkn_context *c = ox_mkn_init(0, 200, 0);
        const std::int32_t v[] = {1, -1, 70000};
        ox_mkn_add_record(c, ox_mkn_dfid_s32, 4, v, 3, key);
        ox_mkn_add_record(c, ox_mkn_dfid_u8, 5, "abc", 3, nullptr);
        const ox_mkn_buffer b = ox_mkn_prepare(c, ox_mkn_section_1);
        host.assign(static_cast<std::uint8_t *>(b.data),
                    static_cast<std::uint8_t *>(b.data) + b.length);
        ox_mkn_uninit(c);
        for (bytes h : {host, store_blob(true)}) {
            // The conversions work in place, so each stage gets its own copy: h stays in host
            // order, other is the opposite-order blob under test, and back is other converted
            // again.
            bytes other = h;
            ox_mkn_buffer o{other.data(), static_cast<std::uint32_t>(other.size())};
            // The producer of the other order: what it holds, with the key's values.
            ASSERT_EQ(ox_mkn_change_endianness_with_key(&o, key, nullptr), ox_mkn_ok);
            bytes back = other;
            ox_mkn_buffer bb{back.data(), static_cast<std::uint32_t>(back.size())};
            ASSERT_EQ(ox_mkn_change_endianness(&bb), ox_mkn_ok);  // as mknt reads it
            std::string expected = document_of(back, nullptr, nullptr).text;
            const written w = document_of(other, nullptr, k);
            ASSERT_EQ(w.code, ox_mkn_ok);
            std::string got = w.text;
            const std::string host_line = "\"byte_order\": \"host\"";
            // The byte_order line is the one place where the two documents may differ, so it is
            // exchanged before the texts are compared.
            expected.replace(expected.find(host_line), host_line.size(),
                             "\"byte_order\": \"opposite\"");
            if (k == nullptr) {
                EXPECT_EQ(got, expected);
            } else if (h == host) {
                // With the key, the scrambled record's values are the producer's.
                EXPECT_NE(got.find("\"values\": [\n          1,\n          -1,\n          70000\n"),
                          std::string::npos)
                    << got;
            }
        }
    }
}

// A sink with a limit: it keeps the piece first and judges after, so the piece that reaches the
// limit is still in the string. Its 1 is what makes the writer give up.
int stop_after(void *context, const char *text, std::size_t length) {
    auto *s = static_cast<std::pair<std::string, std::size_t> *>(context);
    s->first.append(text, length);
    return s->first.size() >= s->second ? 1 : 0;
}

TEST(DocumentWriter, CutWhereItsSinkStopsAndRefusals) {
    // Enough records for several pieces of the writer's buffer.
    ox_mkn_context *c = ox_mkn_init(0, 8000, 0);
    for (std::uint16_t i = 0; i < 100; ++i) {
        // Thirds and large multiples of 1e20 make long and varied number texts. Each record takes
        // 8 + 16 bytes, so the hundred need 2400 of the 8000 bytes of capacity.
        const double v[] = {i / 3.0, -i * 1e20};
        ox_mkn_add_record(c, ox_mkn_dfid_f64, i, v, 2, nullptr);
    }
    const ox_mkn_buffer b = ox_mkn_prepare(c, ox_mkn_section_1);
    const bytes blob(static_cast<std::uint8_t *>(b.data),
                     static_cast<std::uint8_t *>(b.data) + b.length);
    ox_mkn_uninit(c);
    const written whole = document_of(blob);
    ASSERT_EQ(whole.code, ox_mkn_ok);
    // The largest stop is 3000, so a document longer than this is sure to be cut by each of them.
    ASSERT_GT(whole.text.size(), 4096u);
    for (std::size_t stop : {std::size_t{1}, std::size_t{1024}, std::size_t{3000}}) {
        std::pair<std::string, std::size_t> s{"", stop};
        const ox_mkn_buffer v{const_cast<std::uint8_t *>(blob.data()),
                              static_cast<std::uint32_t>(blob.size())};
        EXPECT_EQ(ox_mkn_write_json(&v, nullptr, nullptr, 0, stop_after, &s), ox_mkn_stopped);
        // What arrived before the stop must be an unaltered beginning of the whole document.
        EXPECT_EQ(whole.text.compare(0, s.first.size(), s.first), 0);
        // Before the last piece the string was shorter than stop, so staying under stop + 1024
        // means that no piece is longer than 1024 bytes.
        EXPECT_LT(s.first.size(), stop + 1024);
    }
    std::string sink;
    const ox_mkn_buffer v{const_cast<std::uint8_t *>(blob.data()),
                          static_cast<std::uint32_t>(blob.size())};
    EXPECT_EQ(ox_mkn_write_json(nullptr, nullptr, nullptr, 0, append, &sink), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_write_json(&v, nullptr, nullptr, 0, nullptr, &sink), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_write_json(&v, nullptr, nullptr, 1, append, &sink), ox_mkn_bad_argument);
    // The header survives in these 40 bytes, but the records it speaks of do not.
    bytes cut(blob.begin(), blob.begin() + 40);
    EXPECT_EQ(document_of(cut).code, ox_mkn_bad_data);
    // A pair that repeats in every split: no layout works.
    EXPECT_EQ(
        document_of(
            blob_builder().record(3, 1, {0, 0}).record(3, 1, {0, 0}).record(3, 1, {0, 0}).build())
            .code,
        ox_mkn_bad_data);
    // A checksum by neither rule is described all the same.
    bytes bad_sum = blob;
    bad_sum[20] ^= 1;
    EXPECT_EQ(document_of(bad_sum).code, ox_mkn_ok);
    // The three refused calls must not have sent anything to their sink; document_of writes to a
    // string of its own.
    EXPECT_EQ(sink, "");
}

// --- the comparison -----------------------------------------------------------

struct diff_row {
    std::uint32_t kind, format, name, occurrence, old_offset, new_offset;
    bool operator==(const diff_row &) const = default;
};

// The entries, each text piece kept with its entry (its bytes live only
// during the call).
int collect(void *context, const ox_mkn_diff_entry *e) {
    // The entries returned to the test point into these strings, so they must outlive the call and
    // must not move. A deque leaves its elements in place when it grows at the end; a vector would
    // move them, and the text pointers of earlier entries would dangle.
    static thread_local std::deque<std::string> pieces;
    auto *out = static_cast<std::vector<ox_mkn_diff_entry> *>(context);
    out->push_back(*e);
    if (e->text != nullptr) {
        pieces.emplace_back(e->text, e->text_length);
        out->back().text = pieces.back().c_str();
    }
    return 0;
}

// Without code, any result but ox_mkn_ok fails the test here; with it, the result is handed over
// unjudged, for calls meant to be refused. cap limits the element entries listed for one record.
std::vector<ox_mkn_diff_entry> diff_of(bytes a, bytes b, const std::uint8_t *key = nullptr,
                                       std::uint32_t cap = 8, std::int32_t *code = nullptr) {
    std::vector<ox_mkn_diff_entry> out;
    const ox_mkn_buffer x{a.data(), static_cast<std::uint32_t>(a.size())};
    const ox_mkn_buffer y{b.data(), static_cast<std::uint32_t>(b.size())};
    const std::int32_t r = ox_mkn_diff(&x, &y, key, cap, collect, &out);
    if (code != nullptr)
        *code = r;
    else
        EXPECT_EQ(r, ox_mkn_ok);
    return out;
}

struct rec {
    std::uint8_t format;
    std::uint16_t name;
    bytes payload;
};

bytes blob_of(const std::vector<rec> &records) {
    blob_builder b;
    for (const rec &r : records) b.record(r.format, r.name, r.payload);
    return b.build();
}

// The plain pairing: a map from pair to the new chain's records of that pair.
std::vector<diff_row> plain_pairing(const std::vector<rec> &a, const std::vector<rec> &b) {
    // Records follow one another from offset 24, each an 8-byte header and its payload: payloads
    // of 4 and 0 bytes put the first three records at 24, 36 and 44.
    const auto offsets = [](const std::vector<rec> &rs) {
        std::vector<std::uint32_t> out;
        std::uint32_t at = 24;
        for (const rec &r : rs) {
            out.push_back(at);
            at += static_cast<std::uint32_t>(r.payload.size() + 8);
        }
        return out;
    };
    const auto oa = offsets(a);
    const auto ob = offsets(b);
    std::map<std::pair<int, int>, std::vector<std::size_t>> by_pair;
    for (std::size_t j = 0; j < b.size(); ++j) by_pair[{b[j].format, b[j].name}].push_back(j);
    std::vector<bool> matched(b.size());
    std::map<std::pair<int, int>, std::uint32_t> seen;
    std::vector<diff_row> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::pair<int, int> k{a[i].format, a[i].name};
        const std::uint32_t occ = ++seen[k];
        // A pair the new chain lacks gets an empty list here and so falls under removed. With
        // three in the old chain and two in the new, the third finds a list of 2 and is removed.
        const auto &list = by_pair[k];
        if (list.size() < occ) {
            out.push_back({ox_mkn_diff_removed, a[i].format, a[i].name, occ, oa[i], 0});
            continue;
        }
        const std::size_t j = list[occ - 1];
        matched[j] = true;
        // Equal payloads count as matched but give no row.
        if (a[i].payload != b[j].payload)
            out.push_back({ox_mkn_diff_changed, a[i].format, a[i].name, occ, oa[i], ob[j]});
    }
    std::map<std::pair<int, int>, std::uint32_t> seen_new;
    for (std::size_t j = 0; j < b.size(); ++j) {
        // Matched records are counted too, so the number is the place in the new chain: with one
        // old and two new records of a pair, the added one has occurrence 2.
        const std::uint32_t occ = ++seen_new[{b[j].format, b[j].name}];
        if (!matched[j]) out.push_back({ox_mkn_diff_added, b[j].format, b[j].name, occ, 0, ob[j]});
    }
    return out;
}

TEST(DocumentDiff, PairsAsAPlainPairingOnRandomChains) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<rec> a;
        const int n = static_cast<int>(rng() % 40);
        // At most six names and two formats over up to 39 records make repeated pairs common, and
        // those are where a pairing can go wrong.
        const int names = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            // u8 and s16 (no filler: format 0 is not drawn) with a few names, so pairs repeat.
            const std::uint8_t f = rng() % 2 ? ox_mkn_dfid_u8 : ox_mkn_dfid_s16;
            // Lengths of 0, 2 or 4 bytes are whole elements for both formats, and an empty payload
            // is among them.
            a.push_back({f, static_cast<std::uint16_t>(rng() % names),
                         bytes(2 * (rng() % 3), static_cast<std::uint8_t>(rng() % 3))});
        }
        std::vector<rec> b;
        for (const rec &r : a) {
            // Of eight outcomes, 0 drops the record, 1 flips a bit of its first byte if it has
            // one, 2 puts a new record after it, and the rest copy it as it is.
            const unsigned what = rng() % 8;
            if (what == 0) continue;  // removed
            b.push_back(r);
            if (what == 1 && !b.back().payload.empty()) b.back().payload[0] ^= 1;
            if (what == 2)
                b.push_back({ox_mkn_dfid_u8, static_cast<std::uint16_t>(rng() % names), {1, 2}});
        }
        // Half of the rounds run the other way, so that the insertions become removals.
        if (rng() % 2) std::swap(a, b);
        std::vector<diff_row> got;
        for (const ox_mkn_diff_entry &e : diff_of(blob_of(a), blob_of(b))) {
            // The plain pairing knows only whole records, so the entries for single elements and
            // for the blob headers are left out.
            if (e.kind == ox_mkn_diff_element || e.kind == ox_mkn_diff_header) continue;
            got.push_back({e.kind, e.format, e.name_id, e.occurrence,
                           e.kind == ox_mkn_diff_added ? 0 : e.before.offset,
                           e.kind == ox_mkn_diff_removed ? 0 : e.after.offset});
        }
        const std::vector<diff_row> expected = plain_pairing(a, b);
        ASSERT_EQ(got.size(), expected.size()) << round;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << round << " " << i;
    }
}

// One record pair for each way a payload can differ: elements, text, a filler's length and the
// bytes after the last whole element. The entries come in a fixed order, headers first, then each
// changed record followed by its details.
TEST(DocumentDiff, ElementsTextFillerTailAndTheCap) {
    const bytes a = blob_of({{ox_mkn_dfid_s16, 1, raw<std::int16_t>({1, 2, 3, 4, 5})},
                             {ox_mkn_dfid_char, 2, {'a', 'b'}},
                             {ox_mkn_dfid_none, 0, {0, 0, 0}},
                             {ox_mkn_dfid_u32, 3, {1, 0, 0, 0, 9}}});
    const bytes b = blob_of({{ox_mkn_dfid_s16, 1, raw<std::int16_t>({1, -2, 3, -4})},
                             {ox_mkn_dfid_char, 2, {'a', 'c'}},
                             {ox_mkn_dfid_none, 0, {0}},
                             {ox_mkn_dfid_u32, 3, {1, 0, 0, 0, 8}}});
    // The cap of 2 is below the three differing elements of the s16 record, so one of them must be
    // counted and not listed.
    const auto entries = diff_of(a, b, nullptr, 2);
    std::vector<std::uint32_t> kinds;
    for (const auto &e : entries) kinds.push_back(e.kind);
    const std::vector<std::uint32_t> expected_kinds = {
        ox_mkn_diff_header,  ox_mkn_diff_header,  ox_mkn_diff_changed,  ox_mkn_diff_element,
        ox_mkn_diff_element, ox_mkn_diff_changed, ox_mkn_diff_old_text, ox_mkn_diff_new_text,
        ox_mkn_diff_changed, ox_mkn_diff_changed};
    ASSERT_EQ(kinds, expected_kinds);
    EXPECT_EQ(entries[0].field, static_cast<std::uint32_t>(ox_mkn_diff_size));
    EXPECT_EQ(entries[1].field, static_cast<std::uint32_t>(ox_mkn_diff_checksum));
    const auto &s16 = entries[2];
    EXPECT_EQ(s16.differences, 2u);
    EXPECT_EQ(s16.more, 1u);  // [1], [3], and [4] past the new end
    EXPECT_EQ(s16.before.elements, 5u);
    EXPECT_EQ(s16.after.elements, 4u);
    EXPECT_EQ(entries[3].index, 1u);
    EXPECT_EQ(entries[3].before_value.s, 2);
    EXPECT_EQ(entries[3].after_value.s, -2);
    // Bit 1 stands for a value on the old side and bit 2 for one on the new side: 3 here means
    // both, and the 2 further down means only the new one.
    EXPECT_EQ(entries[3].present, 3u);
    EXPECT_EQ(entries[4].index, 3u);
    EXPECT_EQ(std::string(entries[7].text, entries[7].text_length), "ac");
    EXPECT_EQ(entries[5].text_differs, 1u);
    EXPECT_EQ(entries[8].format,
              static_cast<std::uint32_t>(ox_mkn_dfid_none));  // the filler only shrank
    EXPECT_EQ(entries[8].differences, 0u);
    EXPECT_EQ(entries[8].filler, 1u);
    EXPECT_EQ(entries[2].filler, 0u);
    // Five bytes of u32 are one whole element, equal on both sides, and one byte left over, 9
    // against 8. That shows as a differing tail and not as an element.
    EXPECT_EQ(entries[9].tail_differs, 1u);
    EXPECT_EQ(entries[9].differences, 0u);
    EXPECT_TRUE(diff_of(a, a).empty());

    // An element past one side's end has no value there.
    const auto grown =
        diff_of(blob_of({{ox_mkn_dfid_u8, 1, {1}}}), blob_of({{ox_mkn_dfid_u8, 1, {1, 7}}}));
    ASSERT_EQ(grown.size(), 4u);  // size, checksum, changed, [1]
    EXPECT_EQ(grown[3].present, 2u);
    EXPECT_EQ(grown[3].after_value.u, 7u);
}

// Only the record a blob's layout names its filler (format 0, key id 0,
// name 0) has its zeros passed over: a format-0, name-0 record under a key
// is compared as any other.
TEST(DocumentDiff, TheFillerIsTheLayoutsOwn) {
    // A record of zeros between two others; only its key id and its length vary, so the verdict on
    // it rests on these alone.
    const auto with_zeros = [](std::uint8_t key_id, std::size_t zeros) {
        blob_builder b;
        b.record(ox_mkn_dfid_u8, 1, {1});
        b.record(ox_mkn_dfid_none, 0, bytes(zeros, 0), key_id);
        b.record(ox_mkn_dfid_u8, 2, {2});
        return b.build();
    };
    const auto changed = [](const std::vector<ox_mkn_diff_entry> &entries) {
        for (const ox_mkn_diff_entry &e : entries)
            if (e.kind == ox_mkn_diff_changed) return e;
        // With no changed record, an entry of zeros comes back and the expectations below fail on
        // it.
        return ox_mkn_diff_entry{};
    };
    // The filler went from 3 zeros to 1, so it is reported as changed, but its missing zeros are
    // not counted as differences.
    const ox_mkn_diff_entry filler = changed(diff_of(with_zeros(0, 3), with_zeros(0, 1)));
    EXPECT_EQ(filler.filler, 1u);
    EXPECT_EQ(filler.differences, 0u);
    const ox_mkn_diff_entry keyed = changed(diff_of(with_zeros(37, 3), with_zeros(37, 1)));
    EXPECT_EQ(keyed.kind, std::uint32_t{ox_mkn_diff_changed});
    EXPECT_EQ(keyed.filler, 0u);
    EXPECT_EQ(keyed.differences, 2u);  // the two bytes past the new end
}

// Without the key the comparison can only weigh stored bytes; with it, the entries carry the true
// values. The second half covers blobs and arguments that are refused, and a callback that ends
// the comparison.
TEST(DocumentDiff, ScrambledRecordsAndRefusals) {
    const std::uint8_t key[16] = {3, 1, 4, 1, 5};
    const auto scrambled = [&](std::uint32_t v) {
        bytes p = raw<std::uint32_t>({v});
        ox_mkn_transform_data(ox_mkn_transform_key(key), p.data(), 4);
        blob_builder b;
        b.record(ox_mkn_dfid_u32, 1, p, ox_mkn_calculate_key_id(key));
        return b.build();
    };
    const auto without = diff_of(scrambled(5), scrambled(6));
    ASSERT_GE(without.size(), 2u);
    // The sizes are equal, so the checksum is the only header entry and the changed record comes
    // second.
    EXPECT_EQ(without[1].compared, static_cast<std::uint32_t>(ox_mkn_compared_stored_bytes));
    const auto with = diff_of(scrambled(5), scrambled(6), key);
    ASSERT_EQ(with.size(), 3u);  // checksum, changed, [0]
    EXPECT_EQ(with[1].compared, static_cast<std::uint32_t>(ox_mkn_compared_values));
    EXPECT_EQ(with[2].before_value.u, 5u);
    EXPECT_EQ(with[2].after_value.u, 6u);

    std::int32_t code = 0;
    bytes opposite = scrambled(5);
    ox_mkn_buffer o{opposite.data(), static_cast<std::uint32_t>(opposite.size())};
    ASSERT_EQ(ox_mkn_change_endianness(&o), ox_mkn_ok);
    diff_of(opposite, scrambled(5), nullptr, 8, &code);
    // A blob in the opposite byte order is refused, not converted, even though the same blob in
    // host order is fine.
    EXPECT_EQ(code, ox_mkn_bad_data);
    diff_of(bytes{1, 2, 3}, scrambled(5), nullptr, 8, &code);
    EXPECT_EQ(code, ox_mkn_bad_data);
    std::vector<ox_mkn_diff_entry> sink;
    // These 3 bytes are no blob, yet the two calls below give ox_mkn_bad_argument and not
    // ox_mkn_bad_data: a missing blob or callback is noticed before the contents count.
    const ox_mkn_buffer x{opposite.data(), 3};
    EXPECT_EQ(ox_mkn_diff(&x, nullptr, nullptr, 8, collect, &sink), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_diff(&x, &x, nullptr, 8, nullptr, &sink), ox_mkn_bad_argument);
    bytes a = scrambled(5), b = scrambled(6);
    const ox_mkn_buffer ya{a.data(), static_cast<std::uint32_t>(a.size())};
    const ox_mkn_buffer yb{b.data(), static_cast<std::uint32_t>(b.size())};
    // The callback stops at the first entry with its nonzero return and leaves the context alone,
    // so null can be passed for it.
    EXPECT_EQ(ox_mkn_diff(
                  &ya, &yb, key, 8, [](void *, const ox_mkn_diff_entry *) { return 1; }, nullptr),
              ox_mkn_stopped);
}

}  // namespace
