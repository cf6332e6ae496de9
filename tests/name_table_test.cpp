// Reading record names out of header text: the body parser, the search for
// the declaration, lookups, and behaviour when memory runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "names/name_table.hpp"
#include "oracles/names.hpp"
#include "ox_mkn.h"
#include "support/scripted_heap.hpp"
#include "support/stdout_capture.hpp"

namespace {

using entries = std::vector<std::pair<std::string, std::int32_t>>;
using maybe_table = std::optional<entries>;
using ox_mkn::heap_use;

maybe_table as_entries(const ox_mkn_enum_table *table) {
    // No table and an empty table are different results: the first becomes nullopt, the second an
    // empty vector. Many cases below depend on that difference.
    if (table == nullptr) return std::nullopt;
    entries out;
    for (std::uint32_t i = 0; i < table->count; ++i) {
        const auto &e = table->entries[i];
        // A null name is shown as an empty one, so comparisons made through this function cannot
        // tell the two apart. The strings are copied, which lets callers free the table straight
        // afterwards.
        out.emplace_back(e.name == nullptr ? "" : e.name, e.value);
    }
    return out;
}

maybe_table parsed(const std::string &body) {
    ox_mkn_enum_table *table = nullptr;
    // The outcome is checked apart from the table, since a body by itself is expected to give a
    // table whatever it contains, even when it is empty.
    EXPECT_EQ(ox_mkn::parse_enum_body(body.data(), body.size(), &table),
              ox_mkn::body_outcome::table);
    maybe_table out = as_entries(table);
    ox_mkn::free_name_table(table);
    return out;
}

maybe_table read(const char *text, const char *enum_name = nullptr) {
    ox_mkn_enum_table *table = ox_mkn::read_name_table(text, enum_name);
    // The entries must be copied out before the table is freed, because the names belong to the
    // table.
    maybe_table out = as_entries(table);
    ox_mkn::free_name_table(table);
    return out;
}

// The plain position-by-position reading, as entries.
maybe_table plain_entries(const std::optional<plain::name_table> &table) {
    if (!table) return std::nullopt;
    entries out;
    for (const plain::name_entry &e : *table) out.emplace_back(e.name, e.value);
    return out;
}

// Gives a braced list a definite type. In particular e({}) is an empty table, while a bare {} for
// a maybe_table would mean no table.
entries e(std::initializer_list<std::pair<std::string, std::int32_t>> list) { return list; }

// --------------------------------------------------------------------------
// Bodies
// --------------------------------------------------------------------------

struct body_case {
    const char *what;
    std::string body;
    // One expectation serves both parsers, the real one and the plain one.
    entries expected;
};

// The number of commas outside comments, modulo 256, fixes the number of entries, and the tokens
// are then handed out in order. A text after "=" that does not begin with a digit is no value; it
// becomes the name of the next entry and pushes later names back. In "A = 4, B = A, C," three
// commas give three entries, so the second A takes the place of C, with value 6.
TEST(EnumBody, Cases) {
    // The entry count wraps at 256, so this body counts as 0 entries and one more comma makes it
    // 1.
    const std::string commas_256(256, ',');
    // In the worked example, 0x10 is read as its leading digit 0, so C is 0. D is followed by -2,
    // which is no value, so D gets 0 + 1 = 1. There are four commas, which leaves no entry for the
    // tokens after D.
    const body_case cases[] = {
        {"worked example", "A = 1, // first\nB,\nC = 0x10,\nD = -2,\nE",
         e({{"A", 1}, {"B", 2}, {"C", 0}, {"D", 1}})},
        {"comma before the brace", "A,B,", e({{"A", 0}, {"B", 1}})},
        {"last enumerator without comma", "A, B", e({{"A", 0}})},
        {"surplus commas", "A,,B,", e({{"A", 0}, {"B", 1}, {"", 2}})},
        {"white space inside a value", "X = 2 + 3, Y,", e({{"X", 2}, {"Y", 3}})},
        {"value in parentheses names the next entry", "A = (5), B,", e({{"A", 0}, {"(5)", 1}})},
        {"another enumerator's name as value", "A = 4, B = A, C,",
         e({{"A", 4}, {"B", 5}, {"A", 6}})},
        {"names separated by white space run together", "A B, C,", e({{"AB", 0}, {"C", 1}})},
        {"leading digits only", "A = 12abc, B = 007,", e({{"A", 12}, {"B", 7}})},
        {"commas and = in comments", "A /* , = , */ = 3 // ,,\n, B,", e({{"A", 3}, {"B", 4}})},
        {"slash star slash is a whole comment", "A /*/ B, */ C,", e({{"AB", 0}, {"*/C", 1}})},
        {"empty block comment", "A/**/B,", e({{"AB", 0}})},
        {"unclosed comment blanks the rest", "A, /* B, C,", e({{"A", 0}})},
        {"line comment at the end of the body", "A, // B,", e({{"A", 0}})},
        {"line comment inside a block comment", "/* // */ A,", e({{"A", 0}})},
        {"block comment inside a line comment", "// /* \n A, */ B,", e({{"A", 0}, {"*/B", 1}})},
        {"empty body", "", e({})},
        {"white space only", " \t\r\n\v\f", e({})},
        {"256 commas wrap to an empty table", commas_256, e({})},
        {"257 commas give one entry", commas_256 + ",", e({{"", 0}})},
        {"largest value", "A = 2147483647,", e({{"A", 2147483647}})},
        {"digits beyond 32 bits saturate", "A = 2147483648, B = 99999999999999999999999,",
         e({{"A", 2147483647}, {"B", 2147483647}})},
        {"previous plus one wraps", "A = 2147483647, B, C,",
         e({{"A", 2147483647}, {"B", INT32_MIN}, {"C", INT32_MIN + 1}})},
        {"bytes above 0x7F are ordinary characters", "\xC3\xA9 = 1,\x85,",
         e({{"\xC3\xA9", 1}, {"\x85", 2}})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parsed(c.body), maybe_table(c.expected)) << c.what;
        // The plain parser is held to the same handwritten results. The random comparisons further
        // down use it as their reference, so it has to be right on its own account first.
        EXPECT_EQ(plain_entries(plain::parse_body(c.body)), maybe_table(c.expected))
            << "plain: " << c.what;
    }
}

TEST(EnumBody, NeedsNoTerminatorAndReadsOnlyItsLength) {
    const std::string text = "A, B, C, } tail,";
    ox_mkn_enum_table *table = nullptr;
    // The first six characters are "A, B, " and hold two commas. Reading on to the end of the
    // string would add C as a third entry, and no null character marks the place to stop.
    ASSERT_EQ(ox_mkn::parse_enum_body(text.data(), 6, &table), ox_mkn::body_outcome::table);
    EXPECT_EQ(as_entries(table), maybe_table(e({{"A", 0}, {"B", 1}})));
    ox_mkn::free_name_table(table);
}

// --------------------------------------------------------------------------
// Finding the declaration
// --------------------------------------------------------------------------

struct text_case {
    const char *what;
    const char *text;
    const char *enum_name;
    // This is nullopt where no declaration is found, and e({}) where one is found with an empty
    // body.
    maybe_table expected;
};

// A type name counts as a declaration when, going back over white space, a "}" stands before it.
// The body then starts after the nearest "{" before that "}". In "{ A = 1, { B, } ox_mkn_dnid"
// that is the second "{", so only B is read.
TEST(ReadNameTable, Declarations) {
    const maybe_table none;
    const maybe_table a1 = e({{"A", 1}});
    const maybe_table b0 = e({{"B", 0}});
    // Data-format names are recognised ahead of the caller's name. That is why the caller's
    // "T3A_MknData" gives no table in front of "Format_ID" but does in front of "Name_ID", and why
    // passing "ox_mkn_dfid" itself finds nothing. When several declarations qualify, the one
    // latest in the text is used, whichever name it carries.
    const text_case cases[] = {
        {"null text", nullptr, nullptr, none},
        {"empty text", "", nullptr, none},
        {"typedef form", "typedef enum { A = 1, } ox_mkn_dnid;", nullptr, a1},
        {"second built-in name", "typedef enum {\n  A = 1,\n} T3A_MknDataName_ID;", nullptr, a1},
        {"suffix after the type name", "typedef enum { A = 1, } ox_mkn_dnid_t;", nullptr, a1},
        {"white space before the name", "{ A = 1, }\n\t \r\nox_mkn_dnid", nullptr, a1},
        {"name written before the body", "enum ox_mkn_dnid { A = 1, };", nullptr, none},
        {"name at the very start", "ox_mkn_dnid { A = 1, } x;", nullptr, none},
        {"only white space before the name", "  \n ox_mkn_dnid", nullptr, none},
        {"something other than a brace before the name", "{ A = 1, } x ox_mkn_dnid", nullptr, none},
        {"comment between brace and name", "{ A = 1, } /* */ ox_mkn_dnid", nullptr, none},
        {"no opening brace", "A = 1, } ox_mkn_dnid", nullptr, none},
        {"opening brace after the closing one", "} ox_mkn_dnid {", nullptr, none},
        {"empty body is an empty table", "typedef enum {} ox_mkn_dnid;", nullptr, e({})},
        {"braces are not paired", "{ A = 1, { B, } ox_mkn_dnid", nullptr, b0},
        {"inner closing brace is body", "{ A = 1, } B, } ox_mkn_dnid", nullptr,
         e({{"A", 1}, {"}B", 2}})},
        {"caller's name", "typedef enum { A = 1, } my_names;", "my_names", a1},
        {"caller's name not given", "typedef enum { A = 1, } my_names;", nullptr, none},
        {"caller's name empty", "typedef enum { A = 1, } my_names;", "", none},
        {"built-in names work beside the caller's", "{ A = 1, } ox_mkn_dnid;", "my_names", a1},
        {"data-format declaration is not read", "typedef enum { A = 1, } ox_mkn_dfid;", nullptr,
         none},
        {"data-format declaration does not replace", "{ A = 1, } ox_mkn_dnid; { B, } ox_mkn_dfid;",
         nullptr, a1},
        {"second data-format name", "{ A = 1, } T3A_MknDataFormat_ID;", nullptr, none},
        {"prefix of a data-format name misses the format", "{ A = 1, } T3A_MknDataFormat_ID;",
         "T3A_MknData", none},
        {"prefix of a data-format name catches the name", "{ A = 1, } T3A_MknDataName_ID;",
         "T3A_MknData", a1},
        {"data-format name given as the caller's", "{ A = 1, } ox_mkn_dfid;", "ox_mkn_dfid", none},
        {"last declaration wins", "{ B, } ox_mkn_dnid; { A = 1, } T3A_MknDataName_ID;", nullptr,
         a1},
        {"last declaration wins, other order", "{ A = 1, } T3A_MknDataName_ID; { B, } ox_mkn_dnid;",
         nullptr, b0},
        {"declarations sharing one brace", "{ A = 1, }ox_mkn_dnid, }ox_mkn_dnid", nullptr,
         e({{"A", 1}, {"}ox_mkn_dnid", 2}})},
        {"name longer than the rest of the text", "{ A = 1, } ox_mkn_dni", nullptr, none},
        {"caller's name beginning with white space", "{ A = 1, }   x", " x", a1},
        {"caller's name beginning with a brace", "{ A = 1, }}", "}", a1},
        {"caller's name longer than the text", "{A,}x", "xxxxxxxxxxxxxxxx", none},
        // The name matches where the text begins with it, also when a longer
        // name is declared: at the first "a" after the "}" and nowhere else.
        {"caller's name a prefix of the declared name", "typedef enum { GAIN, LEVEL, } aaaaaaa;",
         "aaaaa", e({{"GAIN", 0}, {"LEVEL", 1}})},
        // "}bbb" begins only at the last "}", and a "b" stands before it: no
        // declaration, although "}bb}" nearly matches after the body's "}".
        {"caller's name with a brace, almost matching after the body",
         "typedef enum { A = 1, } }bb}bbb;", "}bbb", none},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read(c.text, c.enum_name), c.expected) << c.what;
        // The plain reader must agree on every declaration case too, again so that it can stand as
        // the reference for random text.
        EXPECT_EQ(plain_entries(plain::read_table(c.text, c.enum_name)), c.expected)
            << "plain: " << c.what;
    }
}

TEST(ReadNameTable, AgreesWithThePlainDescriptionOnRandomText) {
    // The comma is listed three times to make it more frequent, because without commas there are
    // no entries. The long run of commas lets a few picks carry a body past the point where the
    // count wraps at 256.
    static const char *const body_pieces[] = {
        "A",
        "B",
        "my_t",
        "=",
        "1",
        "42",
        "99999999999",
        ",",
        ",",
        ",",
        "//",
        "/*",
        "*/",
        "/",
        "*",
        "x",
        ";",
        "-3",
        "(",
        ")",
        " ",
        "\n",
        "\t",
        "{",
        "}",
        "ox_mkn_dnid",
        ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,"};
    // These stand where a type name is expected. Besides the names that are recognised, there are
    // prefixes of them, one with a suffix, data-format names and single characters, so that close
    // misses are common.
    static const char *const names[] = {"ox_mkn_dnid",
                                        "ox_mkn_dnid_t",
                                        "T3A_MknDataName_ID",
                                        "ox_mkn_dfid",
                                        "T3A_MknDataFormat_ID",
                                        "T3A_MknData",
                                        "ox_mkn_d",
                                        "my_t",
                                        "x",
                                        "}",
                                        " x",
                                        "A"};
    // The names given by the caller include null, the empty string and names with braces or a
    // leading space, which overlap with the characters that the search itself looks at.
    static const char *const enum_names[] = {nullptr,       "",    "my_t", "T3A_MknData",
                                             "ox_mkn_d",    "}",   " x",   "A",
                                             "ox_mkn_dfid", "}}A", "xx}xx"};
    // The list is taken by reference so that it keeps its array type. Taken by value it would
    // become a pointer, and the sizeof quotient would no longer be the number of elements.
    const auto pick = [](std::mt19937 &rng, const auto &list) {
        return list[rng() % (sizeof list / sizeof *list)];
    };
    // The seed is fixed so that a failing text turns up again when the same program is run once
    // more.
    std::mt19937 rng(20240611);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        // Declaration-like chunks, each piece of which may be left out, so
        // that near misses of every rule turn up.
        std::string text;
        const int chunks = 1 + static_cast<int>(rng() % 4);
        // Several chunks in one text give later declarations that replace earlier ones, and bodies
        // that begin in one chunk and end in another when a brace is left out.
        for (int c = 0; c < chunks; ++c) {
            if (rng() % 4 == 0) text += pick(rng, names);
            if (rng() % 4 != 0) text += "{";
            if (rng() % 3 == 0) text += std::string(rng() % 3, ' ');
            const int pieces = static_cast<int>(rng() % 12);
            for (int i = 0; i < pieces; ++i) text += pick(rng, body_pieces);
            if (rng() % 5 != 0) text += "}";
            if (rng() % 2 == 0) text += std::string(rng() % 3, rng() % 2 ? ' ' : '\n');
            if (rng() % 6 != 0) text += pick(rng, names);
            if (rng() % 2 == 0) text += ";\n";
        }
        const char *enum_name = enum_names[rng() % (sizeof enum_names / sizeof *enum_names)];

        // Some runs refuse the copies of bodies of chosen lengths, and the
        // matcher's memory.
        std::set<std::size_t> refused_lengths;
        if (rng() % 3 == 0) {
            // Each length below 200 is refused with even chance, and longer bodies can be copied
            // in all runs. Choosing by length rather than by request number lets the plain reader
            // apply the same rule without knowing how the real one orders its requests.
            for (std::size_t len = 0; len < 200; ++len) {
                if (rng() % 2 == 0) refused_lengths.insert(len);
            }
        }
        // The plain reader is not told about this refusal. The result therefore has to be the same
        // with and without the matcher's memory, which makes the matcher an aid to speed and not a
        // condition for finding a name.
        const bool refuse_matcher = rng() % 2 == 0;
        testing_support::scripted_heap memory([&](heap_use use, std::size_t size, int) {
            if (use == heap_use::name_matcher) return refuse_matcher;
            // A body copy asks for one byte more than the body's length, so 1 is taken off to
            // compare with the lengths in the set.
            return use == heap_use::body_copy && refused_lengths.count(size - 1) != 0;
        });
        const ox_mkn::heap h = memory.get();
        ox_mkn_enum_table *table = ox_mkn::read_name_table(text.c_str(), enum_name, h);
        // The entries are taken while the table still exists; it is freed with the same heap that
        // supplied it.
        const maybe_table got = as_entries(table);
        ox_mkn::free_name_table(table, h);

        // The reference gets the same refused lengths, so both sides must pass over the same
        // declarations and settle on the same earlier one.
        const maybe_table want =
            plain_entries(plain::read_table(text.c_str(), enum_name, [&](std::size_t len) {
                return refused_lengths.count(len) != 0;
            }));
        ASSERT_EQ(got, want) << "text: " << text
                             << "\nname: " << (enum_name ? enum_name : "(null)");
        // Checked after each text, so a block left behind on a refusal path is reported with the
        // text that caused it.
        ASSERT_EQ(memory.outstanding(), 0);
    }
}

TEST(ReadNameTable, LongRepetitiveCallerNameMatchesLikeDirectComparison) {
    // A name with many self-overlaps exercises the matcher's fallbacks.
    const std::string name = std::string(40, '}') + "x" + std::string(40, '}');
    std::string text = "{ A = 1, }";
    // These runs have at most 29 braces before each x, so they look like the start of the name
    // without ever completing it.
    for (int i = 0; i < 30; ++i) text += std::string(i, '}') + "x";
    // The first copy follows an x and so is no declaration. The second follows five extra braces,
    // so a "}" stands right before it and it does count. A matcher that loses its place in the run
    // of 85 braces would miss it.
    text += name + std::string(5, '}') + name;
    // Once with the matcher and once without its memory; both runs have to agree with the plain
    // reader.
    for (const bool refuse : {false, true}) {
        testing_support::scripted_heap memory([&](heap_use use, std::size_t, int) {
            return refuse && use == heap_use::name_matcher;
        });
        const ox_mkn::heap h = memory.get();
        ox_mkn_enum_table *table = ox_mkn::read_name_table(text.c_str(), name.c_str(), h);
        EXPECT_EQ(as_entries(table), plain_entries(plain::read_table(text.c_str(), name.c_str())));
        ox_mkn::free_name_table(table, h);
        EXPECT_EQ(memory.outstanding(), 0);
    }
}

// --------------------------------------------------------------------------
// Lookups
// --------------------------------------------------------------------------

TEST(FindRecordName, FirstEntryWithTheValue) {
    // Seven commas give seven entries: NEG 0, "-1" 1, BIG 65536, TOP 65535, GAIN 7, ALSO 7 and one
    // without a name, 8.
    ox_mkn_enum_table *table = ox_mkn::read_name_table(
        "typedef enum { NEG = -1, BIG = 65536, TOP = 65535, GAIN = 7, ALSO = 7, , , } ox_mkn_dnid;",
        nullptr);
    ASSERT_NE(table, nullptr);
    // NEG takes value 0 ("-1" is not a value) and "-1" names the next entry.
    EXPECT_STREQ(ox_mkn::find_record_name(table, 0), "NEG");
    EXPECT_STREQ(ox_mkn::find_record_name(table, 1), "-1");
    // GAIN and ALSO both have the value 7, and the earlier entry is the one returned.
    EXPECT_STREQ(ox_mkn::find_record_name(table, 7), "GAIN");
    EXPECT_STREQ(ox_mkn::find_record_name(table, 65535), "TOP");
    EXPECT_STREQ(ox_mkn::find_record_name(table, 8), "");  // the entry after ALSO has no token
    // A missing id gives null, which differs from the empty string given above for an entry that
    // exists but has no name.
    EXPECT_EQ(ox_mkn::find_record_name(table, 2), nullptr);
    ox_mkn::free_name_table(table);

    table = ox_mkn::read_name_table("{ NEG = 4294967295, BIG = 65536, } ox_mkn_dnid", nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ox_mkn::find_record_name(table, 0), nullptr);  // 65536 is no 16-bit id
    // NEG saturates at 2147483647, whose low 16 bits are 65535, and the low 16 bits of BIG are 0.
    // Finding a name for either id would mean that the values had been cut down to 16 bits before
    // the comparison.
    EXPECT_EQ(ox_mkn::find_record_name(table, 65535), nullptr);
    ox_mkn::free_name_table(table);

    // Lookup and release both accept a null table, so callers can pass on the result of a failed
    // read without testing it.
    EXPECT_EQ(ox_mkn::find_record_name(nullptr, 1), nullptr);
    ox_mkn::free_name_table(nullptr);
}

// A heap that hands out every table block with a decoy entry right after it,
// one that names the id decoy_heap::asked.
struct decoy_heap {
    // The id must not occur as a value in any text of the test below. Those run from 0 to 254,
    // plus 9000, so 4242 can only come from the decoy.
    static constexpr std::int32_t asked = 4242;
    static void *allocate(void *state, heap_use use, std::size_t size) {
        // Names, body copies and other blocks come straight from malloc. The decoy is added inside
        // the same allocation as the table, so one free in release suits every kind of block.
        if (use != heap_use::table) return std::malloc(size);
        void *block = std::malloc(size + sizeof(ox_mkn::name_entry));
        if (block == nullptr) return nullptr;
        // The string is static because the decoy keeps a pointer to it after this function has
        // returned.
        static char decoy_name[] = "past the table";
        const ox_mkn::name_entry decoy{decoy_name, asked, 0, 0, 0, 0};
        // The decoy starts at the first byte after the requested size, where a loop that runs one
        // entry too far would look next.
        std::memcpy(static_cast<char *>(block) + size, &decoy, sizeof decoy);
        // The state pointer leads to a counter in the test, which uses it to confirm that the
        // decoy was really in place.
        ++*static_cast<int *>(state);
        return block;
    }
    static void release(void * /*state*/, void *block) { std::free(block); }
};

// A lookup of an id the table lacks reads no entry past the table's count:
// with the decoy after the table, such a read gives a name instead of null
// (and AddressSanitizer sees the same read on the public function).
TEST(FindRecordName, AnIdTheTableLacksReadsNothingPastTheTable) {
    int tables = 0;
    constexpr std::int32_t asked = decoy_heap::asked;
    const ox_mkn::heap memory{decoy_heap::allocate, decoy_heap::release, &tables};
    std::string many = "typedef enum {";
    // 255 is the largest number of entries a table can hold, as one more comma would wrap the
    // count to 0.
    for (int i = 0; i < 255; ++i) many += " N" + std::to_string(i) + ",";
    many += " } ox_mkn_dnid;";
    // The texts give tables of 0, 1, 3 and 255 entries, so both the empty table and the fullest
    // one have their end tested.
    const std::string texts[] = {"typedef enum {} ox_mkn_dnid;", "typedef enum { A, } ox_mkn_dnid;",
                                 "typedef enum { A = 7, B, C = 9000, } ox_mkn_dnid;", many};
    for (const std::string &text : texts) {
        ox_mkn_enum_table *table = ox_mkn::read_name_table(text.c_str(), nullptr, memory);
        ASSERT_NE(table, nullptr) << text;
        EXPECT_EQ(ox_mkn::find_record_name(table, asked), nullptr) << text;
        ox_mkn::free_name_table(table, memory);

        // The public function brings its own heap, so no decoy follows this table. Here the check
        // is the null result, and a sanitizer build also reports the stray read itself.
        ox_mkn_enum_table *plain_heap = ox_mkn_read_name_table(text.c_str(), nullptr);
        ASSERT_NE(plain_heap, nullptr) << text;
        EXPECT_EQ(ox_mkn_find_record_name(plain_heap, asked), nullptr) << text;
        ox_mkn_free_name_table(plain_heap);
    }
    // One table block for each of the four texts. A lower number would mean that some lookup ran
    // without a decoy behind its table.
    EXPECT_EQ(tables, 4);
}

// --------------------------------------------------------------------------
// Memory
// --------------------------------------------------------------------------

struct memory_case {
    const char *what;
    // An empty rule refuses nothing, as the first case uses it.
    testing_support::scripted_heap::rule refuse;
    maybe_table expected;
};

TEST(ReadNameTable, RunningOutOfMemory) {
    // The second declaration is the one normally read, so a result holding OLD shows that the
    // reader went back to the earlier one.
    const char *text =
        "typedef enum { OLD = 1, } ox_mkn_dnid;\n"
        "typedef enum { NEW = 5, NEXT, } T3A_MknDataName_ID;\n";
    // Builds a rule that refuses one kind of request: all of them when nth is negative, otherwise
    // just the one numbered nth, counting from 0. The arguments are captured by value because the
    // rule is called after this lambda has returned.
    const auto use_is = [](heap_use wanted, int nth = -1) {
        return [wanted, nth](heap_use use, std::size_t, int n) {
            return use == wanted && (nth < 0 || n == nth);
        };
    };
    // How much is lost depends on what was refused. A body that cannot be copied sends the reader
    // back to the declaration before it. A table that cannot be allocated ends the reading, with
    // no such step back. A name that cannot be copied costs only that name: NEW keeps its 5, so
    // NEXT is still 6.
    const memory_case cases[] = {
        {"nothing refused", {}, e({{"NEW", 5}, {"NEXT", 6}})},
        {"the last body cannot be copied: the earlier table stays", use_is(heap_use::body_copy, 0),
         e({{"OLD", 1}})},
        {"no body can be copied", use_is(heap_use::body_copy), std::nullopt},
        {"no memory for the last table: no table at all", use_is(heap_use::table, 0), std::nullopt},
        {"a name cannot be copied: empty name, value kept", use_is(heap_use::entry_name, 0),
         e({{"", 5}, {"NEXT", 6}})},
        {"no name can be copied", use_is(heap_use::entry_name), e({{"", 5}, {"", 6}})},
    };
    for (const auto &c : cases) {
        testing_support::scripted_heap memory(c.refuse);
        const ox_mkn::heap h = memory.get();
        ox_mkn_enum_table *table = ox_mkn::read_name_table(text, nullptr, h);
        EXPECT_EQ(as_entries(table), c.expected) << c.what;
        ox_mkn::free_name_table(table, h);
        // Every case must end with nothing outstanding, including those that return no table and
        // those whose table lacks some names.
        EXPECT_EQ(memory.outstanding(), 0) << c.what;
    }
}

TEST(ReadNameTable, ManySharedBodiesUnderRepeatedCopyFailures) {
    // One "{" and many declarations: each failed copy moves one declaration
    // back, down to the first, whose body is the shortest.
    std::string text = "typedef enum { A = 3,";
    // All 500 declarations start from the same "{". A later one takes in the text of those before
    // it, so its body is longer.
    for (int i = 0; i < 500; ++i) text += " }ox_mkn_dnid";
    // The first 499 copies fail and the 500th is allowed. That one belongs to the first
    // declaration, whose body holds only "A = 3,".
    testing_support::scripted_heap memory(
        [](heap_use use, std::size_t, int n) { return use == heap_use::body_copy && n < 499; });
    const ox_mkn::heap h = memory.get();
    ox_mkn_enum_table *table = ox_mkn::read_name_table(text.c_str(), nullptr, h);
    EXPECT_EQ(as_entries(table), maybe_table(e({{"A", 3}})));
    // Exactly one copy is tried per declaration. A higher number would mean that some were tried
    // again, which becomes costly when many declarations share a brace.
    EXPECT_EQ(memory.requests(heap_use::body_copy), 500);
    ox_mkn::free_name_table(table, h);
    EXPECT_EQ(memory.outstanding(), 0);
}

// --------------------------------------------------------------------------
// The public interface: positions, the declaration, and the dump's names
// --------------------------------------------------------------------------

// An entry as a test expects it: its name and value, and the text of its name
// token and value token as they stand in the header (white space and
// comments inside included); "" for no token, which for a value means an
// implicit one.
struct expected_entry {
    std::string name;
    std::int32_t value;
    std::string name_text;
    std::string value_text;
};

struct position_case {
    const char *what;
    std::string text;
    // Null leaves only the built-in names to be looked for.
    const char *enum_name;
    std::vector<expected_entry> entries;
};

// Checks the entries of the public table against the expectation.  Each
// expected token text is looked for in the header from the end of the one
// before, so that the offsets are pinned exactly: the token must begin where
// that text first occurs and end right after it.
void expect_entries(const position_case &c) {
    ox_mkn_enum_table *table = ox_mkn_read_name_table(c.text.c_str(), c.enum_name);
    ASSERT_NE(table, nullptr) << c.what;
    ASSERT_EQ(ox_mkn_name_table_count(table), c.entries.size()) << c.what;
    // Names and values are searched for in text order from here on. Without it, a short token such
    // as "A" or "1" could be found at an earlier place in the header, and a wrong offset could be
    // accepted.
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const expected_entry &want = c.entries[i];
        ox_mkn_enum_entry got{};
        ASSERT_EQ(ox_mkn_name_table_entry(table, i, &got), ox_mkn_ok) << c.what;
        // Even an entry without a name token has a name, the empty string, as long as memory did
        // not run out.
        ASSERT_NE(got.name, nullptr);
        EXPECT_EQ(got.name, want.name) << c.what << ", entry " << i;
        EXPECT_EQ(got.value, want.value) << c.what << ", entry " << i;
        // Without a token there is no place in the text to point to, so both offsets are 0. The
        // cursor stays where it is, and the next token is still searched for from the last one
        // found.
        if (want.name_text.empty()) {
            EXPECT_EQ(got.name_begin, 0u) << c.what << ", entry " << i;
            EXPECT_EQ(got.name_end, 0u) << c.what << ", entry " << i;
        } else {
            const std::size_t at = c.text.find(want.name_text, cursor);
            ASSERT_NE(at, std::string::npos) << c.what << ", entry " << i;
            EXPECT_EQ(got.name_begin, at) << c.what << ", entry " << i;
            EXPECT_EQ(got.name_end, at + want.name_text.size()) << c.what << ", entry " << i;
            cursor = at + want.name_text.size();
        }
        // The flag is what tells an implicit value from a written one, since the number alone
        // cannot: "B = 2" after "A = 1" gives the same value as a plain "B".
        EXPECT_EQ(got.value_in_text, want.value_text.empty() ? 0 : 1) << c.what << ", entry " << i;
        if (want.value_text.empty()) {
            EXPECT_EQ(got.value_begin, 0u) << c.what << ", entry " << i;
            EXPECT_EQ(got.value_end, 0u) << c.what << ", entry " << i;
        } else {
            const std::size_t at = c.text.find(want.value_text, cursor);
            ASSERT_NE(at, std::string::npos) << c.what << ", entry " << i;
            EXPECT_EQ(got.value_begin, at) << c.what << ", entry " << i;
            EXPECT_EQ(got.value_end, at + want.value_text.size()) << c.what << ", entry " << i;
            cursor = at + want.value_text.size();
        }
    }
    // The first index past the end is refused and the output keeps its 99, so a caller who ignores
    // the code does not get a half-filled entry.
    ox_mkn_enum_entry untouched{};
    untouched.value = 99;
    EXPECT_EQ(ox_mkn_name_table_entry(table, c.entries.size(), &untouched), ox_mkn_bad_argument)
        << c.what;
    EXPECT_EQ(untouched.value, 99) << c.what;
    EXPECT_EQ(untouched.name, nullptr) << c.what;
    EXPECT_EQ(ox_mkn_name_table_entry(table, 0, nullptr), ox_mkn_bad_argument) << c.what;
    ox_mkn_free_name_table(table);
}

// 300 commas wrap to 300 - 256 = 44 entries. The names kept are the first ones, N0 to N43, with
// values 0 to 43, not the ones left over at the end.
TEST(PublicNameTable, EntryPositions) {
    std::string many = "{";
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a
    // literal + std::string temporary.
    for (int i = 0; i < 300; ++i) many.append(" N").append(std::to_string(i)).append(",");
    many += " } ox_mkn_dnid;";
    std::vector<expected_entry> last_44;
    for (int i = 256; i < 300; ++i) {
        // 300 commas count 44: the first 44 names, numbered on from 0.
        const std::string n = std::string("N").append(std::to_string(i - 256));
        last_44.push_back({n, i - 256, n, ""});
    }
    const position_case cases[] = {
        {"comments, joined tokens, values read and not read",
         "typedef enum {\n"
         "    A = 1, // one, = two\n"
         "    B /* x, = */ C = 2 + 3,\n"
         "    D = 0x10,\n"
         "    E = (5), F = -2,\n"
         "    G\n"
         "} ox_mkn_dnid;\n",
         nullptr,
         {{"A", 1, "A", "1"},
          {"BC", 2, "B /* x, = */ C", "2 + 3"},
          {"D", 0, "D", "0x10"},
          {"E", 1, "E", ""},
          {"(5)", 2, "(5)", ""}}},
        {"a token joined across a line comment",
         "{ A // c\n B = 4 // d\n 2, } ox_mkn_dnid",
         nullptr,
         {{"AB", 42, "A // c\n B", "4 // d\n 2"}}},
        {"the last enumerator without a comma is dropped",
         "{ X, Y = 7, Z } ox_mkn_dnid",
         nullptr,
         {{"X", 0, "X", ""}, {"Y", 7, "Y", "7"}}},
        {"surplus commas give empty names without positions",
         "{ A,,B,, } ox_mkn_dnid",
         nullptr,
         {{"A", 0, "A", ""}, {"B", 1, "B", ""}, {"", 2, "", ""}, {"", 3, "", ""}}},
        {"a value token with more than digits",
         "{ A = 12abc, B = 007, } ox_mkn_dnid",
         nullptr,
         {{"A", 12, "A", "12abc"}, {"B", 7, "B", "007"}}},
        {"slash star slash and an unclosed comment",
         "{ P /*/ Q, */ R, S, /* T, } ox_mkn_dnid",
         nullptr,
         {{"PQ", 0, "P /*/ Q", ""}, {"*/R", 1, "*/ R", ""}, {"S", 2, "S", ""}}},
        {"the caller's name",
         "typedef enum { K = 3, L, } my_ids;",
         "my_ids",
         {{"K", 3, "K", "3"}, {"L", 4, "L", ""}}},
        {"bytes above 0x7F",
         "{ \xC3\xA9 = 1, } ox_mkn_dnid",
         nullptr,
         {{"\xC3\xA9", 1, "\xC3\xA9", "1"}}},
        {"300 commas keep 44 entries", many, nullptr, last_44},
    };
    for (const auto &c : cases) expect_entries(c);
}

struct declaration_case {
    const char *what;
    std::string text;
    const char *enum_name;
    // Offsets into the text.
    std::size_t type_name, open_brace, body_begin, close_brace;
    // This is the length of the name that was searched for, so a suffix in the text is left out:
    // for "T3A_MknDataName_ID_t" it is 18, not 20.
    std::size_t type_name_length;
    int kind;
    // The full number of commas outside comments, before it wraps at 256.
    std::size_t commas;
    bool replaces;
    // Both are 0 when no earlier declaration was replaced. As 0 is also a possible offset,
    // replaces has to be looked at first.
    std::size_t earlier_type_name, earlier_close_brace;
};

TEST(PublicNameTable, Declaration) {
    // The brace stands at 0 and the commas at 1 to 256, so the closing brace is at 257 and the
    // name, after one space, at 259.
    const std::string commas_256 = "{" + std::string(256, ',') + "} ox_mkn_dnid";
    // body_begin is the first character after the "{" that is not white space: in the first case
    // the brace is at 13 and two spaces follow, which gives 16. For "{}" it equals the position of
    // the closing brace. A caller's name that is also a built-in one is reported as the caller's.
    // A declaration with no "{" before it does not count as replaced.
    const declaration_case cases[] = {
        // 0         1         2         3         4         5
        // 012345678901234567890123456789012345678901234567890123
        {"typedef form", "typedef enum {  A = 1, } ox_mkn_dnid;", nullptr, 25, 13, 16, 23, 11,
         ox_mkn_type_name_dnid, 1, false, 0, 0},
        {"second built-in name with a suffix", "{A,B,}\n T3A_MknDataName_ID_t", nullptr, 8, 0, 1, 5,
         18, ox_mkn_type_name_t3a, 2, false, 0, 0},
        {"the caller's name", "{ K, } my_ids", "my_ids", 7, 0, 2, 5, 6, ox_mkn_type_name_caller, 1,
         false, 0, 0},
        {"the caller's name equal to a built-in one", "{ K, } ox_mkn_dnid", "ox_mkn_dnid", 7, 0, 2,
         5, 11, ox_mkn_type_name_caller, 1, false, 0, 0},
        {"empty body", "x {} ox_mkn_dnid", nullptr, 5, 2, 3, 3, 11, ox_mkn_type_name_dnid, 0, false,
         0, 0},
        {"commas in comments do not count", "{ A, /* ,, */ B, // ,\n} ox_mkn_dnid", nullptr, 24, 0,
         2, 22, 11, ox_mkn_type_name_dnid, 2, false, 0, 0},
        {"256 commas: none kept, none lost in the count", commas_256, nullptr, 259, 0, 1, 257, 11,
         ox_mkn_type_name_dnid, 256, false, 0, 0},
        {"an earlier declaration replaced",
         "{ OLD, } ox_mkn_dnid;\n{ NEW = 2, } T3A_MknDataName_ID;", nullptr, 35, 22, 24, 33, 18,
         ox_mkn_type_name_t3a, 1, true, 9, 7},
        {"a data-format declaration is not an earlier one",
         "{ F, } ox_mkn_dfid; { N, } ox_mkn_dnid", nullptr, 27, 20, 22, 25, 11,
         ox_mkn_type_name_dnid, 1, false, 0, 0},
        {"declarations sharing one brace", "{ A = 1, }ox_mkn_dnid, }ox_mkn_dnid", nullptr, 24, 0, 2,
         23, 11, ox_mkn_type_name_dnid, 2, true, 10, 9},
        {"of two declarations without a brace before the first, none was replaced",
         "} ox_mkn_dnid { A, } ox_mkn_dnid", nullptr, 21, 14, 16, 19, 11, ox_mkn_type_name_dnid, 1,
         false, 0, 0},
    };
    for (const auto &c : cases) {
        ox_mkn_enum_table *table = ox_mkn_read_name_table(c.text.c_str(), c.enum_name);
        ASSERT_NE(table, nullptr) << c.what;
        ox_mkn_enum_declaration d{};
        ASSERT_EQ(ox_mkn_name_table_declaration(table, &d), ox_mkn_ok) << c.what;
        EXPECT_EQ(d.type_name, c.type_name) << c.what;
        EXPECT_EQ(d.type_name_length, c.type_name_length) << c.what;
        EXPECT_EQ(d.type_name_kind, c.kind) << c.what;
        EXPECT_EQ(d.open_brace, c.open_brace) << c.what;
        EXPECT_EQ(d.body_begin, c.body_begin) << c.what;
        EXPECT_EQ(d.close_brace, c.close_brace) << c.what;
        EXPECT_EQ(d.comma_count, c.commas) << c.what;
        // The table's count and the declaration's comma count part ways from 256 on, and the
        // difference is how a caller can tell that entries were dropped.
        EXPECT_EQ(ox_mkn_name_table_count(table), c.commas % 256) << c.what;
        EXPECT_EQ(d.replaces_earlier, c.replaces ? 1 : 0) << c.what;
        EXPECT_EQ(d.earlier_type_name, c.earlier_type_name) << c.what;
        EXPECT_EQ(d.earlier_close_brace, c.earlier_close_brace) << c.what;
        // The positions name what they say.
        EXPECT_EQ(c.text[d.open_brace], '{') << c.what;
        EXPECT_EQ(c.text[d.close_brace], '}') << c.what;
        if (d.replaces_earlier) {
            EXPECT_EQ(c.text[d.earlier_close_brace], '}') << c.what;
        }
        EXPECT_EQ(ox_mkn_name_table_declaration(table, nullptr), ox_mkn_bad_argument) << c.what;
        ox_mkn_free_name_table(table);
    }
}

TEST(PublicNameTable, NoTable) {
    EXPECT_EQ(ox_mkn_read_name_table(nullptr, nullptr), nullptr);
    EXPECT_EQ(ox_mkn_read_name_table("", "my_ids"), nullptr);
    EXPECT_EQ(ox_mkn_read_name_table("enum ox_mkn_dnid { A, };", nullptr), nullptr);
    EXPECT_EQ(ox_mkn_read_name_table("{ A, } ox_mkn_dfid", nullptr), nullptr);
    EXPECT_EQ(ox_mkn_read_name_table("{ A, } my_ids", ""), nullptr);

    ox_mkn_enum_entry entry{};
    ox_mkn_enum_declaration declaration{};
    // Set to a value that no refused call would produce, so the check below shows that the
    // structure was left alone.
    declaration.comma_count = 5;
    EXPECT_EQ(ox_mkn_name_table_count(nullptr), 0u);
    EXPECT_EQ(ox_mkn_name_table_entry(nullptr, 0, &entry), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_name_table_declaration(nullptr, &declaration), ox_mkn_bad_argument);
    EXPECT_EQ(declaration.comma_count, 5u);
    EXPECT_EQ(ox_mkn_find_record_name(nullptr, 0), nullptr);
    ox_mkn_free_name_table(nullptr);

    // An empty table is a table.
    ox_mkn_enum_table *table = ox_mkn_read_name_table("{ /* none */ } ox_mkn_dnid", nullptr);
    // A body holding only a comment counts as empty, yet the result is not null. The functions
    // below must cope with a count of 0 as well as with a null table.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ox_mkn_name_table_count(table), 0u);
    EXPECT_EQ(ox_mkn_name_table_entry(table, 0, &entry), ox_mkn_bad_argument);
    EXPECT_EQ(ox_mkn_find_record_name(table, 0), nullptr);
    ox_mkn_free_name_table(table);
}

// The public reading and the dump's: the same entries and declaration, on
// the same random texts as the comparison with the plain description above;
// only the public one looks for the earlier declaration.
TEST(PublicNameTable, SameReadingAsTheDump) {
    static const char *const pieces[] = {"{",
                                         "}",
                                         " ",
                                         "\n",
                                         "A",
                                         "B",
                                         "=",
                                         "7",
                                         ",",
                                         ",,",
                                         "//",
                                         "/*",
                                         "*/",
                                         "0x1",
                                         "my_ids",
                                         "ox_mkn_dnid",
                                         "T3A_MknDataName_ID",
                                         "ox_mkn_dfid"};
    std::mt19937 rng(7);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::string text;
        // Zero pieces are possible too, which gives an empty text.
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        const char *enum_name = rng() % 2 ? "my_ids" : nullptr;
        ox_mkn_enum_table *dump = ox_mkn::read_name_table(text.c_str(), enum_name);
        ox_mkn_enum_table *pub = ox_mkn_read_name_table(text.c_str(), enum_name);
        // Both must agree on whether there is a table at all before the entries can be compared.
        ASSERT_EQ(dump == nullptr, pub == nullptr) << text;
        if (pub != nullptr) {
            ASSERT_EQ(as_entries(dump), as_entries(pub)) << text;
            for (std::uint32_t i = 0; i < pub->count; ++i) {
                const ox_mkn::name_entry &a = dump->entries[i];
                const ox_mkn::name_entry &b = pub->entries[i];
                // as_entries covers only names and values, so the four offsets are compared on
                // their own.
                ASSERT_TRUE(a.name_begin == b.name_begin && a.name_end == b.name_end &&
                            a.value_begin == b.value_begin && a.value_end == b.value_end)
                    << text;
            }
            ox_mkn_enum_declaration d = dump->declaration;
            ox_mkn_enum_declaration p{};
            ASSERT_EQ(ox_mkn_name_table_declaration(pub, &p), ox_mkn_ok);
            // The dump's reader does not look for an earlier declaration, so its flag stays 0 even
            // where the public one is set.
            EXPECT_EQ(d.replaces_earlier, 0) << text;
            // The fields about the earlier declaration may rightly differ, so they are cleared
            // here. What memcmp then compares is everything the two readings must share.
            p.replaces_earlier = 0;
            p.earlier_type_name = p.earlier_close_brace = 0;
            ASSERT_EQ(std::memcmp(&d, &p, sizeof d), 0) << text;
            // The pieces give mostly small values, such as 7 and its successors or numbers counted
            // from 0, so ids below 12 meet both present and missing names.
            for (std::uint16_t id = 0; id < 12; ++id) {
                const char *x = ox_mkn::find_record_name(dump, id);
                const char *y = ox_mkn_find_record_name(pub, id);
                ASSERT_EQ(x == nullptr, y == nullptr) << text;
                if (x != nullptr) {
                    ASSERT_STREQ(x, y) << text;
                }
            }
        }
        // Both tables are null for many of these texts, which the release functions accept.
        ox_mkn::free_name_table(dump);
        ox_mkn_free_name_table(pub);
    }
}

TEST(PublicNameTable, TheDumpPrintsTheNamesTheTableGives) {
    const char *text =
        "typedef enum { OLD = 1, } ox_mkn_dnid;\n"
        "typedef enum {\n"
        "    GAIN = 3, LEVEL, // 4\n"
        "    HEX = 0x5, SIX = 6,\n"
        "    NEG = -1, A B = 9, /* , */ ,\n"
        "    LAST\n"
        "} my_ids;\n";
    ox_mkn_context *store = ox_mkn_init(0, 512, 0);
    ASSERT_NE(store, nullptr);
    // The records are empty because only their ids matter here: the dump has to print one line for
    // each, named or not.
    for (std::uint32_t id = 1; id <= 12; ++id)
        ASSERT_EQ(ox_mkn_add_record(store, ox_mkn_dfid_char, id, "", 0, nullptr), ox_mkn_ok);
    const ox_mkn_buffer blob = ox_mkn_prepare(store, ox_mkn_section_1);
    // With null the built-in name selects the first declaration, so id 1 is OLD and the rest are
    // unknown. With "my_ids" the second declaration is the later match and is read instead. The
    // cast gives both elements of the list the same type.
    for (const char *enum_name : {static_cast<const char *>(nullptr), "my_ids"}) {
        ox_mkn_enum_table *table = ox_mkn_read_name_table(text, enum_name);
        ASSERT_NE(table, nullptr);
        std::string expected;
        for (std::uint16_t id = 1; id <= 12; ++id) {
            const char *name = ox_mkn_find_record_name(table, id);
            // A known name is printed as it is, while an unknown one becomes its number with a
            // colon and a space, for example "Unknown_2: ".
            expected += name != nullptr ? name : "Unknown_" + std::to_string(id) + ": ";
            expected += "\n";
        }
        // The table can go before the dump runs, since the names were copied into expected and the
        // dump is given the header text, not this table.
        ox_mkn_free_name_table(table);
        const std::string printed = testing_support::captured_stdout(
            [&] { ox_mkn_print_record(&blob, text, enum_name, 0, 0, nullptr); });
        EXPECT_EQ(printed, expected) << (enum_name ? enum_name : "(no name)");
    }
    // With the caller's name: GAIN 3, LEVEL 4, HEX 0, SIX 6, NEG 7, "-1" 8 and
    // AB 9; LAST has no comma after it.
    ox_mkn_enum_table *table = ox_mkn_read_name_table(text, "my_ids");
    EXPECT_STREQ(ox_mkn_find_record_name(table, 0), "HEX");
    EXPECT_STREQ(ox_mkn_find_record_name(table, 8), "-1");
    EXPECT_STREQ(ox_mkn_find_record_name(table, 9), "AB");
    // 10 would be the number of LAST, one after AB, if it had an entry.
    EXPECT_EQ(ox_mkn_find_record_name(table, 10), nullptr);
    // HEX is written as 0x5 but read as 0, so nothing has the id 5.
    EXPECT_EQ(ox_mkn_find_record_name(table, 5), nullptr);
    ox_mkn_free_name_table(table);
    ox_mkn_uninit(store);
}

}  // namespace
