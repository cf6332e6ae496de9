// Entry points of the description of bytes.
#include <cstdint>

#include "describe/inspect.hpp"
#include "ox_mkn.h"

extern "C" {

OX_MKN_API std::int32_t ox_mkn_inspect(const ox_mkn_buffer *bytes, ox_mkn_inspection *out) {
    return ox_mkn::inspect(bytes, out);
}

OX_MKN_API const char *ox_mkn_problem_text(std::uint32_t problem) {
    return ox_mkn::problem_text(problem);
}

}  // extern "C"
