// Numbers into a format's elements and elements into numbers, by the format
// table and one rounding rule (nearest, halves away from zero, computed
// exactly), with a report of what happened, as the ox_mkn_encode_* and
// ox_mkn_decode_values entry points in ox_mkn.h describe.
#pragma once

#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

std::int32_t encode_doubles(std::uint32_t format, const double *values, std::uint32_t count,
                            void *dest, std::uint32_t dest_length, ox_mkn_value_report *report);
std::int32_t encode_int64s(std::uint32_t format, const std::int64_t *values, std::uint32_t count,
                           void *dest, std::uint32_t dest_length, ox_mkn_value_report *report);
std::int32_t encode_uint64s(std::uint32_t format, const std::uint64_t *values, std::uint32_t count,
                            void *dest, std::uint32_t dest_length, ox_mkn_value_report *report);
std::int32_t encode_chars(std::uint32_t format, const char *text, std::uint32_t count, void *dest,
                          std::uint32_t dest_length, ox_mkn_value_report *report);
std::int32_t decode_values(std::uint32_t format, const void *elements, std::uint32_t length,
                           ox_mkn_value *out, std::uint32_t capacity, ox_mkn_value_report *report);

// One element at p (host order) of a format with a type, or a byte for the
// others, as decode_values gives it.
ox_mkn_value decode_element(std::uint32_t format, const std::uint8_t *p);

}  // namespace ox_mkn
