// Entry point of the record dump.
#include <cstdint>

#include "dump/dump.hpp"
#include "ox_mkn.h"

// Hands the record dump to ox_mkn::print_record with all six arguments unchanged and returns its
// result; no default is filled in here for a null text, name or key.
extern "C" OX_MKN_API std::int32_t ox_mkn_print_record(const ox_mkn_buffer *blob,
                                                       const char *header_text,
                                                       const char *enum_name,
                                                       std::uint32_t name_filter, std::uint8_t raw,
                                                       const std::uint8_t *key) {
    return ox_mkn::print_record(blob, header_text, enum_name, name_filter, raw, key);
}
