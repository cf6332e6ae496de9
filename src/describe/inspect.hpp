// The description of any bytes: whether they start a blob and in which byte
// order, its header, sums, records and layout, or the first reason why they
// are no valid blob (ox_mkn_inspect in ox_mkn.h).
#pragma once

#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

namespace describe {

// Fills the whole of out (struct_size = sizeof out) for the length bytes at
// bytes (which may be null when length is 0), in the order ox_mkn.h's
// problem kinds give.  want_layout false skips the layout (and its only
// allocation): layout and the section fields stay 0.  Reads nothing outside
// [0, length) nor at or past the header's size.
void describe_bytes(const std::uint8_t *bytes, std::uint32_t length, ox_mkn_inspection &out,
                    bool want_layout);

}  // namespace describe

std::int32_t inspect(const ox_mkn_buffer *bytes, ox_mkn_inspection *out);

const char *problem_text(std::uint32_t problem);

}  // namespace ox_mkn
