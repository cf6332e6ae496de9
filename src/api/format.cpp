// Entry points of the format, checksum and version functions.  Every
// exported function is a thin entry point over the library's own hidden
// definition, and nothing inside the library calls an exported symbol: an
// application's function of the same name can never change what the library
// does.
#include <cstdint>

#include "blob/checksum.hpp"
#include "blob/format.hpp"
#include "ox_mkn.h"

#define OX_MKN_STRINGIFY_(x) #x
#define OX_MKN_STRINGIFY(x) OX_MKN_STRINGIFY_(x)

extern "C" {

OX_MKN_API std::uint32_t ox_mkn_get_data_size(std::uint32_t format) {
    return ox_mkn::get_data_size(format);
}

OX_MKN_API int ox_mkn_is_data_signed(std::uint32_t format) {
    return ox_mkn::is_data_signed(format) ? 1 : 0;
}

OX_MKN_API std::uint32_t ox_mkn_get_8bit_checksum(const void *data, std::uint32_t length) {
    return ox_mkn::get_8bit_checksum(data, length);
}

OX_MKN_API std::uint32_t ox_mkn_get_32bit_checksum(const void *data, std::uint32_t length) {
    return ox_mkn::get_32bit_checksum(data, length);
}

OX_MKN_API const char *ox_mkn_result_name(std::int32_t code) { return ox_mkn::result_name(code); }

OX_MKN_API std::uint32_t ox_mkn_version(void) { return OX_MKN_VERSION_NUMBER; }

OX_MKN_API const char *ox_mkn_version_string(void) {
    return OX_MKN_STRINGIFY(OX_MKN_VERSION_MAJOR) "." OX_MKN_STRINGIFY(
        OX_MKN_VERSION_MINOR) "." OX_MKN_STRINGIFY(OX_MKN_VERSION_PATCH);
}

}  // extern "C"
