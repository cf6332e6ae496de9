// mknt scan: every blob inside larger files (scan.hpp finds them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "blob.hpp"
#include "options.hpp"

namespace mknt {

struct scan_options {
    std::vector<std::string> files;
    bool as_json = false;
    input_range range;      // --offset, --length: the part of each file scanned
    std::size_t limit = 0;  // --limit: the most blobs reported per file; 0: all
};
// Prints the blobs of every file.  Returns 0 when every file was read and
// some file holds a blob, 1 when none holds one or a file could not be read
// (reported on standard error; the others are still scanned).
int scan(const scan_options &options);

extern const command scan_command;

}  // namespace mknt
