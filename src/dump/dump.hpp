// The record dump with its memory source as a parameter.
#pragma once

#include <cstdint>

#include "names/heap.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

// ox_mkn_print_record, taking its memory (the name table and the working
// copies of scrambled payloads) from the given heap.
std::int32_t print_record(const ox_mkn_buffer *blob, const char *header_text, const char *enum_name,
                          std::uint32_t name_filter, std::uint8_t raw, const std::uint8_t *key,
                          const heap &memory = c_heap);

}  // namespace ox_mkn
