/*
 * Works out the value of a C integer or character constant from its text, or a short reason why it
 * has none. read_c_constant trims the text, takes off one sign and hands the rest to the integer
 * or the character reader, chosen by the first character. The reader returns a magnitude and the
 * length it took; the caller then judges what follows that length and applies the sign within the
 * range of std::int64_t. No state is kept, and the reasons are views of string literals, so they
 * stay valid however long a caller holds them.
 */
#include "c_constant.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "io.hpp"

namespace mknt {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_start(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_identifier_char(char c) { return is_identifier_start(c) || is_digit(c); }

bool is_identifier(std::string_view s) {
    return !s.empty() && is_identifier_start(s[0]) &&
           std::all_of(s.begin(), s.end(), is_identifier_char);
}

namespace {

constexpr std::string_view not_evaluated = "an expression mknt does not evaluate";
constexpr std::string_view not_a_constant = "no C integer constant";
constexpr std::string_view too_large = "a constant too large for mknt";
constexpr std::string_view platform_character =
    "a character constant whose value depends on the platform";
constexpr std::string_view multi_character =
    "a multi-character constant, whose value depends on the compiler";
constexpr std::string_view nothing = "nothing at all";

// Gives letters a value whatever the base, so read_integer has to compare the result with its own
// base: 'b' is 11, a digit in 0x1b but the end of the number in 12b.
int digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A literal at the start of some text: its magnitude and the characters it
// takes, or why it has no value.
struct literal {
    std::uint64_t magnitude = 0;
    // Stays 0 when there is no value. read_c_constant tests this and not magnitude, because 0 is a
    // proper value.
    std::size_t length = 0;
    std::string_view why_not;
};

// s must start with a digit: s[0] is read without a size test, and read_c_constant has already
// looked at it.
literal read_integer(std::string_view s) {
    unsigned base = 10;
    std::size_t i = 0;
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
        i = 2;
    } else if (s[0] == '0') {
        base = 8;  // the leading 0 is a digit of its own
    }
    const std::size_t first_digit = i;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        const int d = digit_value(s[i]);
        if (d < 0 || static_cast<unsigned>(d) >= base) break;
        const auto digit = static_cast<std::uint64_t>(d);
        // Asks whether the next step would pass 64 bits without computing it, since unsigned
        // arithmetic wraps silently. 18446744073709551615 still fits; with 6 as its last digit,
        // value is one above the limit and overflow is set.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
            overflow = true;
        else
            value = value * base + digit;
    }
    if (i == first_digit) return {0, 0, not_a_constant};  // "0x" without digits
    // The integer suffixes: u and l or ll, in either order and either case.
    bool has_u = false;
    bool has_l = false;
    // Each round takes one kind of suffix, so 10ull and 10LLu pass, while the second u of 10uu is
    // left over for read_c_constant to refuse. Both letters of ll need the same case: 10lL leaves
    // its L behind.
    for (int round = 0; round < 2 && i < s.size(); ++round) {
        if (!has_u && (s[i] == 'u' || s[i] == 'U')) {
            has_u = true;
            ++i;
        } else if (!has_l && (s[i] == 'l' || s[i] == 'L')) {
            has_l = true;
            ++i;
            if (i < s.size() && s[i] == s[i - 1]) ++i;
        }
    }
    if (overflow) return {0, 0, too_large};
    return {value, i, {}};
}

// The value of an escape sequence after its backslash, from s[i]; i moves
// past it.  nullopt: no escape C knows.
std::optional<std::uint64_t> read_escape(std::string_view s, std::size_t &i) {
    const char e = s[i++];
    switch (e) {
    case '\'':
    case '"':
    case '?':
    case '\\':
        return static_cast<unsigned char>(e);
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    case 'x': {
        const std::size_t first = i;
        std::uint64_t c = 0;
        // C sets no limit on the number of hex digits, so the value is held at 0x100 instead of
        // wrapping: '\x141' ends as 0x100, which read_character refuses, and '\x0041' is still
        // 0x41.
        for (; i < s.size() && digit_value(s[i]) >= 0; ++i)
            c = std::min<std::uint64_t>(c * 16 + static_cast<std::uint64_t>(digit_value(s[i])),
                                        0x100);
        if (i == first) return std::nullopt;
        return c;
    }
    default: {
        if (e < '0' || e > '7') return std::nullopt;
        auto c = static_cast<std::uint64_t>(e - '0');
        // An octal escape ends after three digits, so '\1011' is the character 0x41 followed by a
        // '1' and counts as two characters.
        for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n, ++i)
            c = c * 8 + static_cast<std::uint64_t>(s[i] - '0');
        return c;
    }
    }
}

literal read_character(std::string_view s) {
    std::size_t i = 1;  // after the opening quote
    std::size_t characters = 0;
    std::uint64_t value = 0;
    while (i < s.size() && s[i] != '\'' && s[i] != '\n') {
        // The cast keeps bytes above 0x7f positive where char is signed. Bytes are counted, not
        // characters, so a letter that takes two bytes in UTF-8 is reported as a multi-character
        // constant.
        std::optional<std::uint64_t> c = static_cast<unsigned char>(s[i]);
        ++i;
        if (*c == '\\') {
            if (i >= s.size()) return {0, 0, not_a_constant};
            c = read_escape(s, i);
            if (!c) return {0, 0, not_a_constant};
        }
        value = *c;
        ++characters;
    }
    if (i >= s.size() || s[i] != '\'' || characters == 0) return {0, 0, not_a_constant};
    if (characters > 1) return {0, 0, multi_character};
    // Above 0x7f the value depends on whether char is signed.
    if (value > 0x7f) return {0, 0, platform_character};
    return {value, i + 1, {}};
}

}  // namespace

c_constant read_c_constant(std::string_view text) {
    std::string_view s = trim(text);
    if (s.empty()) return {std::nullopt, nothing};
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        s = trim(s.substr(1));
        if (s.empty() || s[0] == '-' || s[0] == '+') return {std::nullopt, not_evaluated};
    }
    literal l;
    if (is_digit(s[0]))
        l = read_integer(s);
    else if (s[0] == '\'')
        l = read_character(s);
    else
        return {std::nullopt, not_evaluated};
    if (l.length == 0) return {std::nullopt, l.why_not};
    const std::string_view after = s.substr(l.length);
    if (!after.empty() &&
        (is_identifier_char(after[0]) || after[0] == '.' || after[0] == '\'' || after[0] == '"'))
        return {std::nullopt, not_a_constant};  // "09", "1.5", "0x1g", "1e3"
    if (!trim(after).empty()) return {std::nullopt, not_evaluated};
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further than the positive: 9223372036854775808 is too large
    // alone but valid after a minus. That one value is returned as min() below, because it cannot
    // be cast to std::int64_t first and then negated.
    if (l.magnitude > largest + (negative ? 1u : 0u)) return {std::nullopt, too_large};
    if (!negative) return {static_cast<std::int64_t>(l.magnitude), {}};
    if (l.magnitude == largest + 1u) return {std::numeric_limits<std::int64_t>::min(), {}};
    return {-static_cast<std::int64_t>(l.magnitude), {}};
}

}  // namespace mknt
