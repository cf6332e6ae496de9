// Character classes of header text, fixed to the C locale and safe for any
// byte: bytes from 0x80 up are neither white space nor digits.
#pragma once

#include <cstddef>

namespace ox_mkn {

inline bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_identifier_start(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool is_identifier_char(char c) { return is_identifier_start(c) || is_decimal_digit(c); }

// Whether the length characters at text form one C identifier.
inline bool is_identifier(const char *text, std::size_t length) {
    if (length == 0 || !is_identifier_start(text[0])) return false;
    for (std::size_t i = 1; i < length; ++i)
        if (!is_identifier_char(text[i])) return false;
    return true;
}

}  // namespace ox_mkn
