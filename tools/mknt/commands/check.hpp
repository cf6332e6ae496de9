// mknt check: whether each file is a valid blob.
#pragma once

#include <string>
#include <vector>

#include "blob.hpp"
#include "options.hpp"

namespace mknt {

// With several files, a failure in one is reported with its name and the
// others go on; the exit status is 1 when any failed.  range applies to every
// file alike.
struct check_options {
    std::vector<std::string> files;
    input_range range;
    bool as_json = false;  // one array of an object per file read, at the end
};
int check(const check_options &options);

extern const command check_command;

}  // namespace mknt
