// mknt diff: two blobs compared record by record (compare.hpp compares them).
#pragma once

#include <string>

#include "blob.hpp"
#include "names.hpp"
#include "options.hpp"

namespace mknt {

struct diff_options {
    std::string before;
    std::string after;
    input_range range;  // --offset, --length: the same in both files
    bool as_json = false;
    std::string key_file;  // else MKNT_KEY
    names_option names;    // --names, --enum, --strict-names: records named as list names them
};
// Prints the differences.  Returns 0 when the blobs are equal, 1 when they
// differ; any trouble (a file that cannot be read or is no readable blob, a
// bad key, a failed write) is a mknt::failure of status 2, as diff(1) has it.
// A blob whose checksum does not hold is compared, with the warning list and
// dump give.
int diff(const diff_options &options);

extern const command diff_command;

}  // namespace mknt
