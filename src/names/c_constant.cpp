// Reading one C integer constant.
#include "names/c_constant.hpp"

#include <cstddef>
#include <cstdint>

#include "names/text_class.hpp"

namespace ox_mkn {
namespace {

// Accepts hexadecimal digits whatever the base; read_integer compares the result with its base,
// and read_escape uses it for \x digits. Returns -1 for other characters.
int digit_value(char c) {
    if (is_decimal_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct span {
    const char *text;
    std::size_t length;
};

// Narrows the view without copying. Length is tested before each read, so text that is all white
// space ends as an empty span.
span trim(span s) {
    while (s.length != 0 && is_white_space(s.text[0])) {
        ++s.text;
        --s.length;
    }
    while (s.length != 0 && is_white_space(s.text[s.length - 1])) --s.length;
    return s;
}

// A literal at the start of some text: its magnitude and the characters it
// takes (0: it has no value, and why_not says why).
struct literal {
    // Unsigned and without a sign, so that 9223372036854775808 still fits until read_c_constant
    // applies a minus.
    std::uint64_t magnitude;
    std::size_t length;
    const char *why_not;
};

// Needs a non-empty span starting with a decimal digit. It takes the longest valid prefix and
// leaves the rest to the caller: "09" reads as octal 0 with length 1, and the 9 left over makes
// read_c_constant refuse it.
literal read_integer(span s) {
    std::uint64_t base = 10;
    std::size_t i = 0;
    if (s.length > 1 && s.text[0] == '0' && (s.text[1] == 'x' || s.text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (s.length > 1 && s.text[0] == '0' && (s.text[1] == 'b' || s.text[1] == 'B')) {
        base = 2;
        i = 2;
    } else if (s.text[0] == '0') {
        base = 8;  // the leading 0 is a digit of its own
    }
    const std::size_t first_digit = i;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < s.length; ++i) {
        const int d = digit_value(s.text[i]);
        if (d < 0 || static_cast<std::uint64_t>(d) >= base) break;
        const auto digit = static_cast<std::uint64_t>(d);
        // Tests value * base + digit > UINT64_MAX without computing it. In base 10 with value
        // 1844674407370955161, digit 5 still fits, while digit 6 lowers the quotient to
        // 1844674407370955160 and sets overflow.
        if (value > (UINT64_MAX - digit) / base)
            overflow = true;
        else
            value = value * base + digit;
    }
    if (i == first_digit) return {0, 0, c_constant_no_constant};  // "0x" without digits
    // The integer suffixes: u and l or ll, in either order and either case.
    bool has_u = false;
    bool has_l = false;
    // Two rounds allow one u and one l group in either order, as in "10uLL" or "10llu". A repeated
    // suffix stays unread.
    for (int round = 0; round < 2 && i < s.length; ++round) {
        if (!has_u && (s.text[i] == 'u' || s.text[i] == 'U')) {
            has_u = true;
            ++i;
        } else if (!has_l && (s.text[i] == 'l' || s.text[i] == 'L')) {
            has_l = true;
            ++i;
            // The second l must match the case of the first: "ll" and "LL" are taken whole, "lL"
            // leaves its L behind.
            if (i < s.length && s.text[i] == s.text[i - 1]) ++i;
        }
    }
    if (overflow) return {0, 0, c_constant_too_large};
    return {value, i, nullptr};
}

// The value of an escape sequence after its backslash, from s.text[*i]; *i
// moves past it.  False: no escape C knows.
bool read_escape(span s, std::size_t *i, std::uint64_t *value) {
    const char e = s.text[(*i)++];
    switch (e) {
    case '\'':
    case '"':
    case '?':
    case '\\':
        *value = static_cast<unsigned char>(e);
        return true;
    case 'a':
        *value = 7;
        return true;
    case 'b':
        *value = 8;
        return true;
    case 'f':
        *value = 12;
        return true;
    case 'n':
        *value = 10;
        return true;
    case 'r':
        *value = 13;
        return true;
    case 't':
        *value = 9;
        return true;
    case 'v':
        *value = 11;
        return true;
    case 'x': {
        const std::size_t first = *i;
        std::uint64_t c = 0;
        for (; *i < s.length && digit_value(s.text[*i]) >= 0; ++*i) {
            c = c * 16 + static_cast<std::uint64_t>(digit_value(s.text[*i]));
            // The cap also keeps c from overflowing on a long run of digits. Once reached it
            // holds, since 0x100 * 16 is above it again, and read_character then refuses the value
            // as being above 0x7f.
            if (c > 0x100) c = 0x100;  // above a byte: the platform decides
        }
        if (*i == first) return false;
        *value = c;
        return true;
    }
    default: {
        if (e < '0' || e > '7') return false;
        auto c = static_cast<std::uint64_t>(e - '0');
        // n starts at 1 because e is already the first digit, so at most three are taken: \101
        // gives 1, 8, then 65.
        for (int n = 1; n < 3 && *i < s.length && s.text[*i] >= '0' && s.text[*i] <= '7'; ++n, ++*i)
            c = c * 8 + static_cast<std::uint64_t>(s.text[*i] - '0');
        *value = c;
        return true;
    }
    }
}

// Needs s.text[0] to be the opening quote. The length returned covers both quotes, so 'a' gives 97
// and length 3.
literal read_character(span s) {
    std::size_t i = 1;  // after the opening quote
    std::size_t characters = 0;
    std::uint64_t value = 0;
    while (i < s.length && s.text[i] != '\'' && s.text[i] != '\n') {
        std::uint64_t c = static_cast<unsigned char>(s.text[i]);
        ++i;
        if (c == '\\') {
            // The escape is consumed here as a unit, so an escaped quote never reaches the loop's
            // test for the closing one.
            if (i >= s.length || !read_escape(s, &i, &c)) return {0, 0, c_constant_no_constant};
        }
        value = c;
        ++characters;
    }
    // Checked before the character count, so an unclosed literal is reported as no constant even
    // when it holds several characters.
    if (i >= s.length || s.text[i] != '\'' || characters == 0)
        return {0, 0, c_constant_no_constant};
    if (characters > 1) return {0, 0, c_constant_multi_character};
    // Above 0x7f the value depends on whether char is signed.
    if (value > 0x7f) return {0, 0, c_constant_platform_character};
    return {value, i + 1, nullptr};
}

constexpr c_constant no_value(const char *why) { return c_constant{false, 0, why}; }

}  // namespace

c_constant read_c_constant(const char *text, std::size_t length) {
    span s = trim(span{text, length});
    if (s.length == 0) return no_value(c_constant_nothing);
    bool negative = false;
    if (s.text[0] == '-' || s.text[0] == '+') {
        negative = s.text[0] == '-';
        // White space may follow the sign, so "- 5" gives -5; a second sign, as in "--5", is left
        // unevaluated.
        s = trim(span{s.text + 1, s.length - 1});
        if (s.length == 0 || s.text[0] == '-' || s.text[0] == '+')
            return no_value(c_constant_not_evaluated);
    }
    literal l{0, 0, nullptr};
    if (is_decimal_digit(s.text[0]))
        l = read_integer(s);
    else if (s.text[0] == '\'')
        l = read_character(s);
    else
        return no_value(c_constant_not_evaluated);
    if (l.length == 0) return no_value(l.why_not);
    const span after{s.text + l.length, s.length - l.length};
    if (after.length != 0 && (is_identifier_char(after.text[0]) || after.text[0] == '.' ||
                              after.text[0] == '\'' || after.text[0] == '"'))
        return no_value(c_constant_no_constant);  // "09", "1.5", "0x1g", "1e3"
    // What remains is separated from the literal or starts with another character, as in "1 + 2"
    // or "1<<3", so it counts as an expression.
    if (trim(after).length != 0) return no_value(c_constant_not_evaluated);
    constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
    // A minus allows one more: 9223372036854775808 is accepted only when negative.
    if (l.magnitude > largest + (negative ? 1u : 0u)) return no_value(c_constant_too_large);
    if (!negative) return c_constant{true, static_cast<std::int64_t>(l.magnitude), nullptr};
    // This magnitude has no positive int64_t counterpart, so it can't take the cast and negation
    // below.
    if (l.magnitude == largest + 1u) return c_constant{true, INT64_MIN, nullptr};
    return c_constant{true, -static_cast<std::int64_t>(l.magnitude), nullptr};
}

}  // namespace ox_mkn
