// Entry points of the store context, the conversion from a blob and the
// merge.
#include <cstdint>

#include "ox_mkn.h"
#include "store/store.hpp"

extern "C" {

// Carries the store's life cycle across the C boundary: a context comes from ox_mkn_init or
// ox_mknt_to_mkn, passes through the record calls and ox_mkn_prepare, and ends in ox_mkn_uninit.
// Arguments and results pass through unchanged, and no context is remembered here between calls.
OX_MKN_API ox_mkn_context *ox_mkn_init(std::uint32_t flags, std::uint32_t section1_capacity,
                                       std::uint32_t section2_capacity) {
    return ox_mkn::init(flags, section1_capacity, section2_capacity);
}

OX_MKN_API void ox_mkn_uninit(ox_mkn_context *context) { ox_mkn::uninit(context); }

OX_MKN_API std::int32_t ox_mkn_reset(ox_mkn_context *context) { return ox_mkn::reset(context); }

OX_MKN_API std::int32_t ox_mkn_enable(ox_mkn_context *context, std::uint8_t value) {
    return ox_mkn::enable(context, value);
}

OX_MKN_API std::int32_t ox_mkn_add_record(ox_mkn_context *context, std::uint32_t format,
                                          std::uint32_t name, const void *data, std::uint32_t count,
                                          const std::uint8_t *key) {
    return ox_mkn::add_record(context, format, name, data, count, key);
}

OX_MKN_API std::int32_t ox_mkn_delete_record(ox_mkn_context *context, std::uint32_t format,
                                             std::uint32_t name) {
    return ox_mkn::delete_record(context, format, name);
}

// Returns the buffer struct by value with no status beside it, so a caller has only the buffer to
// judge the outcome by.
OX_MKN_API ox_mkn_buffer ox_mkn_prepare(ox_mkn_context *context, std::uint32_t section) {
    return ox_mkn::prepare(context, section);
}

OX_MKN_API ox_mkn_context *ox_mknt_to_mkn(const ox_mkn_buffer *blob) {
    return ox_mkn::mknt_to_mkn(blob);
}

// The const source is only read through this signature; the records go into destination.
OX_MKN_API std::int32_t ox_mkn_merge(ox_mkn_context *destination, const ox_mkn_context *source) {
    return ox_mkn::merge(destination, source);
}

}  // extern "C"
