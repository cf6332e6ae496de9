// Character classes of header text, fixed to the C locale and safe for any
// byte: bytes from 0x80 up are neither white space nor digits.
#pragma once

namespace ox_mkn {

inline bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace ox_mkn
