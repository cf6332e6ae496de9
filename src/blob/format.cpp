/*
 * Classifies format ids as signed or not and turns result codes into text, both by plain switches
 * that give a defined answer for a value they do not list.
 */
#include "blob/format.hpp"

#include <cstdint>

#include "ox_mkn.h"

namespace ox_mkn {

bool is_data_signed(std::uint32_t format) {
    switch (format) {
    case ox_mkn_dfid_s8:
    case ox_mkn_dfid_s16:
    case ox_mkn_dfid_s32:
    case ox_mkn_dfid_s64:
    case ox_mkn_dfid_f32:
    case ox_mkn_dfid_f64:
    case ox_mkn_dfid_s16q16:
    case ox_mkn_dfid_s8q8:
        return true;
    // Unsigned formats and unknown ids both end here, so false does not show that the id is a
    // known one.
    default:
        return false;
    }
}

const char *result_name(std::int32_t code) {
    switch (code) {
    case ox_mkn_ok:
        return "ox_mkn_ok";
    case ox_mkn_end:
        return "ox_mkn_end";
    case ox_mkn_no_room:
        return "ox_mkn_no_room";
    case ox_mkn_bad_data:
        return "ox_mkn_bad_data";
    case ox_mkn_no_memory:
        return "ox_mkn_no_memory";
    case ox_mkn_bad_argument:
        return "ox_mkn_bad_argument";
    case ox_mkn_stopped:
        return "ox_mkn_stopped";
    default:
        return "unknown";
    }
}

}  // namespace ox_mkn
