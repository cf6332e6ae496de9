// Printing a record payload as text, element by element.
#pragma once

#include <cstdint>

namespace ox_mkn {

// Prints every whole element of the length payload bytes with the printer of
// data_format, each element's text beginning with its own space; trailing
// bytes of a partial element are not printed.  Elements are read in host byte
// order at any alignment.  Writes to the C library's standard output.
void print_elements(std::uint8_t data_format, const std::uint8_t *payload, std::uint32_t length);

}  // namespace ox_mkn
