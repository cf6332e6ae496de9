// mknt scan: every blob inside larger files (scan.hpp finds them).
#pragma once

#include <string>
#include <vector>

#include "options.hpp"

namespace mknt {

struct scan_options {
    std::vector<std::string> files;
    bool as_json = false;
};
// Prints the blobs of every file.  Returns 0 when every file was read and
// some file holds a blob, 1 when none holds one or a file could not be read
// (reported on standard error; the others are still scanned).
int scan(const scan_options &options);

extern const command scan_command;

}  // namespace mknt
