// mknt build: the blob a JSON document describes, built with the store.
#pragma once

#include <string>

#include "options.hpp"

namespace mknt {

struct build_options {
    std::string document;
    std::string output;
    bool force = false;  // binary output to a terminal
    std::string key_file;
    bool exact = false;
};
int build(const build_options &options);

extern const command build_command;

}  // namespace mknt
