// The names the document and the comparison's text give the data formats:
// the format table's.
#pragma once

#include <cstdint>

#include "blob/format.hpp"
#include "ox_mkn.h"

namespace ox_mkn::document {

// The table's name of a data format with an element type (and of 0, "none");
// null for an id without one, which the document and the text write as its id.
inline const char *format_name(std::uint32_t format) {
    const format_entry &e = format_of(format);
    return e.kind == ox_mkn_kind_none && format != ox_mkn_dfid_none ? nullptr : e.name;
}

}  // namespace ox_mkn::document
