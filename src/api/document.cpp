// Entry points of the JSON document, the comparison and its text.
#include <cstdint>

#include "document/document.hpp"
#include "ox_mkn.h"

extern "C" {

// Exports the JSON writer, the comparison of two blobs and the text of that comparison under C
// names. Arguments and status codes pass through unchanged; the output leaves through the caller's
// callback, and context is handed on without being read here.
OX_MKN_API std::int32_t ox_mkn_write_json(const ox_mkn_buffer *blob, const ox_mkn_enum_table *names,
                                          const std::uint8_t *key, std::uint32_t flags,
                                          ox_mkn_write_fn write, void *context) {
    return ox_mkn::write_json(blob, names, key, flags, write, context);
}

OX_MKN_API std::int32_t ox_mkn_diff(const ox_mkn_buffer *before, const ox_mkn_buffer *after,
                                    const std::uint8_t *key, std::uint32_t cap,
                                    ox_mkn_diff_fn report, void *context) {
    return ox_mkn::diff(before, after, key, cap, report, context);
}

// Takes names and flags beyond what the plain comparison takes, and a write callback in place of
// report.
OX_MKN_API std::int32_t ox_mkn_write_diff(const ox_mkn_buffer *before, const ox_mkn_buffer *after,
                                          const ox_mkn_enum_table *names, const std::uint8_t *key,
                                          std::uint32_t cap, std::uint32_t flags,
                                          ox_mkn_write_fn write, void *context) {
    return ox_mkn::write_diff(before, after, names, key, cap, flags, write, context);
}

}  // extern "C"
