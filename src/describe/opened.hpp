// A blob opened for reading (a host-order copy of bytes in either order),
// where its records lie in the layout, and the words of its problem
// (ox_mkn_open_blob, ox_mkn_record_place, ox_mkn_problem_message in ox_mkn.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

std::int32_t open_blob(const ox_mkn_buffer *bytes, const std::uint8_t *key, void *copy,
                       std::uint32_t capacity, ox_mkn_inspection *out, std::uint32_t *other_keys);

std::uint32_t record_place(const ox_mkn_inspection *inspection, std::uint32_t offset);

std::size_t problem_message(const ox_mkn_buffer *bytes, std::uint64_t available, char *text,
                            std::size_t capacity);

}  // namespace ox_mkn
