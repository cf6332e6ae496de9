// Entry points of the format, checksum and version functions.  Every
// exported function is a thin entry point over the library's own hidden
// definition, and nothing inside the library calls an exported symbol: an
// application's function of the same name can never change what the library
// does.
#include <cstddef>
#include <cstdint>

#include "blob/checksum.hpp"
#include "blob/format.hpp"
#include "blob/values.hpp"
#include "ox_mkn.h"

// Exports the format queries, the value encoders and decoder, the checksums and the version under
// C names. All but the version pair pass their arguments unchanged to functions in namespace
// ox_mkn and return what those return, with the signedness test turned into 1 or 0. The version
// pair calls nothing and answers from the OX_MKN_VERSION macros as they stood when the library was
// compiled.
#define OX_MKN_STRINGIFY_(x) #x
// The extra step makes the preprocessor expand x before # quotes it. For a macro M defined as 3
// this gives "3", while OX_MKN_STRINGIFY_(M) used directly gives "M".
#define OX_MKN_STRINGIFY(x) OX_MKN_STRINGIFY_(x)

extern "C" {

OX_MKN_API std::uint32_t ox_mkn_get_data_size(std::uint32_t format) {
    return ox_mkn::get_data_size(format);
}

OX_MKN_API int ox_mkn_is_data_signed(std::uint32_t format) {
    return ox_mkn::is_data_signed(format) ? 1 : 0;
}

OX_MKN_API std::int32_t ox_mkn_format_info_of(std::uint32_t format, ox_mkn_format_info *out) {
    return ox_mkn::format_info_of(format, out);
}

OX_MKN_API const char *ox_mkn_format_name(std::uint32_t format) {
    return ox_mkn::format_name(format);
}

OX_MKN_API std::int32_t ox_mkn_format_by_name(const char *name, std::size_t length,
                                              std::uint32_t *format) {
    return ox_mkn::format_by_name(name, length, format);
}

OX_MKN_API std::int32_t ox_mkn_encode_doubles(std::uint32_t format, const double *values,
                                              std::uint32_t count, void *dest,
                                              std::uint32_t dest_length,
                                              ox_mkn_value_report *report) {
    return ox_mkn::encode_doubles(format, values, count, dest, dest_length, report);
}

OX_MKN_API std::int32_t ox_mkn_encode_int64s(std::uint32_t format, const std::int64_t *values,
                                             std::uint32_t count, void *dest,
                                             std::uint32_t dest_length,
                                             ox_mkn_value_report *report) {
    return ox_mkn::encode_int64s(format, values, count, dest, dest_length, report);
}

OX_MKN_API std::int32_t ox_mkn_encode_uint64s(std::uint32_t format, const std::uint64_t *values,
                                              std::uint32_t count, void *dest,
                                              std::uint32_t dest_length,
                                              ox_mkn_value_report *report) {
    return ox_mkn::encode_uint64s(format, values, count, dest, dest_length, report);
}

OX_MKN_API std::int32_t ox_mkn_encode_chars(std::uint32_t format, const char *text,
                                            std::uint32_t count, void *dest,
                                            std::uint32_t dest_length,
                                            ox_mkn_value_report *report) {
    return ox_mkn::encode_chars(format, text, count, dest, dest_length, report);
}

OX_MKN_API std::int32_t ox_mkn_decode_values(std::uint32_t format, const void *elements,
                                             std::uint32_t length, ox_mkn_value *out,
                                             std::uint32_t capacity, ox_mkn_value_report *report) {
    return ox_mkn::decode_values(format, elements, length, out, capacity, report);
}

OX_MKN_API std::uint32_t ox_mkn_get_8bit_checksum(const void *data, std::uint32_t length) {
    return ox_mkn::get_8bit_checksum(data, length);
}

OX_MKN_API std::uint32_t ox_mkn_get_32bit_checksum(const void *data, std::uint32_t length) {
    return ox_mkn::get_32bit_checksum(data, length);
}

OX_MKN_API const char *ox_mkn_result_name(std::int32_t code) { return ox_mkn::result_name(code); }

// Fixed when the library is compiled, so a program can compare it with the OX_MKN_VERSION_NUMBER
// it was built with itself and notice a different library at run time.
OX_MKN_API std::uint32_t ox_mkn_version(void) { return OX_MKN_VERSION_NUMBER; }

// Adjacent literals are joined at compile time, so parts 1, 2 and 3 give "1.2.3". The text has
// static storage and must not be freed. The parts are quoted as tokens and not computed, so each
// macro has to expand to a plain number.
OX_MKN_API const char *ox_mkn_version_string(void) {
    return OX_MKN_STRINGIFY(OX_MKN_VERSION_MAJOR) "." OX_MKN_STRINGIFY(
        OX_MKN_VERSION_MINOR) "." OX_MKN_STRINGIFY(OX_MKN_VERSION_PATCH);
}

}  // extern "C"
