// Text written through a caller's write function: the pieces the document
// writer and its numbers and strings are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ox_mkn.h"

namespace ox_mkn::document {

// Collects text in a buffer of its own and hands it to the caller's write
// function whenever the buffer fills, and at flush.  The first nonzero
// return of write stops it: nothing more is handed over, and stopped() tells.
class text_out {
public:
    text_out(ox_mkn_write_fn write, void *context) : write_(write), context_(context) {}

    void put(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void put(const char *text, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) put(text[i]);
    }
    void put(const char *text) { put(text, std::strlen(text)); }
    void flush();
    bool stopped() const { return stopped_; }

private:
    ox_mkn_write_fn write_;
    void *context_;
    std::size_t used_ = 0;
    bool stopped_ = false;
    char buffer_[1024];
};

void put_unsigned(text_out &out, std::uint64_t v);
void put_signed(text_out &out, std::int64_t v);

// The digits of a finite double, the fewest that read back as it (by the C
// runtime's own conversion), laid out as the tool's JSON has always written
// numbers: "22.0" for an integral value below 1e15, "0.0001" and "1e-05",
// "1.5e+300".
void put_real(text_out &out, double v);

// A double as std::to_chars(first, last, v) writes it: the shortest digits
// that read back as v (the nearest of them to v), in fixed notation ("22",
// "0.001", every digit of an integral value) or, where that is shorter, in
// scientific notation with two or more exponent digits ("1e+05", "1e-05");
// "-0", "nan" (either sign), "inf", "-inf".
void put_shortest(text_out &out, double v);

// "0x" and eight lowercase hex digits.
void put_hex32(text_out &out, std::uint32_t v);

// Two lowercase hex digits a byte.
void put_hex(text_out &out, const std::uint8_t *bytes, std::size_t length);

// Tells, one byte at a time, whether bytes are UTF-8 as a JSON string needs
// it: no overlong form, no surrogate, nothing above U+10FFFF, no sequence
// cut off at the end.
class utf8_check {
public:
    void feed(std::uint8_t byte);
    bool valid() const { return !broken_ && pending_ == 0; }

private:
    unsigned pending_ = 0;     // continuation bytes still to come
    std::uint8_t low_ = 0x80;  // the range of the next continuation byte
    std::uint8_t high_ = 0xBF;
    bool broken_ = false;
};

// One byte of a JSON string's contents: the quote, the backslash and the
// control characters escaped (\b \f \n \r \t, else \u00xx), every other
// byte as it is.
void put_string_byte(text_out &out, std::uint8_t byte);

// A whole JSON string in double quotes, its bytes as put_string_byte has them.
void put_string(text_out &out, const char *text);

}  // namespace ox_mkn::document
