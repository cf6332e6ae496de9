// The warnings mknt gives where the library's name table differs from what
// a C compiler makes of the header: a table of headers and the warnings each
// one must give, the constant reader, and a check on generated headers that
// a header without warnings always gives the table C would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "name_check.hpp"
#include "ox_mkn.h"

namespace {

using mknt::check_names;
using mknt::name_warning;
using mknt::read_c_constant;

// Hands the table back through the library's own C function, which also happens when a failed
// ASSERT leaves a test early. unique_ptr does not call its deleter on a null pointer, so a null
// table needs no test here.
struct table_deleter {
    void operator()(ox_mkn_enum_table *t) const { ox_mkn_free_name_table(t); }
};
using table_ptr = std::unique_ptr<ox_mkn_enum_table, table_deleter>;

// Reads the same text twice: the library builds its table from it, and check_names compares that
// table with its own reading of the header. Both have to get the same text and the same type name,
// or the warnings would be about two different declarations.
std::vector<name_warning> warnings_of(const std::string &text, const std::string &enum_name = "") {
    // An empty name means that the caller gave none. The C function is told so with a null
    // pointer, while check_names takes the empty string as it is.
    const table_ptr table(
        ox_mkn_read_name_table(text.c_str(), enum_name.empty() ? nullptr : enum_name.c_str()));
    return check_names(text, table.get(), enum_name);
}

// Puts each warning on a line of its own as "line: message". One string comparison then checks the
// number of warnings, their order, their line numbers and their wording, and no warnings at all
// give the empty string.
std::string shown(const std::vector<name_warning> &warnings) {
    std::string out;
    for (const name_warning &w : warnings) out += std::to_string(w.line) + ": " + w.message + "\n";
    return out;
}

// A text for read_c_constant and one of two outcomes: a value with an empty why_not, or no value
// and the exact reason for refusing the text.
struct constant_case {
    const char *text;
    // Optional because 0 is a proper result: "0" and "'\0'" must give a value of 0, while a
    // refused text must give none.
    std::optional<std::int64_t> value;
    const char *why_not;
};

TEST(ReadCConstant, LiteralsAndWhatIsNoLiteral) {
    // The rows come in groups: accepted literals, then one group for each reason to refuse. Some
    // mark limits. 9223372036854775808 is one above INT64_MAX, so it is refused alone but accepted
    // with a minus sign, where it is INT64_MIN. "08" has a leading zero, so it is octal, and 8 is
    // no octal digit. '\xff' is 255 or -1, depending on whether plain char is signed.
    const constant_case cases[] = {
        {"0", 0, ""},
        {" 42 ", 42, ""},
        {"-7", -7, ""},
        {"- 7", -7, ""},
        {"+3", 3, ""},
        {"0x1f", 31, ""},
        {"0XFFFFFFFF", 4294967295, ""},
        {"010", 8, ""},
        {"0b101", 5, ""},
        {"1u", 1, ""},
        {"0x10UL", 16, ""},
        {"7llu", 7, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"-9223372036854775808", INT64_MIN, ""},
        {"'a'", 97, ""},
        {"-'a'", -97, ""},
        {"'\\n'", 10, ""},
        {"'\\''", 39, ""},
        {"'\\\\'", 92, ""},
        {"'\\0'", 0, ""},
        {"'\\101'", 65, ""},
        {"'\\x41'", 65, ""},
        {"(1)", std::nullopt, "an expression mknt does not evaluate"},
        {"1 << 1", std::nullopt, "an expression mknt does not evaluate"},
        {"2+3", std::nullopt, "an expression mknt does not evaluate"},
        {"OTHER", std::nullopt, "an expression mknt does not evaluate"},
        {"--1", std::nullopt, "an expression mknt does not evaluate"},
        {"- -1", std::nullopt, "an expression mknt does not evaluate"},
        {"08", std::nullopt, "no C integer constant"},
        {"0x", std::nullopt, "no C integer constant"},
        {"0x1g", std::nullopt, "no C integer constant"},
        {"1.5", std::nullopt, "no C integer constant"},
        {"1uu", std::nullopt, "no C integer constant"},
        {"1lL", std::nullopt, "no C integer constant"},
        {"'a", std::nullopt, "no C integer constant"},
        {"''", std::nullopt, "no C integer constant"},
        {"'\\q'", std::nullopt, "no C integer constant"},
        {"9223372036854775808", std::nullopt, "a constant too large for mknt"},
        {"0x10000000000000000", std::nullopt, "a constant too large for mknt"},
        {"'ab'", std::nullopt, "a multi-character constant, whose value depends on the compiler"},
        {"'\\xff'", std::nullopt, "a character constant whose value depends on the platform"},
        {"", std::nullopt, "nothing at all"},
    };
    for (const constant_case &c : cases) {
        const mknt::c_constant got = read_c_constant(c.text);
        EXPECT_EQ(got.value, c.value) << c.text;
        // A constant that was read must leave why_not empty, so the test also catches a value that
        // comes back together with a reason.
        EXPECT_EQ(got.why_not, c.value ? "" : c.why_not) << c.text;
    }
}

// A header and the complete text that shown() must give for it. An empty enum_name stands for no
// type name from the caller, and empty warnings mean that the table and C agree.
struct header_case {
    const char *what;
    const char *text;
    const char *enum_name;
    const char *warnings;  // "line: message" lines
};

// Each header and exactly the warnings it gives, in order.
const header_case header_cases[] = {
    {"a header C and the library read alike", R"(/* names */
typedef enum {
    GAIN = 1,      // s16
    OFFSET = 2,
    LABEL,
    SERIAL = 11, /* , = */
} ox_mkn_dnid;
)",
     "", ""},
    {"C reads an enumerator without a comma after it",
     "typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;", "",
     "1: C is dropped: no comma follows it, so the table has no entry for it (C gives it 3)\n"},
    {"the table reads only decimal digits", R"(typedef enum {
    A = 0x1,
    B = 0x2,
    C,
    D = 010,
    E = 12,
} ox_mkn_dnid;
)",
     "",
     "2: A = 0x1 is read as 0; C gives it 1\n"
     "3: B = 0x2 is read as 0; C gives it 2 (the enumerator after it, without a value of its own, "
     "is off too); the table names record 0 \"A\"\n"
     "5: D = 010 is read as 10; C gives it 8\n"},
    {"a value in parentheses names an entry and pushes the last one out",
     "typedef enum {\n A = (1),\n B = 2,\n C = 3,\n} ox_mkn_dnid;", "",
     "2: A = (1): the value is not read (an expression mknt does not evaluate), so the table "
     "gives it 0 and has an entry \"(1)\" with 1\n"
     "4: C has no entry: the table's entries run out before it, used up by text that is no "
     "enumerator (line 2)\n"},
    {"an expression starting with a digit is read as its leading digits",
     "typedef enum {\n A = 1,\n B = 1 << 1,\n C = 3,\n} ox_mkn_dnid;", "",
     "3: B = 1 << 1 is read as 1, its leading digits (an expression mknt does not evaluate); "
     "the table names record 1 \"A\"\n"},
    {"negative values and character constants are no values to the table",
     "typedef enum {\n A = -1,\n B,\n C = 'a',\n D = 5,\n} ox_mkn_dnid;", "",
     "2: A = -1: the value is not read, so the table gives it 0 and has an entry \"-1\" with 1; "
     "C gives it -1 (the enumerator after it, without a value of its own, is off too)\n"
     "4: C = 'a': the value is not read, so the table gives it 3; C gives it 97\n"
     "5: D has no entry: the table's entries run out before it, used up by text that is no "
     "enumerator (line 2)\n"},
    {"preprocessor lines become part of names",
     "typedef enum {\n A = 1,\n#ifdef X\n B = 2,\n#endif\n} ox_mkn_dnid;", "",
     "3: #ifdef X is not preprocessed: the table reads it as part of the name \"#ifdefXB\", the "
     "name of B\n"
     "5: #endif is not preprocessed: the table reads it as text that names no entry\n"},
    {"a value too large for the table saturates", "typedef enum { A = 3000000000, } ox_mkn_dnid;",
     "", "1: A = 3000000000 is read as 2147483647; C gives it 3000000000\n"},
    {"surplus commas, which C refuses", "typedef enum { A,, B, } ox_mkn_dnid;", "",
     "1: a comma with no enumerator before it (C refuses this), so the table has an entry with "
     "an empty name and 2\n"},
    {"names split by white space run together", "typedef enum { A B, C, } ox_mkn_dnid;", "",
     "1: A B is no C identifier (C refuses it); the table names it \"AB\"\n"},
    {"a comma in a character constant counts for the table",
     "typedef enum { A = ',', B, } ox_mkn_dnid;", "",
     "1: A = ',': the value is not read, so the table gives it 0 and has an entry \"'\" with 1, "
     "an entry \"'\" with 2; C gives it 44\n"
     "1: B has no entry: the table's entries run out before it, used up by text that is no "
     "enumerator (line 1)\n"},
    {"a slash, star, slash is a whole comment to the table only",
     "typedef enum { /*/ A = 1, */ B = 2, } ox_mkn_dnid;", "",
     "1: B is named \"A\" in the table\n"
     "1: the table has an entry \"*/B\" with 2, which C does not have\n"
     "1: B = 2: the value is not read, so the table gives it 1; C gives it 2\n"},
    {"a name token read as a value", "typedef enum { A, 5, } ox_mkn_dnid;", "",
     "1: A is 5 in the table; C gives it 0\n"
     "1: 5 has no entry: the table reads it as the value of \"A\"\n"
     "1: the table has an entry with an empty name and 6, which C does not have\n"},
    {"implicit values after an unevaluated one are not compared",
     "typedef enum { A = FIRST, B, C = 2 + 3, D, } ox_mkn_dnid;", "",
     "1: A = FIRST: the value is not read (an expression mknt does not evaluate), so the table "
     "gives it 0 and has an entry \"FIRST\" with 1\n"
     "1: C = 2 + 3 is read as 2, its leading digits (an expression mknt does not evaluate); the "
     "table names record 2 \"B\"\n"
     "1: D has no entry: the table's entries run out before it, used up by text that is no "
     "enumerator (line 1)\n"},
    {"no declaration at all", "enum ox_mkn_dnid { A = 1, };", "",
     "0: no declaration of the record names (an enumeration body in braces followed by "
     "ox_mkn_dnid or T3A_MknDataName_ID), so no record is named\n"},
    {"no declaration of the caller's type name", "typedef enum { A = 1, } sensor_t;", "sensor_id",
     "0: no declaration of the record names (an enumeration body in braces followed by "
     "sensor_id, ox_mkn_dnid or T3A_MknDataName_ID), so no record is named\n"},
    {"the caller's type name", "typedef enum { A = 0x1, } sensor_t;", "sensor_t",
     "1: A = 0x1 is read as 0; C gives it 1\n"},
    {"an empty text", "", "",
     "0: no declaration of the record names (an enumeration body in braces followed by "
     "ox_mkn_dnid or T3A_MknDataName_ID), so no record is named\n"},
    {"later declarations replace earlier ones", R"(typedef enum { A = 1, } ox_mkn_dnid;
typedef enum { X = 1, } ox_mkn_dfid;
typedef enum { B = 2, } T3A_MknDataName_ID;
typedef enum { C = 3, } ox_mkn_dnid;
)",
     "",
     "1: this declaration of ox_mkn_dnid is replaced by the one at line 4, which gives the table\n"
     "3: this declaration of T3A_MknDataName_ID is replaced by the one at line 4, which gives "
     "the table\n"},
    {"the body of a replaced declaration is not looked at",
     "typedef enum { A = 0x1 } ox_mkn_dnid;\ntypedef enum { B = 2, } ox_mkn_dnid;", "",
     "1: this declaration of ox_mkn_dnid is replaced by the one at line 2, which gives the "
     "table\n"},
    {"an empty body", "typedef enum { } ox_mkn_dnid;", "", ""},
    {"a trailing comment and a comment between the braces",
     "typedef enum { // ids\n A = 1, /* x */\n B = 2, // last\n} ox_mkn_dnid;", "", ""},
};

TEST(CheckNames, TableOfHeaders) {
    // The comparison is for the whole text, so a warning too many fails a row just as a missing
    // one does.
    for (const header_case &c : header_cases)
        EXPECT_EQ(shown(warnings_of(c.text, c.enum_name)), c.warnings) << c.what;
}

// The count wraps at 256: with 256 enumerators the table is empty, with 300
// it keeps the first 44; an enumerator without a comma after them is dropped
// as well.
TEST(CheckNames, CountWrap) {
    const auto body = [](int n, bool last_comma) {
        std::string text = "typedef enum {\n";
        for (int i = 0; i < n; ++i)
            text += " E" + std::to_string(i) + " = " + std::to_string(i) +
                    (i + 1 < n || last_comma ? ",\n" : "\n");
        return text + "} ox_mkn_dnid;\n";
    };
    EXPECT_EQ(shown(warnings_of(body(256, true))),
              "2: the body has 256 commas, counted modulo 256: the table has no entries, and the "
              "256 enumerators from E0 to E255 (line 257) are not in it\n");
    EXPECT_EQ(shown(warnings_of(body(300, true))),
              "46: the body has 300 commas, counted modulo 256: the table has 44 entries, and the "
              "256 enumerators from E44 to E299 (line 301) are not in it\n");
    // Two losses at once: 258 enumerators have only 257 commas, which wrap to 1, so just E0 stays.
    // E257 has no comma after it and would be missing even without the wrap, so it gets its own
    // warning and is not among the 256.
    EXPECT_EQ(shown(warnings_of(body(258, false))),
              "3: the body has 257 commas, counted modulo 256: the table has 1 entry, and the "
              "256 enumerators from E1 to E256 (line 258) are not in it\n"
              "259: E257 is dropped: no comma follows it, so the table has no entry for it (C "
              "gives it 257)\n");
    // 255 is the largest count that does not wrap, so this header must stay silent.
    EXPECT_EQ(shown(warnings_of(body(255, true))), "");
}

// The header itself declares its one enumerator properly, so the single warning here can come only
// from the null table, which check_names has to take without reading through it.
TEST(CheckNames, NullTable) {
    EXPECT_EQ(check_names("typedef enum { A, } ox_mkn_dnid;", nullptr, "").size(), 1u);
}

// Writes a value in a base up to 16, for the hexadecimal and octal literals below. The value must
// not be negative, since the remainder is used as an index. Example: 300 in base 16 gives the
// remainders 12, 2 and 1, so the result is "12c".
std::string in_base(std::int64_t value, int base) {
    std::string digits;
    // The loop runs once before its test, so 0 gives "0" and not an empty string.
    do {
        // Remainders come lowest digit first, so each new one goes in at the front.
        digits.insert(digits.begin(), "0123456789abcdef"[value % base]);
        value /= base;
    } while (value != 0);
    return digits;
}

// Generated headers in the forms real headers take, with the values C gives
// each enumerator known: whenever check_names is silent, the library's table
// is exactly C's enumeration, in names, values and count.
TEST(CheckNames, SilenceMeansTheTableIsCs) {
    // The seed is fixed and the standard defines the sequence of mt19937, so each run checks the
    // same headers and a failure can be repeated.
    std::mt19937 random(20240611);
    // Gives 0 to n - 1. It takes the plain remainder, as the results of the standard distributions
    // differ between libraries.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Counts the rounds of each kind. Without silent rounds the comparison with C's values would
    // not run at all, and the test would pass without having checked anything, which the bounds at
    // the end rule out.
    int silent = 0;
    int loud = 0;
    for (int round = 0; round < 3000; ++round) {
        // One header in ten has 250 to 261 enumerators, on both sides of the wrap at 256. The
        // others have 0 to 7, so empty bodies come up too.
        const int count = pick(10) == 0 ? 250 + pick(12) : pick(8);
        std::string text = pick(2) ? "/* header */\n" : "";
        text += "typedef enum {";
        std::vector<std::pair<std::string, std::int64_t>> expected;
        // Starts one below zero, so that a first enumerator without a value becomes 0 through the
        // same increment as the later ones.
        std::int64_t value = -1;
        for (int i = 0; i < count; ++i) {
            const std::string name = "N" + std::to_string(i);
            text += pick(2) ? "\n    " : " ";
            text += name;
            // Cases 0 to 7 write a value in one form each. The other four of the twelve leave it
            // out, so about a third of the enumerators continue from the one before.
            switch (pick(12)) {
            case 0:
                value = pick(100);
                text += " = " + std::to_string(value);
                break;
            case 1:
                value = pick(100);
                text += "=" + std::to_string(value);
                break;
            case 2:
                value = pick(300);
                text += " = 0x" + in_base(value, 16);
                break;
            case 3:
                // The leading zero makes the literal octal to C, but the table reads decimal
                // digits: 8 is written 010, which the table takes for 10. Values below 8 read the
                // same both ways.
                value = pick(300);
                text += " = 0" + in_base(value, 8);
                break;
            case 4:
                value = -1 - pick(5);
                text += " = " + std::to_string(value);
                break;
            case 5:
                value = 'a' + pick(26);
                text += " = '" + std::string(1, static_cast<char>(value)) + "'";
                break;
            case 6:
                value = pick(9);
                text += " = (" + std::to_string(value) + ")";
                break;
            case 7:
                value = pick(4);
                text += " = 1 << " + std::to_string(value);
                // The text needs the shift count and the expectation needs its result, so value is
                // replaced only after the text is written. With a count of 3, C gives 8, and an
                // enumerator after it without a value gets 9.
                value = 1 << value;
                break;
            default:
                ++value;
                break;
            }
            // The last enumerator is expected even when it gets no comma. The table drops it then,
            // so a check_names that stayed silent about that would fail the comparison below.
            expected.emplace_back(name, value);
            const bool last = i + 1 == count;
            // Only the last enumerator can go without its comma, which happens in one header out
            // of four.
            if (!last || pick(4) != 0) text += ",";
            // The comma and the equals sign in the comment would count as separators for a reader
            // that does not skip comments.
            if (pick(6) == 0) text += " /* note, = */";
            // The newline has to be part of this text, or the comment would swallow the next
            // enumerator.
            if (pick(8) == 0) text += " // line, comment\n";
            if (pick(40) == 0) text += "\n#if 1";
        }
        text += "\n} ox_mkn_dnid;\n";

        const table_ptr table(ox_mkn_read_name_table(text.c_str(), nullptr));
        const std::vector<name_warning> warnings = check_names(text, table.get(), "");
        std::vector<std::pair<std::string, std::int64_t>> got;
        for (std::size_t i = 0; i < ox_mkn_name_table_count(table.get()); ++i) {
            // Cleared before the call, so an entry that is not filled in leaves a null name for
            // the check below to catch.
            ox_mkn_enum_entry e{};
            ox_mkn_name_table_entry(table.get(), i, &e);
            // This has to come before the pair is made, since building a std::string from a null
            // pointer is undefined.
            ASSERT_NE(e.name, nullptr);
            got.emplace_back(e.name, e.value);
        }
        // Only silence makes a promise about the table. A round with warnings is not compared, so
        // a needless warning does not fail here; the table of headers above pins down the exact
        // warnings.
        if (warnings.empty()) {
            ++silent;
            ASSERT_EQ(got, expected) << text;
        } else {
            ++loud;
            // Every warning points into the text.
            for (const name_warning &w : warnings) {
                ASSERT_GE(w.line, 1u) << text;
                ASSERT_LE(w.line,
                          static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1)
                    << text;
            }
        }
    }
    // Both kinds of header were generated.
    EXPECT_GT(silent, 100);
    EXPECT_GT(loud, 100);
}

}  // namespace
