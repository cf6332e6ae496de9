// The JSON document of a blob, the comparison of two blobs and its text
// (ox_mkn_write_json, ox_mkn_diff and ox_mkn_write_diff in ox_mkn.h).
#pragma once

#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

std::int32_t write_json(const ox_mkn_buffer *blob, const ox_mkn_enum_table *names,
                        const std::uint8_t *key, std::uint32_t flags, ox_mkn_write_fn write,
                        void *context);

std::int32_t diff(const ox_mkn_buffer *before, const ox_mkn_buffer *after, const std::uint8_t *key,
                  std::uint32_t cap, ox_mkn_diff_fn report, void *context);

std::int32_t write_diff(const ox_mkn_buffer *before, const ox_mkn_buffer *after,
                        const ox_mkn_enum_table *names, const std::uint8_t *key, std::uint32_t cap,
                        std::uint32_t flags, ox_mkn_write_fn write, void *context);

}  // namespace ox_mkn
