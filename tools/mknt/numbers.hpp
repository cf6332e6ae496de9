// Numbers and formats given on the command line.  Every numeric option reads
// its value here, so each accepts the same spellings and gives the same
// message for a value out of range or no number at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ox_mkn.hpp"

namespace mknt {

// A value read from an option, or why there is none.
template <class T>
struct option_value {
    std::optional<T> value;
    std::string problem;  // when value is empty: the message, without the option's name
};

// Decimal or 0x hex, from 0 to most.
option_value<std::uint64_t> read_number(std::string_view text, std::uint64_t most);

// A format's name ("s16") or its id, read as read_number reads it (0 to 255).
option_value<ox::mkn::format> read_format(std::string_view text);

// The name a format is shown by: its name, or its id when it has none.
std::string format_text(ox::mkn::format f);

}  // namespace mknt
