// The tool's readers of hostile text: where parse_document says a document
// goes wrong (the JSON path it tracks through nested arrays and objects, the
// nesting limit at its edge), and how messages cut and escape what they
// quote.
#include <gtest/gtest.h>

#include <string>

#include "blob_json.hpp"
#include "io.hpp"

namespace {

const mknt::input_limit roomy{1 << 20, "a JSON document", "--max-json"};

// The message parse_document fails with, or "" when it accepts the text.
std::string refusal(const std::string &text, std::size_t depth = mknt::json_depth_limit) {
    try {
        (void)mknt::parse_document(text, "d.json", roomy, depth);
    } catch (const mknt::failure &f) {
        return f.what();
    }
    return "";
}

TEST(ParseDocument, NamesThePathOfARepeatedKeyAndOfANumberPastADouble) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {R"([{"a": 1}, {"a": 1, "a": 2}])",
         R"(d.json: [1]: "a" is given twice in one object (a document gives each field once))"},
        {R"({"x": [[1], {"y": [0, {"k": 1, "k": 1}]}]})",
         R"(d.json: .x[1].y[1]: "k" is given twice in one object (a document gives each field once))"},
        {R"({"a": {"b": 1}, "c": {"b": 1}, "a": 0})",
         R"(d.json: "a" is given twice in one object (a document gives each field once))"},
        {R"({"x": [[1], [2, 1e999]]})",
         "d.json: .x[1][1]: 1e999 is too large for a JSON number (a double, at most about "
         "1.8e308)"},
        {R"({"x": {"y": [], "z": {"w": -2e400}}})",
         "d.json: .x.z.w: -2e400 is too large for a JSON number (a double, at most about "
         "1.8e308)"},
        {R"({"a b": [1e999]})",
         R"(d.json: ["a b"][0]: 1e999 is too large for a JSON number (a double, at most about 1.8e308))"},
        {"1e999", "d.json: 1e999 is too large for a JSON number (a double, at most about 1.8e308)"},
        // The same key in two objects, and brackets inside strings, are fine.
        {R"({"a": {"k": 1}, "b": {"k": 1}, "s": "[[[[{{{{"})", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(ParseDocument, RefusesNestingPastTheLimitAndNoLess) {
    for (std::size_t depth = 1; depth < 6; ++depth) {
        const std::string at(depth, '[');
        const std::string closed = at + std::string(depth, ']');
        EXPECT_EQ(refusal(closed, depth), "") << closed;
        const std::string deeper = "[" + closed + "]";
        EXPECT_EQ(refusal(deeper, depth),
                  "d.json: nested deeper than " + std::to_string(depth) +
                      " levels of arrays and objects at line 1, column " +
                      std::to_string(depth + 1) + ": mknt reads documents up to " +
                      std::to_string(depth) + " deep (one of mknt json has 5)")
            << deeper;
        // An escaped quote does not end a string: its brackets stay text.
        EXPECT_EQ(refusal(R"(["\"[[[[[[[[", )" + closed + "]", depth + 1), "");
    }
}

TEST(CutText, KeepsShortTextAndCutsLongTextOnACharacterWithItsSize) {
    EXPECT_EQ(mknt::cut_text("short"), "short");
    const std::string sixty_four(64 + 16, 'x');  // within the slack: whole
    EXPECT_EQ(mknt::cut_text(sixty_four), sixty_four);
    const std::string long_text(1000, 'x');
    EXPECT_EQ(mknt::cut_text(long_text), std::string(64, 'x') + "... (1000 bytes)");
    // "é" is two bytes: byte 64 is the second of one, so the cut goes back
    // to the character's first byte, and the text stays UTF-8.
    std::string accents = "x";
    while (accents.size() < 200) accents += "\xc3\xa9";
    EXPECT_EQ(mknt::cut_text(accents), accents.substr(0, 63) + "... (201 bytes)");
}

TEST(Escaped, ShowsControlCharactersAsHexAndKeepsTheRest) {
    EXPECT_EQ(mknt::escaped("two\nlines\t\x1b[1m\x7f"), "two\\x0alines\\x09\\x1b[1m\\x7f");
    EXPECT_EQ(mknt::escaped("caf\xc3\xa9 back\\slash"), "caf\xc3\xa9 back\\slash");
    EXPECT_EQ(mknt::display_name("-"), "standard input");
    EXPECT_EQ(mknt::display_name("a\nb"), "a\\x0ab");
}

}  // namespace
