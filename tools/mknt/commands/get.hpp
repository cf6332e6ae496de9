// mknt get: one record's payload bytes.
#pragma once

#include <string>

#include "blob.hpp"
#include "names.hpp"
#include "options.hpp"

namespace mknt {

struct get_options {
    std::string file;
    input_range range;
    names_option names;
    ox::mkn::format format = ox::mkn::format::none;
    record_name name;
    std::string output = "-";
    bool force = false;  // binary output to a terminal
    std::string key_file;
};
int get(const get_options &options);

extern const command get_command;

}  // namespace mknt
