/*
 * Converts option text to checked numbers and formats. Problems come back as text instead of being
 * thrown, so that the caller can attach the option's name.
 */
#include "numbers.hpp"

#include <charconv>
#include <system_error>

namespace mknt {

option_value<std::uint64_t> read_number(std::string_view text, std::uint64_t most) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    const bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = text;
    // The sign is taken off so that -5 is reported as out of range, not as malformed. A second
    // minus still fails to parse, and -0 is refused too.
    if (negative) digits.remove_prefix(1);
    int base = 10;
    // A bare 0x keeps base 10, stops at the x and is reported as no integer.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // On overflow from_chars still moves end past all the digits, so a number that is too long
    // gets the range message below. It leaves value at 0, which is why error has to be tested
    // there as well.
    if (digits.empty() || end != digits.data() + digits.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range))
        return {std::nullopt, quoted + " is not an integer (decimal or 0x hex)"};
    if (negative || error == std::errc::result_out_of_range || value > most)
        return {std::nullopt,
                "Value " + std::string(text) + " not in range 0 to " + std::to_string(most)};
    return {value, {}};
}

option_value<ox::mkn::format> read_format(std::string_view text) {
    if (const auto f = ox::mkn::format_from_name(text)) return {*f, {}};
    const option_value<std::uint64_t> id = read_number(text, 255);
    if (!id.value)
        return {std::nullopt, "\"" + std::string(text) +
                                  "\" is neither a format name (s8, u8, s16, ..., s8q8) nor an "
                                  "id from 0 to 255"};
    return {static_cast<ox::mkn::format>(*id.value), {}};
}

std::string format_text(ox::mkn::format f) { return std::string(ox::mkn::format_name(f)); }

}  // namespace mknt
