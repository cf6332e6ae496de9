// What C gives an integer constant: the small evaluator the name checker
// compares the library's table with.  Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mknt {

// The value of a C integer constant, as far as mknt evaluates one: a decimal,
// hexadecimal, octal or binary literal with an optional integer suffix, or a
// character literal ('a', '\n', '\x41', '\101'), optionally after one unary
// minus or plus.  White space around it is allowed; comments must already be
// gone.  Anything else has no value here, and why_not says why.
struct c_constant {
    std::optional<std::int64_t> value;
    std::string_view why_not;  // when value is empty, e.g. "an expression mknt does not evaluate"
};
c_constant read_c_constant(std::string_view text);

// The character classes of C's tokens, as the reader and the checker use them
// (the "C" locale's, whatever the locale).
bool is_space(char c);
bool is_digit(char c);
bool is_identifier_start(char c);
bool is_identifier_char(char c);
bool is_identifier(std::string_view s);

}  // namespace mknt
