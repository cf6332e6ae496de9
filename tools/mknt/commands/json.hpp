// mknt json: a blob as a JSON document (blob_json.hpp describes it).
#pragma once

#include <string>

#include "blob.hpp"
#include "names.hpp"
#include "options.hpp"

namespace mknt {

struct json_options {
    std::string file;
    input_range range;
    names_option names;
    std::string output = "-";
    std::string key_file;
};
int to_json(const json_options &options);

extern const command json_command;

}  // namespace mknt
