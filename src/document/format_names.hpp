// The names the document and the comparison's text give the data formats:
// the format table's.
#pragma once

#include <cstdint>

#include "blob/format.hpp"

namespace ox_mkn::document {

// The table's name of a data format with an element type (and of 0, "none");
// null for an id without one, which the document and the text write as its id.
inline const char *format_name(std::uint32_t format) { return format_of(format).own_name; }

}  // namespace ox_mkn::document
