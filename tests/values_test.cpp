// The format table, numbers into elements and back (the one rounding rule and
// its report), and the keyed reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "oracles/values.hpp"
#include "ox_mkn.h"
#include "support/blob_builder.hpp"

namespace {

// Asks the library for one format's facts. struct_size has to be set before the call, since the
// library refuses a struct that claims to be too small. A failed call is reported with EXPECT, so
// the test goes on with whatever the call left in the zeroed struct.
ox_mkn_format_info info_of(std::uint32_t format) {
    ox_mkn_format_info info{};
    info.struct_size = sizeof info;
    EXPECT_EQ(ox_mkn_format_info_of(format, &info), ox_mkn_ok) << format;
    return info;
}

// A zeroed report with its size filled in, which every encode and decode call needs: a size under
// OX_MKN_VALUE_REPORT_SIZE_V1 is refused as a bad argument. Starting from zero for each call also
// keeps an earlier call's index or count from passing as the new one's.
ox_mkn_value_report fresh_report() {
    ox_mkn_value_report r{};
    r.struct_size = sizeof r;
    return r;
}

// Reads the first element of bytes in host order and widens it with zeros, so a stored s8 of -128
// gives 0x80 and not a negative number. Expected values therefore go through low_bits before they
// are compared. bytes must hold at least size bytes, and a size other than 1, 2 or 4 is read as 8.
std::uint64_t raw_bits(const std::vector<std::uint8_t> &bytes, std::uint32_t size) {
    std::uint64_t v = 0;
    switch (size) {
    case 1:
        v = bytes[0];
        break;
    case 2: {
        std::uint16_t x;
        std::memcpy(&x, bytes.data(), 2);
        v = x;
        break;
    }
    case 4: {
        std::uint32_t x;
        std::memcpy(&x, bytes.data(), 4);
        v = x;
        break;
    }
    default:
        std::memcpy(&v, bytes.data(), 8);
        break;
    }
    return v;
}

// The low size*8 bits of a raw value.
std::uint64_t low_bits(std::uint64_t v, std::uint32_t size) {
    // Size 8 is handled apart because shifting a 64-bit number by 64 is undefined. For the other
    // sizes the mask drops the sign extension: -1 with size 4 becomes 0xFFFFFFFF, which is what
    // raw_bits returns for the same element.
    return size == 8 ? v : v & ((std::uint64_t{1} << (size * 8)) - 1);
}

}  // namespace

// Checks each id's facts against three sources: the literal sizes and names below, the plain
// description in plain::fact_of, and the library's separate size and sign functions. Each name
// must also lead back to its id, so names and ids match one to one.
TEST(FormatTable, EveryIdAgreesWithTheHeaderAndTheSizeAndSignFunctions) {
    const struct {
        std::uint32_t format;
        const char *name;
    } named[] = {
        {ox_mkn_dfid_none, "none"},     {ox_mkn_dfid_s8, "s8"},         {ox_mkn_dfid_u8, "u8"},
        {ox_mkn_dfid_s16, "s16"},       {ox_mkn_dfid_u16, "u16"},       {ox_mkn_dfid_s32, "s32"},
        {ox_mkn_dfid_u32, "u32"},       {ox_mkn_dfid_s64, "s64"},       {ox_mkn_dfid_u64, "u64"},
        {ox_mkn_dfid_char, "char"},     {ox_mkn_dfid_f32, "f32"},       {ox_mkn_dfid_f64, "f64"},
        {ox_mkn_dfid_u16q16, "u16q16"}, {ox_mkn_dfid_s16q16, "s16q16"}, {ox_mkn_dfid_u8q8, "u8q8"},
        {ox_mkn_dfid_s8q8, "s8q8"}};
    // The element sizes as the library gave them before the table.
    const std::uint8_t old_sizes[20] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 1, 1, 1, 1, 1, 4, 8, 4, 4, 2, 2};
    // The ids run to 255 because a record header keeps its format in one byte. Ids from 20 up have
    // no row in either table below or above; they count as one-byte elements.
    for (std::uint32_t id = 0; id < 256; ++id) {
        const ox_mkn_format_info info = info_of(id);
        const plain::format_fact fact = plain::fact_of(id);
        EXPECT_EQ(info.struct_size, sizeof info);
        EXPECT_EQ(info.format, id);
        EXPECT_EQ(info.element_size, id < 20 ? old_sizes[id] : 1u) << id;
        EXPECT_EQ(info.element_size, ox_mkn_get_data_size(id)) << id;
        EXPECT_EQ(info.is_signed, static_cast<std::uint32_t>(ox_mkn_is_data_signed(id))) << id;
        EXPECT_EQ(info.fraction_bits, static_cast<std::uint32_t>(fact.fraction_bits)) << id;
        // Indexed by the number of fact.k, so the entries must stand in the order of plain::kind's
        // enumerators. A kind added or moved there has to be added or moved here too.
        const std::uint32_t kinds[] = {ox_mkn_kind_none,  ox_mkn_kind_signed, ox_mkn_kind_unsigned,
                                       ox_mkn_kind_float, ox_mkn_kind_fixed,  ox_mkn_kind_chars};
        EXPECT_EQ(info.kind, kinds[static_cast<int>(fact.k)]) << id;
        // Says which member of ox_mkn_value holds a decoded element. Fixed-point formats are
        // handed out as real numbers, and whatever is neither signed, float nor fixed, such as
        // characters and the none format, comes out unsigned.
        const std::uint32_t value_kind =
            fact.k == plain::kind::signed_int                             ? ox_mkn_value_signed
            : fact.k == plain::kind::real || fact.k == plain::kind::fixed ? ox_mkn_value_real
                                                                          : ox_mkn_value_unsigned;
        EXPECT_EQ(info.value_kind, value_kind) << id;
        // An id without a name of its own is called by its decimal number, so id 20 is "20" and id
        // 3 is "s16" only.
        std::string expected = std::to_string(id);
        for (const auto &n : named)
            if (n.format == id) expected = n.name;
        EXPECT_STREQ(info.name, expected.c_str());
        EXPECT_STREQ(ox_mkn_format_name(id), expected.c_str());
        // 999 is no id in the loop, so a lookup that returned ok without writing its result would
        // fail the comparison for every format.
        std::uint32_t back = 999;
        ASSERT_EQ(ox_mkn_format_by_name(expected.data(), expected.size(), &back), ox_mkn_ok)
            << expected;
        EXPECT_EQ(back, id);
    }
}

// The refusals of the format functions, and what they leave alone: a refused call must not write
// its output, and a caller's larger struct is filled only as far as the library knows it.
TEST(FormatTable, RefusesWhatIsNoFormatOrNoName) {
    ox_mkn_format_info info{};
    info.struct_size = sizeof info;
    EXPECT_EQ(ox_mkn_format_info_of(256, &info), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_format_info_of(3, nullptr), ox_mkn_bad_argument);
    info.struct_size = OX_MKN_FORMAT_INFO_SIZE_V1 - 1;
    EXPECT_EQ(ox_mkn_format_info_of(3, &info), ox_mkn_bad_argument);
    // info was zeroed at the start and every call on it so far was refused, so a size other than 0
    // would mean that one of them had written to it.
    EXPECT_EQ(info.element_size, 0u);
    // A larger struct of a later header: the library fills its own part only.
    struct {
        ox_mkn_format_info info;
        std::uint32_t later;
    } grown{};
    // The caller claims more bytes than the library's struct has. The call succeeds, writes back
    // the size it really filled, and must leave the member after it at 0xABCD.
    grown.info.struct_size = sizeof grown;
    grown.later = 0xABCD;
    ASSERT_EQ(ox_mkn_format_info_of(17, &grown.info), ox_mkn_ok);
    EXPECT_EQ(grown.info.struct_size, sizeof(ox_mkn_format_info));
    EXPECT_EQ(grown.later, 0xABCDu);
    EXPECT_STREQ(ox_mkn_format_name(256), "");

    std::uint32_t format = 77;
    // Names are matched exactly, with case and blanks counting. "3" is refused although id 3
    // exists, because that id has the name s16; "020" is refused although "20" is a name, because
    // of its leading zero; "256" is past the last id.
    for (const char *bad : {"S16", "3", "020", " s16", "s16 ", "format_20", "256", "q16", "", "-1"})
        EXPECT_EQ(ox_mkn_format_by_name(bad, std::strlen(bad), &format), ox_mkn_bad_argument)
            << bad;
    // Still the starting value after all the refusals above, so none of them touched the output.
    EXPECT_EQ(format, 77u);
    EXPECT_EQ(ox_mkn_format_by_name(nullptr, 3, &format), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_format_by_name("s16", 3, nullptr), ox_mkn_bad_argument);
    // The length decides, not a NUL: a prefix of a longer name is its own name.
    ASSERT_EQ(ox_mkn_format_by_name("s16q16", 3, &format), ox_mkn_ok);
    EXPECT_EQ(format, 3u);
}

// Encodes one double at a time and checks the status, the return code, the count and the raw
// element. The rule under test rounds to the nearest step with halves away from zero, and judges
// the range after rounding: 255.998046875 in u8q8 is 65535.5 steps, rounds to 65536 and is
// refused, while 255.4 in u8 rounds to 255 and is stored.
TEST(Values, RoundingEdgesAndEveryRefusal) {
    // s16q16 and u16q16 count in steps of 1/65536, so this is half a step. Five of them make 2.5
    // steps and must store 3; rounding halves to even would store 2.
    const double half16 = 0.5 / 65536;
    const struct {
        std::uint32_t format;
        double value;
        std::uint32_t status;
        // In refused cases the 0 is only a filler and is not compared.
        std::int64_t raw;  // the raw element when stored
    } cases[] = {
        // Below half a step, at half a step (away from zero), odd and even halves.
        {ox_mkn_dfid_s16q16, 0.49999999999999994 / 65536, ox_mkn_values_rounded, 0},
        {ox_mkn_dfid_s16q16, half16, ox_mkn_values_rounded, 1},
        {ox_mkn_dfid_s16q16, -half16, ox_mkn_values_rounded, -1},
        {ox_mkn_dfid_s16q16, 3 * half16, ox_mkn_values_rounded, 2},
        {ox_mkn_dfid_s16q16, 5 * half16, ox_mkn_values_rounded, 3},
        {ox_mkn_dfid_s16q16, 0.1, ox_mkn_values_rounded, 6554},
        {ox_mkn_dfid_s8q8, 0.0019531249999999998, ox_mkn_values_rounded, 0},
        {ox_mkn_dfid_s8q8, 0.001953125, ox_mkn_values_rounded, 1},
        // The ranges' ends.
        {ox_mkn_dfid_u8q8, 0.0, ox_mkn_values_exact, 0},
        {ox_mkn_dfid_u8q8, 255.99609375, ox_mkn_values_exact, 65535},
        {ox_mkn_dfid_u8q8, 256.0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u8q8, 255.998046875, ox_mkn_values_out_of_range, 0},  // rounds to 65536
        {ox_mkn_dfid_s8q8, -128.0, ox_mkn_values_exact, -32768},
        {ox_mkn_dfid_s8q8, 127.99609375, ox_mkn_values_exact, 32767},
        {ox_mkn_dfid_s8q8, -128.001953125, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_s8q8, -128.0019531249, ox_mkn_values_rounded, -32768},
        {ox_mkn_dfid_s16q16, -32768.0, ox_mkn_values_exact, -2147483647 - 1},
        {ox_mkn_dfid_u16q16, 0.0, ox_mkn_values_exact, 0},
        {ox_mkn_dfid_u16q16, -0.0, ox_mkn_values_exact, 0},
        {ox_mkn_dfid_u16q16, -half16, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u16q16, -0.49 / 65536, ox_mkn_values_rounded, 0},
        {ox_mkn_dfid_u16q16, 65535.9999847412109375, ox_mkn_values_exact, 0xFFFFFFFF},
        {ox_mkn_dfid_s16q16, 1e300, ox_mkn_values_out_of_range, 0},
        // Integers.
        {ox_mkn_dfid_s16, 40000, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u8, 300, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u8, -1, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_s32, std::nan(""), ox_mkn_values_not_a_number, 0},
        {ox_mkn_dfid_s16q16, std::nan(""), ox_mkn_values_not_a_number, 0},
        {ox_mkn_dfid_s16, INFINITY, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_s16, -INFINITY, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u8, 255.4, ox_mkn_values_rounded, 255},
        {ox_mkn_dfid_u8, 255.5, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u8, -0.4, ox_mkn_values_rounded, 0},
        {ox_mkn_dfid_s8, -127.5, ox_mkn_values_rounded, -128},
        {ox_mkn_dfid_s8, -128.5, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_s8, 2.5, ox_mkn_values_rounded, 3},
        {ox_mkn_dfid_s64, -9223372036854775808.0, ox_mkn_values_exact, INT64_MIN},
        {ox_mkn_dfid_s64, 9223372036854775808.0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u64, 18446744073709549568.0, ox_mkn_values_exact,
         static_cast<std::int64_t>(18446744073709549568ull)},
        {ox_mkn_dfid_u64, 18446744073709551616.0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_char, 65, ox_mkn_values_exact, 65},
        {ox_mkn_dfid_char, 256, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_none, 255, ox_mkn_values_exact, 255},
        {20, 256, ox_mkn_values_out_of_range, 0},
    };
    for (const auto &c : cases) {
        const std::uint32_t size = ox_mkn_get_data_size(c.format);
        // Eight bytes hold an element of any format, so the capacity is not what a case fails on.
        // The 0xEE pattern shows whether a refused value wrote anything.
        std::vector<std::uint8_t> out(8, 0xEE);
        ox_mkn_value_report r = fresh_report();
        const std::int32_t code = ox_mkn_encode_doubles(c.format, &c.value, 1, out.data(), 8, &r);
        const std::string what =
            std::string(ox_mkn_format_name(c.format)) + " " + std::to_string(c.value);
        EXPECT_EQ(r.status, c.status) << what;
        // Relies on exact and rounded having the lowest status numbers, with the refusals above
        // them. A new status for a stored value would have to keep that order, here and in the
        // integer test.
        const bool stored = c.status <= ox_mkn_values_rounded;
        EXPECT_EQ(code, stored ? ox_mkn_ok : ox_mkn_bad_data) << what;
        EXPECT_EQ(r.count, stored ? 1u : 0u) << what;
        // With a single value the index is 0 in every outcome: it names the rounded or refused
        // element, and stays 0 when the value was exact.
        EXPECT_EQ(r.index, 0u) << what;
        if (stored) {
            // c.raw is signed and 64 bits wide while the element may be narrower, so both sides
            // are cut to the element's size: -32768 in s8q8 compares as 0x8000.
            EXPECT_EQ(raw_bits(out, size), low_bits(static_cast<std::uint64_t>(c.raw), size))
                << what;
        } else {
            EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0xEE)) << what;
        }
    }
}

// When something was rounded, the report gives the first rounded element and the value it now
// holds, in the member that value_kind names. Rounding does not stop the call, so the count still
// covers every element.
TEST(Values, TheReportOfARoundingGivesTheValueAsStored) {
    // 0.5 and 0.25 are whole numbers of 1/65536 steps. 0.1 is 6553.6 steps and 0.3 is 19660.8, so
    // both are rounded and the report has to choose between index 2 and index 3.
    const double values[] = {0.5, 0.25, 0.1, 0.3};
    std::int32_t out[4];
    ox_mkn_value_report r = fresh_report();
    ASSERT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_s16q16, values, 4, out, sizeof out, &r), ox_mkn_ok);
    EXPECT_EQ(r.status, ox_mkn_values_rounded);
    EXPECT_EQ(r.index, 2u);  // the first rounded, not the last
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(r.value_kind, ox_mkn_value_real);
    // 0.1 is stored as 6554 steps, and 6554 / 65536 is exactly this number. A double holds it
    // without loss, so plain equality is the right comparison.
    EXPECT_EQ(r.stored.f, 0.100006103515625);
    // f32 rounds a double to nearest; the report holds the binary32 value.
    const double tenth = 0.1;
    float f;
    r = fresh_report();
    ASSERT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_f32, &tenth, 1, &f, 4, &r), ox_mkn_ok);
    EXPECT_EQ(r.status, ox_mkn_values_rounded);
    EXPECT_EQ(r.stored.f, static_cast<double>(0.1f));
    EXPECT_EQ(f, 0.1f);
    // An integer format: the rounded integer.
    const double near[] = {7, -2.5};
    std::int16_t s[2];
    r = fresh_report();
    ASSERT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_s16, near, 2, s, sizeof s, &r), ox_mkn_ok);
    EXPECT_EQ(r.status, ox_mkn_values_rounded);
    EXPECT_EQ(r.index, 1u);
    EXPECT_EQ(r.value_kind, ox_mkn_value_signed);
    // -2.5 goes to -3, away from zero. The report and the stored element must agree on it, and the
    // 7 before it is exact and so not the one reported.
    EXPECT_EQ(r.stored.s, -3);
    EXPECT_EQ(s[1], -3);
}

// Float formats take NaN and both infinities as exact values, unlike the integer and fixed-point
// formats, which refuse them. A finite number beyond the largest binary32 is refused and not
// turned into infinity, while one too small for it, such as 1e-50, is only rounded.
TEST(Values, FloatsKeepNaNAndInfinityAndRefuseOnlyAnOverflow) {
    const struct {
        std::uint32_t format;
        double value;
        std::uint32_t status;
    } cases[] = {
        {ox_mkn_dfid_f32, std::nan(""), ox_mkn_values_exact},
        {ox_mkn_dfid_f32, INFINITY, ox_mkn_values_exact},
        {ox_mkn_dfid_f32, -INFINITY, ox_mkn_values_exact},
        {ox_mkn_dfid_f32, -0.0, ox_mkn_values_exact},
        {ox_mkn_dfid_f32, 3.4028234663852886e38, ox_mkn_values_exact},  // the largest binary32
        {ox_mkn_dfid_f32, 3.4028235e38, ox_mkn_values_out_of_range},    // beyond it, though
        {ox_mkn_dfid_f32, -3.4028234663852889e38, ox_mkn_values_out_of_range},  // nearest is it
        {ox_mkn_dfid_f32, 3.4028233e38, ox_mkn_values_rounded},
        {ox_mkn_dfid_f32, 1e39, ox_mkn_values_out_of_range},
        {ox_mkn_dfid_f32, -1e39, ox_mkn_values_out_of_range},
        {ox_mkn_dfid_f32, 1e-50, ox_mkn_values_rounded},
        {ox_mkn_dfid_f64, std::nan(""), ox_mkn_values_exact},
        {ox_mkn_dfid_f64, 1e300, ox_mkn_values_exact},
        {ox_mkn_dfid_f64, 0.1, ox_mkn_values_exact},
    };
    for (const auto &c : cases) {
        std::uint8_t out[8] = {};
        ox_mkn_value_report r = fresh_report();
        ox_mkn_encode_doubles(c.format, &c.value, 1, out, 8, &r);
        EXPECT_EQ(r.status, c.status) << c.format << " " << c.value;
        // NaN equals nothing, itself included, so the round trip is checked with isnan. Only the
        // element's own bytes are handed to the decoder, since the rest of out would count as
        // further elements.
        if (c.status == ox_mkn_values_exact && std::isnan(c.value)) {
            ox_mkn_value back[1];
            ox_mkn_value_report d = fresh_report();
            ASSERT_EQ(
                ox_mkn_decode_values(c.format, out, ox_mkn_get_data_size(c.format), back, 1, &d),
                ox_mkn_ok);
            EXPECT_TRUE(std::isnan(back[0].f));
        }
    }
}

// The integer entry points take 64-bit numbers without passing through a double, so neighbours
// that a double cannot tell apart keep their own result: 2^53 + 1 is rounded in f64, and INT64_MAX
// is too. For fixed point the integer is scaled by the step, so 32767 in s16q16 becomes 32767 *
// 65536.
TEST(Values, IntegersAreTakenExactly) {
    // is_unsigned chooses the entry point and which of s and u is passed; the other stays 0 and is
    // not read. raw is compared only for exact results in formats that are not float, and is 0 as
    // a filler elsewhere.
    const struct {
        std::uint32_t format;
        bool is_unsigned;
        std::int64_t s;
        std::uint64_t u;
        std::uint32_t status;
        std::uint64_t raw;
    } cases[] = {
        {ox_mkn_dfid_s16q16, false, 32767, 0, ox_mkn_values_exact, 32767u << 16},
        {ox_mkn_dfid_s16q16, false, -32768, 0, ox_mkn_values_exact, 0x80000000u},
        {ox_mkn_dfid_s16q16, false, 32768, 0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_s16q16, false, -32769, 0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u16q16, false, -1, 0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u16q16, true, 0, 65535, ox_mkn_values_exact, 0xFFFF0000u},
        {ox_mkn_dfid_u8q8, false, 256, 0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_s8q8, false, -128, 0, ox_mkn_values_exact, 0x8000},
        {ox_mkn_dfid_s8, false, -129, 0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_s8, false, -128, 0, ox_mkn_values_exact, 0x80},
        {ox_mkn_dfid_u16, false, 70000, 0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_s64, false, INT64_MIN, 0, ox_mkn_values_exact, 0x8000000000000000u},
        {ox_mkn_dfid_s64, true, 0, 0x8000000000000000u, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_u64, true, 0, UINT64_MAX, ox_mkn_values_exact, UINT64_MAX},
        {ox_mkn_dfid_u64, false, -1, 0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_char, false, 255, 0, ox_mkn_values_exact, 255},
        {ox_mkn_dfid_none, false, -1, 0, ox_mkn_values_out_of_range, 0},
        {ox_mkn_dfid_f64, false, (std::int64_t{1} << 53) + 1, 0, ox_mkn_values_rounded, 0},
        {ox_mkn_dfid_f64, false, -(std::int64_t{1} << 53), 0, ox_mkn_values_exact, 0},
        {ox_mkn_dfid_f64, false, INT64_MAX, 0, ox_mkn_values_rounded, 0},
        {ox_mkn_dfid_f32, false, 16777217, 0, ox_mkn_values_rounded, 0},
        {ox_mkn_dfid_f32, false, -16777216, 0, ox_mkn_values_exact, 0},
        {ox_mkn_dfid_f32, true, 0, UINT64_MAX, ox_mkn_values_rounded, 0},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> out(8, 0);
        ox_mkn_value_report r = fresh_report();
        const std::int32_t code = c.is_unsigned
                                      ? ox_mkn_encode_uint64s(c.format, &c.u, 1, out.data(), 8, &r)
                                      : ox_mkn_encode_int64s(c.format, &c.s, 1, out.data(), 8, &r);
        const std::string what = std::string(ox_mkn_format_name(c.format)) + " " +
                                 (c.is_unsigned ? std::to_string(c.u) : std::to_string(c.s));
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(code, c.status <= ox_mkn_values_rounded ? ox_mkn_ok : ox_mkn_bad_data) << what;
        const std::uint32_t size = ox_mkn_get_data_size(c.format);
        // Float elements are left out because their rows give no raw bits; they are judged by
        // decoding them below.
        if (c.status == ox_mkn_values_exact && c.format != ox_mkn_dfid_f32 &&
            c.format != ox_mkn_dfid_f64) {
            EXPECT_EQ(raw_bits(out, size), c.raw) << what;
        }
        if (c.format == ox_mkn_dfid_f32 || c.format == ox_mkn_dfid_f64) {
            // The element holds the nearest float, and the report says it.
            ox_mkn_value back[1];
            ox_mkn_value_report d = fresh_report();
            ASSERT_EQ(ox_mkn_decode_values(c.format, out.data(), size, back, 1, &d), ox_mkn_ok);
            // Compared as integers: a long double need not be wider than a
            // double (valgrind computes it as one).
            const double f = back[0].f;
            // Works out independently whether the float still equals the integer. The range tests
            // must come before the casts, because converting a double outside the integer's range
            // is undefined: UINT64_MAX in f32 becomes 2^64, and INT64_MAX in f64 becomes 2^63,
            // each just past its type. Both stop at the range test and count as changed.
            const bool same =
                f == std::trunc(f) &&
                (c.is_unsigned ? f >= 0 && f < 0x1p64 && static_cast<std::uint64_t>(f) == c.u
                               : f >= -0x1p63 && f < 0x1p63 && static_cast<std::int64_t>(f) == c.s);
            EXPECT_EQ(same, c.status == ox_mkn_values_exact) << what;
            if (c.status == ox_mkn_values_rounded) {
                EXPECT_EQ(r.stored.f, back[0].f) << what;
            }
        }
    }
}

// Random numbers of every magnitude, halves and near-halves among them,
// against the plain version of the rule; what is stored decodes back to the
// value the report names.
TEST(Values, RandomNumbersMatchThePlainRuleAndDecodeBack) {
    // The seed is fixed and the standard fixes this generator's output, so a failure comes back
    // with the same numbers on the next run.
    std::mt19937_64 rng(20270104);
    // The named integer, character and fixed-point ids, the none format as 0, and 20 for the ids
    // without a name. Ids 10 to 15 are not drawn.
    const std::uint32_t formats[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 20, 16, 17, 18, 19};
    for (int round = 0; round < 20000; ++round) {
        const std::uint32_t format = formats[rng() % std::size(formats)];
        double v;
        switch (rng() % 4) {
        case 0:  // a step and a half, a half step, or the doubles next to them
            // An odd number of halves divided by 2^0 to 2^19. The value is an exact tie when the
            // power matches the format's fraction bits: 3.5 / 2^8 is 3.5 steps of s8q8, while 3.5
            // itself is a tie for the integers.
            v = std::ldexp(
                static_cast<double>(static_cast<std::int64_t>(rng() % 4001) - 2000) + 0.5,
                -static_cast<int>(rng() % 20));
            // Half of the ties move to the next double up or down, where a rounding that adds 0.5
            // and truncates can go the wrong way.
            if (rng() % 2) v = std::nextafter(v, rng() % 2 ? INFINITY : -INFINITY);
            break;
        case 1:
            // Any signed 64-bit integer scaled by 2^0 to 2^-79, which gives values from about 2^63
            // down to far below the smallest step.
            v = std::ldexp(static_cast<double>(static_cast<std::int64_t>(rng())),
                           -static_cast<int>(rng() % 80));
            break;
        case 2:
            // Multiples of 1/256 from -390.625 to 390.625: exact for the fixed-point formats where
            // they fit, and on both sides of the ranges of the 8-bit and q8 formats.
            v = static_cast<double>(static_cast<std::int64_t>(rng() % 200001) - 100000) / 256.0;
            break;
        default: {
            // Any 64 bits taken as a double, so NaN, infinities, subnormals and huge values come
            // up as well.
            std::uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            break;
        }
        }
        const std::uint32_t size = ox_mkn_get_data_size(format);
        std::vector<std::uint8_t> out(8, 0);
        ox_mkn_value_report r = fresh_report();
        const std::int32_t code = ox_mkn_encode_doubles(format, &v, 1, out.data(), 8, &r);
        // The plain rule's answer, empty when the value must be refused. Otherwise it holds the
        // raw element and whether that is exact.
        const auto expected = plain::raw_of(v, format);
        const std::string what = std::string(ox_mkn_format_name(format)) + " " + std::to_string(v);
        if (!expected) {
            EXPECT_EQ(code, ox_mkn_bad_data) << what;
            EXPECT_EQ(r.status,
                      std::isnan(v) ? ox_mkn_values_not_a_number : ox_mkn_values_out_of_range)
                << what;
            // Nothing was stored, so there is nothing to decode.
            continue;
        }
        ASSERT_EQ(code, ox_mkn_ok) << what;
        EXPECT_EQ(r.status, expected->exact ? ox_mkn_values_exact : ox_mkn_values_rounded) << what;
        ASSERT_EQ(raw_bits(out, size), low_bits(expected->bits(), size)) << what;
        ox_mkn_value back[1];
        ox_mkn_value_report d = fresh_report();
        ASSERT_EQ(ox_mkn_decode_values(format, out.data(), size, back, 1, &d), ox_mkn_ok);
        const ox_mkn_format_info info = info_of(format);
        // Exact: the value itself comes back; rounded: the value the report
        // names.  Only the member of the value kind is read: on x87 a load
        // of an integer's bits as a double can quiet them into another value.
        double got;
        double named;
        if (info.value_kind == ox_mkn_value_signed) {
            got = static_cast<double>(back[0].s);
            named = static_cast<double>(r.stored.s);
        } else if (info.value_kind == ox_mkn_value_unsigned) {
            got = static_cast<double>(back[0].u);
            named = static_cast<double>(r.stored.u);
        } else {
            got = back[0].f;
            named = r.stored.f;
        }
        // For an exact result the input itself must return. A negative zero stored as 0 still
        // passes, because the two compare equal. For a rounded one the decoder and the encoder's
        // report must name the same value.
        EXPECT_EQ(got, expected->exact ? v : named) << what;
    }
}

// A refusal in the middle of an array keeps what was stored before it and leaves the rest alone,
// while a bad argument is found before anything is stored.
TEST(Values, ARefusalStopsAtTheFirstAndTheArgumentsAreChecked) {
    // As u16: 1 is exact, 2.5 rounds to 3, and 70000 does not fit. The call stops there, so the 4
    // and the NaN are not looked at, and the status stays out of range even though an earlier
    // element was rounded.
    const double values[] = {1, 2.5, 70000, 4, NAN};
    std::uint16_t out[5] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    ox_mkn_value_report r = fresh_report();
    EXPECT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_u16, values, 5, out, sizeof out, &r),
              ox_mkn_bad_data);
    EXPECT_EQ(r.status, ox_mkn_values_out_of_range);
    // On a refusal the index is that of the refused element, and the count, equal to it, says how
    // many before it were stored.
    EXPECT_EQ(r.index, 2u);
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 0xEEEE);
    EXPECT_EQ(out[3], 0xEEEE);

    r = fresh_report();
    // Five u16 elements need 10 bytes. A destination of 9 is refused as a whole and not filled
    // with the four that would fit.
    EXPECT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_u16, values, 5, out, 9, &r), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_u16, values, 1, out, 2, nullptr),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_u16, nullptr, 1, out, 2, &r), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_u16, values, 1, nullptr, 2, &r),
              ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_encode_doubles(256, values, 1, out, 8, &r), ox_mkn_bad_argument);
    EXPECT_EQ(r.struct_size, sizeof r);
    EXPECT_EQ(r.count, 0u);  // never written by a refused call
    r.struct_size = OX_MKN_VALUE_REPORT_SIZE_V1 - 1;
    EXPECT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_u16, values, 1, out, 2, &r), ox_mkn_bad_argument);
    r = fresh_report();
    // With no elements, null input and output are accepted and the result is exact; the report is
    // still needed.
    EXPECT_EQ(ox_mkn_encode_doubles(ox_mkn_dfid_u16, nullptr, 0, nullptr, 0, &r), ox_mkn_ok);
    EXPECT_EQ(r.status, ox_mkn_values_exact);
}

// Text is stored by length, so the zero byte in the middle is an ordinary character, and the
// fourth byte of out keeps its x. Other formats refuse text with wrong_kind, even u8, whose
// elements have the same size.
TEST(Values, CharactersGoOnlyIntoChar) {
    char out[4] = {'x', 'x', 'x', 'x'};
    ox_mkn_value_report r = fresh_report();
    ASSERT_EQ(ox_mkn_encode_chars(ox_mkn_dfid_char, "a\0b", 3, out, 4, &r), ox_mkn_ok);
    EXPECT_EQ(std::memcmp(out, "a\0bx", 4), 0);
    EXPECT_EQ(r.count, 3u);
    for (const std::uint32_t format : {3u, 2u, 0u, 20u}) {  // s16, u8, none, an id without a name
        r = fresh_report();
        char dest[8] = {};
        EXPECT_EQ(ox_mkn_encode_chars(format, "ab", 2, dest, 8, &r), ox_mkn_bad_data) << format;
        EXPECT_EQ(r.status, ox_mkn_values_wrong_kind);
        EXPECT_EQ(dest[0], 0);
    }
}

// Each format is decoded from literal bytes, followed by one byte too many. Fixed-point elements
// come back scaled: 00 80 FF FF in s16q16 is -32768 steps, and divided by 65536 that is -0.5.
TEST(Values, DecodingReadsEachKindAndSaysWhenBytesAreLeftOver) {
    const struct {
        std::uint32_t format;
        std::vector<std::uint8_t>
            bytes;  // little-endian element bytes, reversed on a big-endian host
        std::uint32_t value_kind;
        double expected;
    } cases[] = {
        {ox_mkn_dfid_s8, {0xFF}, ox_mkn_value_signed, -1},
        {ox_mkn_dfid_u8, {0xFF}, ox_mkn_value_unsigned, 255},
        {ox_mkn_dfid_none, {0xFF}, ox_mkn_value_unsigned, 255},
        {ox_mkn_dfid_char, {0x41}, ox_mkn_value_unsigned, 65},
        {ox_mkn_dfid_s16, {0x00, 0x80}, ox_mkn_value_signed, -32768},
        {ox_mkn_dfid_u32, {0xFF, 0xFF, 0xFF, 0xFF}, ox_mkn_value_unsigned, 4294967295.0},
        {ox_mkn_dfid_s16q16, {0x00, 0x80, 0xFF, 0xFF}, ox_mkn_value_real, -0.5},
        {ox_mkn_dfid_u16q16, {0xFF, 0xFF, 0xFF, 0xFF}, ox_mkn_value_real, 65535.9999847412109375},
        {ox_mkn_dfid_s8q8, {0x00, 0x80}, ox_mkn_value_real, -128},
        {ox_mkn_dfid_u8q8, {0x80, 0x01}, ox_mkn_value_real, 1.5},
        {ox_mkn_dfid_f32, {0x00, 0x00, 0xC0, 0x3F}, ox_mkn_value_real, 1.5},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        // Must run before the extra byte is added, or that byte would end up at the front of the
        // element.
        if (std::endian::native == std::endian::big) std::reverse(bytes.begin(), bytes.end());
        bytes.push_back(0x5A);  // a part element after it
        ox_mkn_value out[2] = {};
        ox_mkn_value_report r = fresh_report();
        ASSERT_EQ(ox_mkn_decode_values(c.format, bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size()), out, 2, &r),
                  ox_mkn_ok);
        // For a one-byte format the extra byte is a second whole element, so the count is 2 and
        // the result exact. For a wider one it is a remainder: one element is decoded, the call
        // still returns ok, and the index 1 names the element that is not whole.
        const bool part = ox_mkn_get_data_size(c.format) > 1;
        EXPECT_EQ(r.count, part ? 1u : 2u) << c.format;
        EXPECT_EQ(r.status, part ? ox_mkn_values_not_whole : ox_mkn_values_exact) << c.format;
        EXPECT_EQ(r.index, part ? 1u : 0u) << c.format;
        EXPECT_EQ(r.value_kind, c.value_kind);
        const double got = c.value_kind == ox_mkn_value_signed     ? static_cast<double>(out[0].s)
                           : c.value_kind == ox_mkn_value_unsigned ? static_cast<double>(out[0].u)
                                                                   : out[0].f;
        EXPECT_EQ(got, c.expected) << c.format;
    }
    // The capacity bounds what is written.
    const std::uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    ox_mkn_value out[6] = {};
    ox_mkn_value_report r = fresh_report();
    ASSERT_EQ(ox_mkn_decode_values(ox_mkn_dfid_u8, six, 6, out, 2, &r), ox_mkn_ok);
    // Six elements are there but room for two was given, so the count is what was written and not
    // what the bytes hold. The third value keeps its zero.
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(out[2].u, 0u);
    EXPECT_EQ(ox_mkn_decode_values(ox_mkn_dfid_u8, six, 6, nullptr, 2, &r), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_decode_values(ox_mkn_dfid_u8, nullptr, 6, out, 2, &r), ox_mkn_bad_argument);
}

namespace {

// A key whose id differs from that of key.
std::vector<std::uint8_t> key_of_other_id(const std::uint8_t *key) {
    // key must point at 16 bytes. A different key is not enough: the id is a single byte, so two
    // keys can share one, and the wrong key could then not be told from the right one. The first
    // byte is stepped until the ids differ.
    std::vector<std::uint8_t> other(key, key + 16);
    while (ox_mkn_calculate_key_id(other.data()) == ox_mkn_calculate_key_id(key)) ++other[0];
    return other;
}

}  // namespace

// The keyed reads go by the key id in the record's header. A record with id 0 is read as it is,
// whatever key is passed; a scrambled one needs the key with its id, and a missing key and a wrong
// one give different codes. The same cases run through a walk and through a lookup by format and
// name, which must agree.
TEST(KeyedRead, TheRecordsKeyIdDecides) {
    const std::uint8_t key[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16,
                                  0x70, 0xc9, 0x2f, 0x84, 0xd3, 0x6b, 0x05, 0xfe};
    const std::vector<std::uint8_t> other = key_of_other_id(key);
    const std::uint8_t values[4] = {1, 2, 3, 4};
    ox_mkn_context *store = ox_mkn_init(0, 256, 0);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(ox_mkn_add_record(store, ox_mkn_dfid_u8, 1, values, 4, nullptr), ox_mkn_ok);
    ASSERT_EQ(ox_mkn_add_record(store, ox_mkn_dfid_u8, 2, values, 4, key), ox_mkn_ok);
    // The buffer is the context's own view, so the context has to live until the last read of
    // blob; it is released at the end of the test.
    const ox_mkn_buffer blob = ox_mkn_prepare(store, 0);

    const struct {
        std::uint16_t name;
        const std::uint8_t *key;
        std::int32_t code;
    } cases[] = {
        {1, nullptr, ox_mkn_ok},        {1, key, ox_mkn_ok}, {1, other.data(), ox_mkn_ok},
        {2, nullptr, ox_mkn_needs_key}, {2, key, ox_mkn_ok}, {2, other.data(), ox_mkn_wrong_key},
    };
    for (const auto &c : cases) {
        const std::string what = "name " + std::to_string(c.name) +
                                 (c.key == nullptr ? " no key"
                                  : c.key == key   ? " its key"
                                                   : " other key");
        // By walk: the record and its payload.
        ox_mkn_walk walk;
        ASSERT_EQ(ox_mkn_walk_begin(&walk, &blob), ox_mkn_ok);
        ox_mkn_record_header h;
        const void *payload = nullptr;
        // The ASSERT also ends the loop: if the name were not in the blob, the walk would return
        // something other than ok and the test would stop here.
        do ASSERT_EQ(ox_mkn_walk_next(&walk, &h, &payload), ox_mkn_ok);
        while (h.name_id != c.name);
        std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(ox_mkn_read_record(&h, payload, c.key, out, 4), c.code) << what;
        // With no destination and length 0 the key is still judged, so a caller can ask whether a
        // key fits without reading the payload.
        EXPECT_EQ(ox_mkn_read_record(&h, payload, c.key, nullptr, 0), c.code) << what;
        EXPECT_EQ(c.code == ox_mkn_ok ? std::memcmp(out, values, 4) == 0 : out[0] == 0xEE, true)
            << what;
        // By format and name, both forms of the query.
        ox_mkn_record_header query = {0, ox_mkn_dfid_u8, 0, c.name};
        EXPECT_EQ(ox_mkn_get_record_keyed(&blob, c.key, &query, nullptr), c.code) << what;
        // A null destination asks for the size alone. It is filled in only when the key fits, so a
        // refused query keeps its 0.
        EXPECT_EQ(query.size, c.code == ox_mkn_ok ? 4u : 0u) << what;
        // Asks for fewer bytes than the record holds. The first three must come back, descrambled
        // correctly although the last one is left out.
        query.size = 3;
        std::uint8_t three[3] = {0xEE, 0xEE, 0xEE};
        EXPECT_EQ(ox_mkn_get_record_keyed(&blob, c.key, &query, three), c.code) << what;
        EXPECT_EQ(c.code == ox_mkn_ok ? std::memcmp(three, values, 3) == 0 : three[0] == 0xEE, true)
            << what;
    }
    // The plain reads keep their behaviour: no key id consulted, a key applied.
    ox_mkn_record_header query = {4, ox_mkn_dfid_u8, 0, 1};
    std::uint8_t out[4];
    ASSERT_EQ(ox_mkn_get_record(&blob, key, &query, out), ox_mkn_ok);
    // Record 1 was stored plain, so applying the key garbles it, and the call still returns ok.
    // Without a key, record 2 below comes back scrambled in the same way.
    EXPECT_NE(std::memcmp(out, values, 4), 0);
    query.name_id = 2;
    ASSERT_EQ(ox_mkn_get_record(&blob, nullptr, &query, out), ox_mkn_ok);
    EXPECT_NE(std::memcmp(out, values, 4), 0);

    // The arguments, the key judged first.
    const ox_mkn_record_header scrambled = {12, ox_mkn_dfid_u8, ox_mkn_calculate_key_id(key), 2};
    EXPECT_EQ(ox_mkn_read_record(nullptr, values, key, out, 4), ox_mkn_bad_argument);
    // Both the key and the length are wrong here and the key is reported. With the right key the
    // same length is a bad argument, which shows the order of the checks.
    EXPECT_EQ(ox_mkn_read_record(&scrambled, values, nullptr, out, 5), ox_mkn_needs_key);
    EXPECT_EQ(ox_mkn_read_record(&scrambled, values, key, out, 5), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_read_record(&scrambled, nullptr, key, out, 4), ox_mkn_bad_argument);
    query = {0, ox_mkn_dfid_u8, 0, 9};
    // No record has name 9, which is a bad argument; a blob without data, below, is bad data.
    EXPECT_EQ(ox_mkn_get_record_keyed(&blob, key, &query, nullptr), ox_mkn_bad_argument);
    const ox_mkn_buffer none = {nullptr, 0};
    EXPECT_EQ(ox_mkn_get_record_keyed(&none, key, &query, nullptr), ox_mkn_bad_data);
    ox_mkn_uninit(store);
}

// Each code's name is spelled like its enumerator, and a number that is no code gives "unknown".
TEST(KeyedRead, TheNewCodesHaveNames) {
    EXPECT_STREQ(ox_mkn_result_name(ox_mkn_needs_key), "ox_mkn_needs_key");
    EXPECT_STREQ(ox_mkn_result_name(ox_mkn_wrong_key), "ox_mkn_wrong_key");
    EXPECT_STREQ(ox_mkn_result_name(512), "unknown");
}
