// What C gives an integer constant: the small evaluator that the name checker
// compares the name table's values with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox_mkn {

// The value of a C integer constant, as far as the checker evaluates one: a
// decimal, hexadecimal, octal or binary literal with an optional integer
// suffix, or a character literal ('a', '\n', '\x41', '\101'), optionally
// after one unary minus or plus, with white space around it.  Comments must
// already be gone.  Anything else has no value here, and why_not says why.
struct c_constant {
    bool has_value;
    std::int64_t value;
    const char *why_not;  // without a value: one of the reasons below, static text
};

inline constexpr const char *c_constant_not_evaluated = "an expression mknt does not evaluate";
inline constexpr const char *c_constant_no_constant = "no C integer constant";
inline constexpr const char *c_constant_too_large = "a constant too large for mknt";
inline constexpr const char *c_constant_platform_character =
    "a character constant whose value depends on the platform";
inline constexpr const char *c_constant_multi_character =
    "a multi-character constant, whose value depends on the compiler";
inline constexpr const char *c_constant_nothing = "nothing at all";

// Reads the length characters at text (any bytes; no terminator needed).  Time
// linear in length; no memory.
c_constant read_c_constant(const char *text, std::size_t length);

}  // namespace ox_mkn
