// The names the document and the comparison's text give the data formats:
// the format table's, for the ids with an element type (and 0).
#pragma once

#include <cstdint>

#include "blob/format.hpp"
#include "ox_mkn.h"

namespace ox_mkn::document {

// The name of a data format; null for an id without one (written as its id).
inline const char *format_name(std::uint32_t format) {
    const format_entry &e = format_of(format);
    return e.kind == ox_mkn_kind_none && format != ox_mkn_dfid_none ? nullptr : e.name;
}

}  // namespace ox_mkn::document
