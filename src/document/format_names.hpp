// The names the document and the comparison's text give the data formats.
#pragma once

#include <cstdint>

namespace ox_mkn::document {

// The name of a data format; null for an id without one (written as its id).
inline const char *format_name(std::uint32_t format) {
    static constexpr const char *names[] = {
        "none",  "s8",    "u8",    "s16",   "u16", "s32", "u32",    "s64",    "u64",  "char",
        nullptr, nullptr, nullptr, nullptr, "f32", "f64", "u16q16", "s16q16", "u8q8", "s8q8"};
    return format < sizeof names / sizeof names[0] ? names[format] : nullptr;
}

}  // namespace ox_mkn::document
