// mknt demo: a sample blob and its header of names, and check, list and dump
// shown on them.
#pragma once

#include <string>

#include "options.hpp"

namespace mknt {

// Writes the demonstration files into directory (created when missing; a new
// temporary directory when empty) and shows check, list and dump on them.
// The scrambled record uses the key in key_file, or the sample key (written
// to the directory as demo.key) when key_file is empty.  A directory that
// holds any of the files already is refused unless force.
struct demo_options {
    std::string directory;
    std::string key_file;
    bool force = false;
};
int demo(const demo_options &options);

extern const command demo_command;

}  // namespace mknt
