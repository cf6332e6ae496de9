// The names header as a C compiler reads it: ox_mkn_read_names (the choice
// of declaration, its table, the prefix that makes the other readers read the
// same one, and each warning with its kind and lines), the constant reader it
// evaluates initializers with, and a check on generated headers that a header
// without warnings always gives the table C would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "names/c_constant.hpp"
#include "names/name_check.hpp"
#include "names/name_table.hpp"
#include "ox_mkn.h"
#include "support/scripted_heap.hpp"

namespace {

// Lets a std::unique_ptr own a table from the library, so that a test that stops early at an
// ASSERT still gives it back through ox_mkn_free_name_table. unique_ptr doesn't call its deleter
// for a null pointer, so a reading that found no declaration needs no special handling. A table
// made on another heap must not go in here: RunningOutOfMemory frees its table with the heap it
// came from.
struct names_table_deleter {
    void operator()(ox_mkn_enum_table *t) const { ox_mkn_free_name_table(t); }
};
using names_table_ptr = std::unique_ptr<ox_mkn_enum_table, names_table_deleter>;

// An owning copy of one ox_mkn_name_warning. The message is copied into a std::string, so the
// tests can compare it after the read has returned without relying on how long the library keeps
// its text.
struct seen_warning {
    int kind;
    std::size_t line;
    std::string message;
    std::size_t related;
};

// All that one call of ox_mkn_read_names gives back. The defaults are what a test sees for an
// output that the call didn't write: no table, a prefix of 0 bytes and an empty warning list.
struct header_reading {
    ox_mkn_result result = ox_mkn_ok;
    names_table_ptr table;
    std::size_t prefix_end = 0;
    std::vector<seen_warning> warnings;
};

// The warning function passed to the library. The context must point to a
// std::vector<seen_warning>, as the cast in it is unchecked. Returning 0 lets the read go on;
// StoppingAtEachWarning shows what another value does.
int keep_warning(void *context, const ox_mkn_name_warning *w) {
    // Equality means that the message ends in a NUL exactly at message_length, with no NUL inside
    // it, so callers may use it either as a C string or by its length.
    EXPECT_EQ(std::strlen(w->message), w->message_length);
    static_cast<std::vector<seen_warning> *>(context)->push_back(
        {w->kind, w->line, std::string(w->message, w->message_length), w->related_line});
    return 0;
}

header_reading read_header(const std::string &text, const char *type_name = nullptr) {
    // The reading is filled in place: its warnings member is the context that keep_warning appends
    // to, while the table goes through a raw pointer first, since the library writes to a plain
    // ox_mkn_enum_table pointer. That pointer starts null, so a call that writes no table leaves
    // the reading without one.
    header_reading r;
    ox_mkn_enum_table *table = nullptr;
    // The length comes from size(), not from strlen, so a text with a NUL inside reaches the
    // library whole. TextBoundsAndOptionalOutputs relies on this.
    r.result = ox_mkn_read_names(text.data(), text.size(), type_name, &table, &r.prefix_end,
                                 keep_warning, &r.warnings);
    // From here on the reading owns the table and frees it when it goes out of scope.
    r.table.reset(table);
    return r;
}

// "line: message" lines.
std::string shown_warnings(const std::vector<seen_warning> &warnings) {
    // Each warning ends in a newline, so a list without warnings gives the empty string, which is
    // how the expected texts write a silent header. The kind and the related line aren't shown
    // here; ChoiceOfDeclarationAndPrefix compares those.
    std::string out;
    for (const seen_warning &w : warnings) out += std::to_string(w.line) + ": " + w.message + "\n";
    return out;
}

std::string warnings_read(const std::string &text, const char *type_name = nullptr) {
    return shown_warnings(read_header(text, type_name).warnings);
}

// The names a table gives, as "NAME=value" in entry order.
std::string table_names(const ox_mkn_enum_table *table) {
    // Keeps a missing table apart from an empty one: without a declaration the result is "(none)",
    // while a table with no entries gives "".
    if (table == nullptr) return "(none)";
    std::string out;
    for (std::size_t i = 0; i < ox_mkn_name_table_count(table); ++i) {
        // The entry is zeroed first and read by an index below the count. For a table of A = 1 and
        // B = 2 the loop gives "A=1 B=2", the space going before each entry but the first.
        ox_mkn_enum_entry e{};
        ox_mkn_name_table_entry(table, i, &e);
        out += (i == 0 ? "" : " ") + std::string(e.name) + "=" + std::to_string(e.value);
    }
    return out;
}

// One text for the constant reader. With a value, the text must be read as that value and why_not
// is not looked at; with std::nullopt, the reader must refuse the text and give exactly the reason
// in why_not.
struct c_constant_case {
    const char *text;
    // 64 bits wide, as the reader goes beyond int: 0XFFFFFFFF must come out as 4294967295 and not
    // as -1.
    std::optional<std::int64_t> value;
    const char *why_not;
};

TEST(ReadCConstant, LiteralsAndWhatIsNoLiteral) {
    // The pairs near a limit matter most. A sign belongs to the constant, so -9223372036854775808
    // is read although 9223372036854775808 alone is too large. A leading 0 means octal, so 010 is
    // 8 and 08 is no constant. The suffix llu is taken, but lL is not, as C wants both letters in
    // one case. '\xff' is refused because plain char is signed on some platforms and unsigned on
    // others.
    const c_constant_case cases[] = {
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
    for (const c_constant_case &c : cases) {
        // The reader takes a pointer and a length, so the empty case is a valid pointer with
        // length 0 and must give "nothing at all".
        const ox_mkn::c_constant got = ox_mkn::read_c_constant(c.text, std::strlen(c.text));
        EXPECT_EQ(got.has_value, c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(got.value, *c.value) << c.text;
        } else {
            // The reason is compared word for word because it ends up inside the warnings: "an
            // expression mknt does not evaluate" stands in brackets in the text expected for A =
            // (1). Rewording it changes both tables of cases.
            EXPECT_STREQ(got.why_not, c.why_not) << c.text;
        }
    }
    // Only the length given is read: what follows is no part of the constant.
    const ox_mkn::c_constant cut = ox_mkn::read_c_constant("12 + 3", 2);
    // The whole text would be refused as an expression, so a reader that looked past the two bytes
    // would give no value here.
    EXPECT_TRUE(cut.has_value && cut.value == 12);
}

// One header and the complete text of its warnings. An empty warnings string demands silence, so
// an extra warning fails the case just as a missing one does.
struct names_header_case {
    const char *what;
    const char *text;
    // Null when the caller names no type, in which case the warnings speak of ox_mkn_dnid and
    // T3A_MknDataName_ID alone.
    const char *type_name;
    const char *warnings;  // "line: message" lines
};

// Each header and exactly the warnings it gives, in order.
const names_header_case names_header_cases[] = {
    {"a header C and the library read alike", R"(/* names */
typedef enum {
    GAIN = 1,      // s16
    OFFSET = 2,
    LABEL,
    SERIAL = 11, /* , = */
} ox_mkn_dnid;
)",
     nullptr, ""},
    {"C reads an enumerator without a comma after it",
     "typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;", nullptr,
     "1: C is dropped: no comma follows it, so the table has no entry for it (C gives it 3)\n"},
    {"the table reads only decimal digits", R"(typedef enum {
    A = 0x1,
    B = 0x2,
    C,
    D = 010,
    E = 12,
} ox_mkn_dnid;
)",
     nullptr,
     "2: A = 0x1 is read as 0; C gives it 1\n"
     "3: B = 0x2 is read as 0; C gives it 2 (the enumerator after it, without a value of its own, "
     "is off too); the table names record 0 \"A\"\n"
     "5: D = 010 is read as 10; C gives it 8\n"},
    {"an octal value takes the record of a later name",
     "typedef enum {\n DEMO_X = 010,\n DEMO_TEMPERATURES = 10,\n} ox_mkn_dnid;", nullptr,
     "2: DEMO_X = 010 is read as 10; C gives it 8; so the table names record 10 \"DEMO_X\", and "
     "\"DEMO_TEMPERATURES\" (line 3) names no record\n"},
    {"a value in parentheses names an entry and pushes the last one out",
     "typedef enum {\n A = (1),\n B = 2,\n C = 3,\n} ox_mkn_dnid;", nullptr,
     "2: A = (1): the value is not read (an expression mknt does not evaluate), so the table "
     "gives it 0 and has an entry \"(1)\" with 1\n"
     "4: C has no entry: the table's entries run out before it, used up by text that is no "
     "enumerator (line 2)\n"},
    {"an expression starting with a digit is read as its leading digits",
     "typedef enum {\n A = 1,\n B = 1 << 1,\n C = 3,\n} ox_mkn_dnid;", nullptr,
     "3: B = 1 << 1 is read as 1, its leading digits (an expression mknt does not evaluate); "
     "the table names record 1 \"A\"\n"},
    {"a comma inside parentheses does not split an enumerator",
     "typedef enum {\n    OTHER = 0,\n    GAIN = F(1, 2),\n    LEVEL,\n} ox_mkn_dnid;\n", nullptr,
     "3: GAIN = F(1, 2): the value is not read (an expression mknt does not evaluate), so the "
     "table gives it 1 and has an entry \"F(1\" with 2\n"},
    {"negative values and character constants are no values to the table",
     "typedef enum {\n A = -1,\n B,\n C = 'a',\n D = 5,\n} ox_mkn_dnid;", nullptr,
     "2: A = -1: the value is not read, so the table gives it 0 and has an entry \"-1\" with 1; "
     "C gives it -1 (the enumerator after it, without a value of its own, is off too)\n"
     "4: C = 'a': the value is not read, so the table gives it 3; C gives it 97\n"
     "5: D has no entry: the table's entries run out before it, used up by text that is no "
     "enumerator (line 2)\n"},
    {"preprocessor lines become part of names",
     "typedef enum {\n A = 1,\n#ifdef X\n B = 2,\n#endif\n} ox_mkn_dnid;", nullptr,
     "3: #ifdef X is not preprocessed: the table reads it as part of the name \"#ifdefXB\", the "
     "name of B\n"
     "5: #endif is not preprocessed: the table reads it as text that names no entry\n"},
    {"a directive in the body does not hide the warnings of other enumerators",
     "typedef enum {\n#ifdef X\n    DEMO_GAIN = 1,\n#endif\n    DEMO_LABEL = 3,\n"
     "    DEMO OFFSET = 2,\n} ox_mkn_dnid;\n",
     nullptr,
     "2: #ifdef X is not preprocessed: the table reads it as part of the name "
     "\"#ifdefXDEMO_GAIN\", the name of DEMO_GAIN\n"
     "4: #endif is not preprocessed: the table reads it as part of the name \"#endifDEMO_LABEL\", "
     "the name of DEMO_LABEL\n"
     "6: DEMO OFFSET is no C identifier (C refuses it); the table names it \"DEMOOFFSET\"\n"},
    {"a # that is not first on its line is no directive",
     "typedef enum { #define X 1\n DEMO_GAIN = 1, } ox_mkn_dnid;\n", nullptr,
     "1: #define X 1 DEMO_GAIN is no C identifier (C refuses it); the table names it "
     "\"#defineX1DEMO_GAIN\"\n"},
    {"a value too large for the table saturates", "typedef enum { A = 3000000000, } ox_mkn_dnid;",
     nullptr, "1: A = 3000000000 is read as 2147483647; C gives it 3000000000\n"},
    {"a value too large for C as well",
     "typedef enum {\n DEMO_LABEL = 18446744073709551619,\n} ox_mkn_dnid;", nullptr,
     "2: DEMO_LABEL = 18446744073709551619 is read as 2147483647, the largest value the table "
     "holds: its leading digits are more (a constant too large for mknt)\n"},
    {"surplus commas, which C refuses", "typedef enum { A,, B, } ox_mkn_dnid;", nullptr,
     "1: a comma with no enumerator before it (C refuses this), so the table has an entry with "
     "an empty name and 2\n"},
    {"names split by white space run together", "typedef enum { A B, C, } ox_mkn_dnid;", nullptr,
     "1: A B is no C identifier (C refuses it); the table names it \"AB\"\n"},
    {"a comma in a character constant counts for the table",
     "typedef enum { A = ',', B, } ox_mkn_dnid;", nullptr,
     "1: A = ',': the value is not read, so the table gives it 0 and has an entry \"'\" with 1, "
     "an entry \"'\" with 2; C gives it 44\n"
     "1: B has no entry: the table's entries run out before it, used up by text that is no "
     "enumerator (line 1)\n"},
    {"a slash, star, slash is a whole comment to the table only",
     "typedef enum { /*/ A = 1, */ B = 2, } ox_mkn_dnid;", nullptr,
     "1: B is named \"A\" in the table\n"
     "1: the table has an entry \"*/B\" with 2, which C does not have\n"
     "1: B = 2: the value is not read, so the table gives it 1; C gives it 2\n"},
    {"a name token read as a value", "typedef enum { A, 5, } ox_mkn_dnid;", nullptr,
     "1: A is 5 in the table; C gives it 0\n"
     "1: 5 has no entry: the table reads it as the value of \"A\"\n"
     "1: the table has an entry with an empty name and 6, which C does not have\n"},
    {"implicit values after an unevaluated one are not compared",
     "typedef enum { A = FIRST, B, C = 2 + 3, D, } ox_mkn_dnid;", nullptr,
     "1: A = FIRST: the value is not read (an expression mknt does not evaluate), so the table "
     "gives it 0 and has an entry \"FIRST\" with 1\n"
     "1: C = 2 + 3 is read as 2, its leading digits (an expression mknt does not evaluate); the "
     "table names record 2 \"B\"\n"
     "1: D has no entry: the table's entries run out before it, used up by text that is no "
     "enumerator (line 1)\n"},
    {"values no name id holds, and a name declared twice",
     "typedef enum {\n A = 65536,\n B = 2,\n B = 3,\n} ox_mkn_dnid;", nullptr,
     "2: \"A\" is 65536, which is no name id (0 to 65535): the library names no record by it\n"
     "4: \"B\" is declared again (C refuses this; line 3 has the first): --name B takes the "
     "first, 2\n"},
    {"no declaration at all", "enum ox_mkn_dnid { A = 1, };", nullptr,
     "0: no declaration of the record names (an enumeration body in braces followed by "
     "ox_mkn_dnid or T3A_MknDataName_ID), so no record is named\n"},
    {"no declaration of the caller's type name", "typedef enum { A = 1, } sensor_t;", "sensor_id",
     "0: no declaration of the record names (an enumeration body in braces followed by "
     "sensor_id, ox_mkn_dnid or T3A_MknDataName_ID), so no record is named\n"},
    {"the caller's type name", "typedef enum { A = 0x1, } sensor_t;", "sensor_t",
     "1: A = 0x1 is read as 0; C gives it 1\n"},
    {"a type name that chooses no declaration", "typedef enum {\n A = 1,\n} ox_mkn_dnid;\n",
     "nosuch",
     "3: --enum nosuch: the header has no declaration of nosuch, so the names come from this "
     "declaration of ox_mkn_dnid\n"},
    {"an empty text", "", nullptr,
     "0: no declaration of the record names (an enumeration body in braces followed by "
     "ox_mkn_dnid or T3A_MknDataName_ID), so no record is named\n"},
    {"later declarations replace earlier ones", R"(typedef enum { A = 1, } ox_mkn_dnid;
typedef enum { X = 1, } ox_mkn_dfid;
typedef enum { B = 2, } T3A_MknDataName_ID;
typedef enum { C = 3, } ox_mkn_dnid;
)",
     nullptr,
     "1: this declaration of ox_mkn_dnid is replaced by the one at line 4, which gives the table\n"
     "3: this declaration of T3A_MknDataName_ID is replaced by the one at line 4, which gives "
     "the table\n"},
    {"the body of a replaced declaration is not looked at",
     "typedef enum { A = 0x1 } ox_mkn_dnid;\ntypedef enum { B = 2, } ox_mkn_dnid;", nullptr,
     "1: this declaration of ox_mkn_dnid is replaced by the one at line 2, which gives the "
     "table\n"},
    {"an empty body", "typedef enum { } ox_mkn_dnid;", nullptr, ""},
    {"a trailing comment and a comment between the braces",
     "typedef enum { // ids\n A = 1, /* x */\n B = 2, // last\n} ox_mkn_dnid;", nullptr, ""},
    {"a declaration in a preprocessor branch after a line comment",
     "// names\n#if 0\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n", nullptr,
     "2: the names come from a declaration in this preprocessor branch (#if 0), which mknt does "
     "not evaluate: a compiler never takes it (declaration at line 3)\n"},
    {"a declaration in a preprocessor branch after a string literal",
     "static const char empty[] = \"\";\n#if 0\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n",
     nullptr,
     "2: the names come from a declaration in this preprocessor branch (#if 0), which mknt does "
     "not evaluate: a compiler never takes it (declaration at line 3)\n"},
    {"a block comment before the # leaves it first on its line",
     "/* names */ #if 0\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n", nullptr,
     "1: the names come from a declaration in this preprocessor branch (#if 0), which mknt does "
     "not evaluate: a compiler never takes it (declaration at line 2)\n"},
    {"a string literal before the # makes it no directive",
     "\"\" #if 0\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n", nullptr, ""},
    {"an #elif branch is named with its group",
     "#if defined(A)\ntypedef enum { A = 1, } ox_mkn_dnid;\n#elif defined(B)\n"
     "typedef enum { B = 1, } ox_mkn_dnid;\n#endif\n",
     nullptr,
     "2: this declaration of ox_mkn_dnid is replaced by the one at line 4, which gives the "
     "table\n"
     "3: the names come from a declaration in this preprocessor branch (#elif defined(B) of #if "
     "defined(A) at line 1), which mknt does not evaluate: a compiler may not take it "
     "(declaration at line 4)\n"},
    {"#ifdef then #define is no include guard",
     "#ifdef USE_NAMES\n#define USE_NAMES 1\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n",
     nullptr,
     "1: the names come from a declaration in this preprocessor branch (#ifdef USE_NAMES), which "
     "mknt does not evaluate: a compiler may not take it (declaration at line 3)\n"},
    {"an include guard is no branch",
     "#ifndef NAMES_H\n#define NAMES_H\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n", nullptr,
     ""},
    {"a commented-out copy after the real declaration",
     "typedef enum { GAIN = 1, } ox_mkn_dnid;\n"
     "/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n",
     nullptr,
     "2: this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names "
     "no record; the names come from the one at line 1\n"},
    {"a declaration in a line comment before the real one",
     "// typedef enum { OLD = 1, } ox_mkn_dnid;\ntypedef enum { NEW = 1, } ox_mkn_dnid;\n", nullptr,
     "1: this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names "
     "no record; the names come from the one at line 2\n"},
    {"a declaration in a string literal",
     "typedef enum { GAIN = 1, } ox_mkn_dnid;\n"
     "static const char *help = \"typedef enum { X = 1, } ox_mkn_dnid;\";\n",
     nullptr,
     "2: this declaration of ox_mkn_dnid is inside a string literal, which C does not see, so it "
     "names no record; the names come from the one at line 1\n"},
    {"a closing brace in a comment before a type name",
     "typedef enum { GAIN = 1, } ox_mkn_dnid;\n// }\nox_mkn_dnid current;\n", nullptr,
     "3: this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names "
     "no record; the names come from the one at line 1\n"},
    {"every declaration in a comment", "/*\ntypedef enum { GAIN = 1, } ox_mkn_dnid;\n*/\n", nullptr,
     "0: no declaration of the record names (an enumeration body in braces followed by "
     "ox_mkn_dnid or T3A_MknDataName_ID), so no record is named\n"
     "2: this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names "
     "no record\n"},
    {"the caller's declaration in a comment",
     "typedef enum { A = 1, } ox_mkn_dnid;\n/* typedef enum { B = 1, } mine; */\n", "mine",
     "1: --enum mine: the header has no declaration of mine, so the names come from this "
     "declaration of ox_mkn_dnid\n"
     "2: this declaration of mine is inside a comment, which C does not see, so it names no "
     "record; the names come from the one at line 1\n"},
};

TEST(ReadNames, TableOfHeaders) {
    for (const names_header_case &c : names_header_cases) {
        const header_reading r = read_header(c.text, c.type_name);
        // A warning is no failure: even a header with no declaration at all gives ox_mkn_ok.
        // EXPECT rather than ASSERT lets the remaining headers run after a mismatch.
        EXPECT_EQ(r.result, ox_mkn_ok) << c.what;
        // Compares number, order, lines and wording in one string, so changing a message in the
        // library means changing it in the table above too.
        EXPECT_EQ(shown_warnings(r.warnings), c.warnings) << c.what;
    }
}

// Which declaration is chosen, its table, and the prefix: the plain reader
// and the dump, handed that prefix and the type name, read the same
// declaration; the kind and the related line of each warning.
struct names_choice_case {
    const char *what;
    // Null stands for the generated header of 301 names, which the test builds before its loop.
    const char *text;
    const char *type_name;
    // Null skips the comparison with a written-out table; the test then checks the count of
    // entries instead.
    const char *names;        // the table, "NAME=value ..."; "(none)" for none
    // Null means that no declaration was chosen, so the prefix must be empty. Otherwise the string
    // has to be one whose first occurrence ends where the prefix does, which is why some cases
    // give "C=1,} t" and not just "t".
    const char *prefix_ends;  // the prefix ends after the first occurrence of this; "" whole text
    std::vector<std::vector<std::size_t>> warnings;  // {kind, line, related}
};

TEST(ReadNames, ChoiceOfDeclarationAndPrefix) {
    // Where another declaration follows the chosen one, be it real, commented out or in a string
    // literal, the prefix must stop right after the chosen type name. Otherwise a reader that
    // takes the last match would pick the later one. Where nothing follows the chosen one, the
    // prefix is the whole text.
    const names_choice_case cases[] = {
        {"the caller's type name chooses its declaration, not the last",
         "typedef enum {A=1,} my_names; typedef enum {B=1,} ox_mkn_dnid;",
         "my_names",
         "A=1",
         "my_names",
         {}},
        {"without a type name, the last",
         "typedef enum {A=1,} my_names; typedef enum {B=1,} "
         "ox_mkn_dnid;",
         nullptr,
         "B=1",
         "",
         {}},
        {"the last of the caller's declarations",
         "typedef enum {A=1,} t;\ntypedef enum {B=1,} ox_mkn_dnid;\ntypedef enum {C=1,} t;\n"
         "typedef enum {D=1,} ox_mkn_dnid;\n",
         "t",
         "C=1",
         "C=1,} t",
         {{ox_mkn_name_warning_replaced, 1, 3}, {ox_mkn_name_warning_replaced, 2, 3}}},
        {"a commented-out copy after the real one",
         "typedef enum { GAIN = 1, } ox_mkn_dnid;\n"
         "/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n",
         nullptr,
         "GAIN=1",
         "GAIN = 1, } ox_mkn_dnid",
         {{ox_mkn_name_warning_hidden, 2, 1}}},
        {"a copy in a string literal after the caller's declaration",
         "typedef enum { GAIN = 1, } t;\nconst char *s = \"typedef enum { X = 1, } t;\";\n",
         "t",
         "GAIN=1",
         "GAIN = 1, } t",
         {{ox_mkn_name_warning_hidden, 2, 1}}},
        {"every declaration in a comment",
         "/* typedef enum { GAIN = 1, } ox_mkn_dnid; */",
         nullptr,
         "(none)",
         nullptr,
         {{ox_mkn_name_warning_no_declaration, 0, 0}, {ox_mkn_name_warning_hidden, 1, 0}}},
        {"301 names: the count wraps",
         nullptr,
         nullptr,
         nullptr,
         "",
         {{ox_mkn_name_warning_wrapped, 47, 302}}},
        {"a name declared twice names its first line",
         "typedef enum {\n A = 1,\n A = 2,\n} ox_mkn_dnid;",
         nullptr,
         "A=1 A=2",
         "",
         {{ox_mkn_name_warning_declared_twice, 3, 2}}},
        {"the chosen declaration in a branch names its line",
         "#ifdef X\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n",
         nullptr,
         "A=1",
         "",
         {{ox_mkn_name_warning_branch, 1, 2}}},
        {"the last enumerator without a comma",
         "typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;",
         nullptr,
         "A=1 B=2",
         "",
         {{ox_mkn_name_warning_dropped, 1, 0}}},
    };
    std::string wide = "typedef enum {\n";
    for (int i = 0; i < 301; ++i)
        wide += " E" + std::to_string(i) + " = " + std::to_string(i) + ",\n";
    wide += "} ox_mkn_dnid;\n";
    for (const names_choice_case &c : cases) {
        const std::string text = c.text != nullptr ? c.text : wide;
        const header_reading r = read_header(text, c.type_name);
        // ASSERT, since the table and the prefix looked at below mean nothing after a failed read.
        ASSERT_EQ(r.result, ox_mkn_ok) << c.what;
        if (c.names != nullptr) {
            EXPECT_EQ(table_names(r.table.get()), c.names) << c.what;
        } else {
            // 301 - 256 = 45. The entries themselves are still checked further down, where the
            // plain reader's table is compared with this one.
            EXPECT_EQ(ox_mkn_name_table_count(r.table.get()), 45u) << c.what;
        }
        // Starts as the whole text, the meaning of an empty prefix_ends. A null one turns it into
        // 0, and any other string into the position just past its first occurrence: "my_names" in
        // the first case ends the prefix before the semicolon.
        std::size_t want_end = text.size();
        if (c.prefix_ends == nullptr)
            want_end = 0;
        else if (c.prefix_ends[0] != '\0')
            want_end = text.find(c.prefix_ends) + std::strlen(c.prefix_ends);
        EXPECT_EQ(r.prefix_end, want_end) << c.what;
        // The prefix makes the plain reader read the same table.
        const std::string prefix = text.substr(0, r.prefix_end);
        // The plain reader is given a C string, hence the copy of the prefix, which c_str() ends
        // with a NUL. An empty prefix must give a null table, so that both sides read "(none)".
        const names_table_ptr plain(ox_mkn_read_name_table(prefix.c_str(), c.type_name));
        EXPECT_EQ(table_names(plain.get()), table_names(r.table.get())) << c.what;
        // Each warning becomes a triple of kind, line and related line, in the order received. The
        // wording is left out of the comparison and only printed when a case fails.
        std::vector<std::vector<std::size_t>> got;
        for (const seen_warning &w : r.warnings)
            got.push_back({static_cast<std::size_t>(w.kind), w.line, w.related});
        EXPECT_EQ(got, c.warnings) << c.what << "\n" << shown_warnings(r.warnings);
    }
}

// The text ends at its first NUL, as it does for the other readers; a null
// text is an empty one; the outputs are optional.
TEST(ReadNames, TextBoundsAndOptionalOutputs) {
    // Two declarations of 36 characters each, a NUL between them and the literal's own NUL at the
    // end make 74 bytes. The length has to be given, as the constructor that takes just a pointer
    // would stop at the first NUL and leave nothing after it to test.
    const std::string text(
        "typedef enum { A = 1, } ox_mkn_dnid;\0typedef enum { B = 1, } ox_mkn_dnid;", 74);
    header_reading r = read_header(text);
    // Reading past the NUL would find the second declaration, which comes last, and give B=1.
    EXPECT_EQ(table_names(r.table.get()), "A=1");
    // The prefix ends at byte 36, where the NUL is, and not at the 74 bytes passed in.
    EXPECT_EQ(r.prefix_end, text.find('\0'));
    EXPECT_EQ(ox_mkn_read_names(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              ox_mkn_ok);
    // A null text is accepted only together with length 0; here the length claims bytes that a
    // null pointer can't have.
    EXPECT_EQ(ox_mkn_read_names(nullptr, 3, nullptr, nullptr, nullptr, nullptr, nullptr),
              ox_mkn_bad_argument);
    EXPECT_EQ(
        ox_mkn_read_names(text.data(), text.size(), nullptr, nullptr, nullptr, nullptr, nullptr),
        ox_mkn_ok);
    // Only length bytes are read: a text cut inside its type name has no declaration.
    r = header_reading{};
    // 30 bytes end after "ox_mkn", in the middle of "ox_mkn_dnid", although the string goes on in
    // memory. A reader that looked beyond the length would find the full type name.
    ox_mkn_enum_table *table = nullptr;
    EXPECT_EQ(ox_mkn_read_names(text.data(), 30, nullptr, &table, &r.prefix_end, keep_warning,
                                &r.warnings),
              ox_mkn_ok);
    EXPECT_EQ(table, nullptr);
    // ASSERT, because the next line indexes the first warning.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].kind, ox_mkn_name_warning_no_declaration);
}

// A caller's function that stops: ox_mkn_stopped, never called again, and
// the outputs untouched; stopping at every warning in turn.
TEST(ReadNames, StoppingAtEachWarning) {
    // Gives three warnings, one for each enumerator: A and B have hexadecimal values, which the
    // table reads as 0, and C has no comma after it and is dropped.
    const std::string text = "typedef enum {\n A = 0x1,\n B = 0x2,\n C\n} ox_mkn_dnid;\n";
    const std::size_t total = read_header(text).warnings.size();
    // Pins the count down, so that the loop below can't pass by having nothing to stop at.
    ASSERT_EQ(total, 3u);
    for (std::size_t stop_at = 1; stop_at <= total; ++stop_at) {
        // Shared between the test and the function it passes. That function is a lambda without
        // captures, as only such a lambda converts to a plain function pointer, so its state has
        // to come through the context pointer.
        struct state {
            std::size_t calls = 0, stop_at = 0;
        } s{0, stop_at};
        const auto stop = [](void *context, const ox_mkn_name_warning *) -> int {
            auto *st = static_cast<state *>(context);
            // Returns 1 on the call numbered stop_at and 0 on the others. If the library went on
            // after the stop, calls would grow past stop_at and the check after the read would
            // show it.
            return ++st->calls == st->stop_at ? 1 : 0;
        };
        auto *table = reinterpret_cast<ox_mkn_enum_table *>(&s);  // a sentinel, never read
        // Larger than the length of the text, so no prefix the library could compute would equal
        // it by chance. The same goes for the table pointer above: writing null or a new table
        // over it would be noticed.
        std::size_t prefix_end = 12345;
        EXPECT_EQ(
            ox_mkn_read_names(text.data(), text.size(), nullptr, &table, &prefix_end, stop, &s),
            ox_mkn_stopped);
        EXPECT_EQ(s.calls, stop_at);
        EXPECT_EQ(table, reinterpret_cast<ox_mkn_enum_table *>(&s));
        EXPECT_EQ(prefix_end, 12345u);
    }
}

// Every allocation refused in turn: no memory, nothing passed on, nothing
// left allocated; once every request is met, the same answer as with the C
// heap.
TEST(ReadNames, RunningOutOfMemory) {
    // Brings many kinds of warning into one header, so that the refusals reach many places: a
    // replaced declaration, a hexadecimal value, preprocessor lines in the body, a last enumerator
    // without a comma and a declaration in a comment.
    const std::string text =
        "// names\n#ifdef X\ntypedef enum { OLD = 1, } ox_mkn_dnid;\n#endif\n"
        "typedef enum {\n A = 0x1,\n#if 1\n B,\n#endif\n C = 3\n} ox_mkn_dnid;\n"
        "/* typedef enum { D = 1, } ox_mkn_dnid; */\n";
    const header_reading full = read_header(text);
    // Without any warnings, the check below that none are passed on when memory runs out would
    // prove nothing.
    ASSERT_FALSE(full.warnings.empty());
    // Has no end condition of its own: it leaves by the break once the read needs no more than
    // refused allocations, since the refusal then never comes.
    for (int refused = 0;; ++refused) {
        int seen = 0;
        // The function returns true for the request to refuse. seen counts requests from 0 in this
        // round, so just the one numbered refused fails and those before and after it are granted.
        testing_support::scripted_heap memory(
            [&](ox_mkn::heap_use, std::size_t, int) { return seen++ == refused; });
        std::vector<seen_warning> warnings;
        ox_mkn_enum_table *table = nullptr;
        std::size_t prefix_end = 0;
        // The form that takes a heap, so that each request of the read goes through the scripted
        // one.
        const ox_mkn_result result =
            ox_mkn::read_names(text.data(), text.size(), nullptr, &table, &prefix_end, keep_warning,
                               &warnings, memory.get());
        if (result == ox_mkn_ok) {
            // The rounds before this one each failed, so a value above 5 means that at least six
            // different allocations were refused.
            EXPECT_GT(refused, 5);  // the refusals above were real ones
            EXPECT_EQ(shown_warnings(warnings), shown_warnings(full.warnings));
            EXPECT_EQ(table_names(table), table_names(full.table.get()));
            // Must be the same heap that the table was allocated from; names_table_deleter passes
            // no heap, so it can't be used here. The count of outstanding blocks is checked after
            // this, as the table itself is still allocated until then.
            ox_mkn::free_name_table(table, memory.get());
            EXPECT_EQ(memory.outstanding(), 0);
            break;
        }
        EXPECT_EQ(result, ox_mkn_no_memory) << refused;
        // The caller must hear either all the warnings or none: a read that still can fail for
        // lack of memory may not have called keep_warning yet.
        EXPECT_TRUE(warnings.empty()) << refused;
        EXPECT_EQ(memory.outstanding(), 0) << refused;
        // Ends the test if the read keeps failing whatever is refused, which would otherwise loop
        // for ever.
        ASSERT_LT(refused, 10000);
    }
}

// The table reads a value exactly up to 2147483647 and saturates above it.
TEST(ReadNames, ValuesAroundTheLargest) {
    // 2147483647 is 2^31 - 1, the largest std::int32_t. The values come from both sides of it,
    // where adding the last digit is what overflows: 2147483647 still fits and 2147483648 doesn't.
    // 21474836470 has one digit more, so it would overflow in the multiplication by ten.
    const std::pair<const char *, std::int32_t> cases[] = {
        {"2147483638", 2147483638}, {"2147483639", 2147483639},  {"2147483640", 2147483640},
        {"2147483646", 2147483646}, {"2147483647", 2147483647},  {"2147483648", 2147483647},
        {"2147483650", 2147483647}, {"21474836470", 2147483647}, {"3000000000", 2147483647},
    };
    for (const auto &[digits, value] : cases) {
        const std::string text = std::string("typedef enum { A = ") + digits + ", } ox_mkn_dnid;";
        const names_table_ptr table(ox_mkn_read_name_table(text.c_str(), nullptr));
        ox_mkn_enum_entry e{};
        ASSERT_EQ(ox_mkn_name_table_entry(table.get(), 0, &e), ox_mkn_ok) << digits;
        EXPECT_EQ(e.value, value) << digits;
        // Read exactly, C agrees and nothing is said; saturated, it is said.
        const bool exact = std::to_string(value) == digits;
        // Being read exactly isn't enough for silence: a value above 65535 is no name id and draws
        // a warning of its own. Each value here is above that, so each header must give at least
        // one warning.
        EXPECT_EQ(read_header(text).warnings.empty(), exact && value <= 0xFFFF) << digits;
    }
}

// The count wraps at 256: with 256 enumerators the table is empty, with 300
// it keeps the first 44; an enumerator without a comma after them is dropped
// as well.
TEST(ReadNames, CountWrap) {
    // Builds n enumerators with Ei = i on line i + 2. With last_comma false the last one has no
    // comma, so the body has n - 1 commas, and it is the commas that the table counts.
    const auto body = [](int n, bool last_comma) {
        std::string text = "typedef enum {\n";
        for (int i = 0; i < n; ++i)
            text += " E" + std::to_string(i) + " = " + std::to_string(i) +
                    (i + 1 < n || last_comma ? ",\n" : "\n");
        return text + "} ox_mkn_dnid;\n";
    };
    EXPECT_EQ(warnings_read(body(256, true)),
              "2: the body has 256 commas, counted modulo 256: the table has no entries, and the "
              "256 enumerators from E0 to E255 (line 257) are not in it\n");
    EXPECT_EQ(warnings_read(body(300, true)),
              "46: the body has 300 commas, counted modulo 256: the table has 44 entries, and the "
              "256 enumerators from E44 to E299 (line 301) are not in it\n");
    EXPECT_EQ(warnings_read(body(257, true)),
              "3: the body has 257 commas, counted modulo 256: the table has 1 entry, and the "
              "256 enumerators from E1 to E256 (line 258) are not in it\n");
    // 258 enumerators with no comma after the last make 257 commas, so one entry is left. E257 is
    // missing for a reason of its own and gets a separate warning, so the first one counts just
    // the 256 names from E1 to E256.
    EXPECT_EQ(warnings_read(body(258, false)),
              "3: the body has 257 commas, counted modulo 256: the table has 1 entry, and the "
              "256 enumerators from E1 to E256 (line 258) are not in it\n"
              "259: E257 is dropped: no comma follows it, so the table has no entry for it (C "
              "gives it 257)\n");
    // The largest count that doesn't wrap, and so the last one that may be silent.
    EXPECT_EQ(warnings_read(body(255, true)), "");
}

// More than 32 replaced declarations: the first 32 are listed, then one line
// says the rest.
TEST(ReadNames, ManyReplacedDeclarations) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "typedef enum { A" + std::to_string(i) + " = 1, } ox_mkn_dnid;\n";
    const header_reading r = read_header(text);
    // 32 listed and one that sums up the other seven, 39 - 32 = 7.
    ASSERT_EQ(r.warnings.size(), 33u);
    EXPECT_EQ(r.warnings[0].line, 7u);
    EXPECT_EQ(r.warnings[0].message, "more declarations before this line are replaced as well");
    EXPECT_EQ(r.warnings[32].line, 39u);
    EXPECT_EQ(r.warnings[32].related, 40u);
}

// Warnings a header can repeat without bound are listed 32 times, then summed
// up in one, which accounts for what the rest stand for.
TEST(ReadNames, RepeatedWarningsAreSummedUp) {
    const auto lines = [](const std::string &line, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += line;
        return out;
    };
    struct repeated_case {
        const char *what;
        std::string text;
        std::size_t summary_line;
        const char *summary;
    } const cases[] = {
        {"commas with no enumerator",
         "typedef enum { A = 1,\n" + lines(",\n", 40) + "} ox_mkn_dnid;", 34,
         "8 more commas with no enumerator before them (C refuses these), from this line on"},
        {"preprocessor lines in the body",
         "typedef enum {\n" + lines("#pragma x\n", 40) + " A = 1,\n} ox_mkn_dnid;", 34,
         "8 more preprocessor lines, from this line on, are not preprocessed either"},
        {"declarations in comments",
         "typedef enum { A = 1, } ox_mkn_dnid;\n" +
             lines("/* typedef enum { X = 1, } ox_mkn_dnid; */\n", 40),
         34,
         "8 more declarations inside comments or literals, from this line on, name no record "
         "either"},
    };
    for (const repeated_case &c : cases) {
        const header_reading r = read_header(c.text);
        // Must come before the lines below, which index up to warning 32.
        ASSERT_EQ(r.warnings.size(), 33u) << c.what << "\n" << shown_warnings(r.warnings);
        EXPECT_EQ(r.warnings[31].line, 33u) << c.what;
        EXPECT_EQ(r.warnings[32].line, c.summary_line) << c.what;
        EXPECT_EQ(r.warnings[32].message, c.summary) << c.what;
        // The summary has the kind of the warnings it stands for, so a caller that sorts by kind
        // treats it like them.
        EXPECT_EQ(r.warnings[32].kind, r.warnings[0].kind) << c.what;
    }
}

// The digits of value in a base up to 16, without a prefix. The remainder gives the last digit
// first, so each goes to the front: 299 in base 16 gives b, then 2, then 1, hence "12b". do-while
// makes 0 come out as "0" and not as nothing. The value must not be negative, as its remainder is
// used as an index.
std::string in_base_of(std::int64_t value, int base) {
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdef"[value % base]);
        value /= base;
    } while (value != 0);
    return digits;
}

// Generated headers in the forms real headers take, with the values C gives
// each enumerator known: whenever the reader is silent, its table is exactly
// C's enumeration, in names, values and count.
TEST(ReadNames, SilenceMeansTheTableIsCs) {
    // A fixed seed, and std::mt19937's sequence is laid down by the standard, so a failing header
    // comes up again on the next run.
    std::mt19937 random(20240611);
    // A number from 0 to n - 1, for n above 0. The remainder is taken directly because the results
    // of the standard distributions may differ between libraries.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int silent = 0;
    int loud = 0;
    for (int round = 0; round < 3000; ++round) {
        // One header in ten has 250 to 261 enumerators, on both sides of the wrap at 256; the
        // others have 0 to 7, so empty bodies occur too.
        const int count = pick(10) == 0 ? 250 + pick(12) : pick(8);
        std::string text = pick(2) ? "/* header */\n" : "";
        text += "typedef enum {";
        std::vector<std::pair<std::string, std::int64_t>> expected;
        // One before the first value, so that a first enumerator without a value becomes 0 when
        // the default case adds 1.
        std::int64_t value = -1;
        for (int i = 0; i < count; ++i) {
            const std::string name = "N" + std::to_string(i);
            text += pick(2) ? "\n    " : " ";
            text += name;
            // Eight of the twelve outcomes write a value in some form; the other four leave it
            // out. value holds what C gives the enumerator, however the table reads the text.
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
                text += " = 0x" + in_base_of(value, 16);
                break;
            case 3:
                value = pick(300);
                // The leading 0 makes it octal: 9 is written 011, which the table reads as 11.
                // Below 8 both readings agree.
                text += " = 0" + in_base_of(value, 8);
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
                // Comes after the text is written, since value held the shift count until here.
                // For a count of 3 the text is "1 << 3" and C's value 8.
                value = 1 << value;
                break;
            default:
                // C's rule for an enumerator without a value, one more than the one before it,
                // also after the negative, character and shifted values above.
                ++value;
                break;
            }
            expected.emplace_back(name, value);
            const bool last = i + 1 == count;
            // Between enumerators the comma is needed by C itself; after the last it is left out
            // one time in four, which makes that enumerator miss the table.
            if (!last || pick(4) != 0) text += ",";
            // The comma and the = inside these comments must count neither as the end of an
            // enumerator nor as the start of a value. The line comment below needs its newline, or
            // it would swallow the next enumerator.
            if (pick(6) == 0) text += " /* note, = */";
            if (pick(8) == 0) text += " // line, comment\n";
            if (pick(40) == 0) text += "\n#if 1";
        }
        text += "\n} ox_mkn_dnid;\n";
        // Follows the real declaration, so a reader that took the last match without regard to
        // comments would choose OLD.
        if (pick(8) == 0) text += "/* typedef enum { OLD, } ox_mkn_dnid; */\n";

        const header_reading r = read_header(text);
        ASSERT_EQ(r.result, ox_mkn_ok);
        std::vector<std::pair<std::string, std::int64_t>> got;
        for (std::size_t i = 0; i < ox_mkn_name_table_count(r.table.get()); ++i) {
            ox_mkn_enum_entry e{};
            ox_mkn_name_table_entry(r.table.get(), i, &e);
            got.emplace_back(e.name, e.value);
        }
        // Checked in one direction only: silence demands an exact table, while a header with
        // warnings may still have a right one.
        if (r.warnings.empty()) {
            ++silent;
            // Comparing the vectors covers the count as well as each name and value. The text is
            // printed on failure, as the header exists nowhere else.
            ASSERT_EQ(got, expected) << text;
        } else {
            ++loud;
            // Every warning points into the text, in the order of the lines.
            const auto lines =
                static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
            for (std::size_t n = 0; n < r.warnings.size(); ++n) {
                ASSERT_GE(r.warnings[n].line, 1u) << text;
                ASSERT_LE(r.warnings[n].line, lines) << text;
                if (n != 0) {
                    // Equal lines are allowed, since one line can give several warnings.
                    ASSERT_LE(r.warnings[n - 1].line, r.warnings[n].line) << text;
                }
            }
        }
    }
    // Both kinds of header were generated.
    EXPECT_GT(silent, 100);
    // Guards against a test that passes without testing: if each header drew a warning, no table
    // would have been compared, and if none did, the checks on lines would not have run.
    EXPECT_GT(loud, 100);
}

}  // namespace
