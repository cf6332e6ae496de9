// Where the library's table of record names differs from what a C compiler
// makes of the same declaration.
//
// The library reads header text with a small set of rules (decimal values
// only, an enumerator counts only when a comma follows it, the entry count
// wraps at 256, ...).  mknt keeps using exactly that table, and says where it
// differs from C: check_names reads the declaration's body again the way C
// does (enumerators split at top-level commas, comments skipped, initializers
// evaluated with read_c_constant, c_constant.hpp) and compares it, enumerator by enumerator,
// with the library's entries, matched through the positions the library
// reports.  Pure functions: nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "c_constant.hpp"
#include "ox_mkn.h"

namespace mknt {

// One difference between the table and C's reading.
struct name_warning {
    std::size_t line;  // 1-based line of the header text; 0: about the text as a whole
    std::string message;

    friend bool operator==(const name_warning &, const name_warning &) = default;
};

// The length of the prefix of text that --enum enum_name hands the library:
// the last declaration the library reads in it is the last declaration of
// enum_name in text (the prefix ends after that type name).  text.size()
// when enum_name is empty, when the library's declaration of the whole
// text is already one of enum_name, or when text has none (check_names
// then says so).
std::size_t chosen_declaration_end(std::string_view text, std::string_view enum_name);

// The differences between table (what ox_mkn_read_name_table made of text
// with enum_name; may be null) and C's reading of the same declaration, in
// the order of their lines.  text is the header text the table was read
// from, up to its first NUL; enum_name the caller's type name, or empty.
std::vector<name_warning> check_names(std::string_view text, const ox_mkn_enum_table *table,
                                      std::string_view enum_name);

}  // namespace mknt
