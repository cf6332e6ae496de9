// mknt swap: the blob in the other byte order.
#pragma once

#include <string>

#include "blob.hpp"
#include "options.hpp"

namespace mknt {

// With the key, the records scrambled under it keep their values for a
// reader of the other byte order.
struct swap_options {
    std::string file;
    input_range range;
    std::string output;
    bool force = false;  // binary output to a terminal
    bool in_place = false;
    std::string key_file;
};
int swap(const swap_options &options);

extern const command swap_command;

}  // namespace mknt
