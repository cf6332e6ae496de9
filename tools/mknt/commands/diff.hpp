// mknt diff: two blobs compared record by record.
#pragma once

#include "options.hpp"

namespace mknt {

extern const command diff_command;

}  // namespace mknt
