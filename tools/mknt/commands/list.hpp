// mknt list: one row per record of a blob.
#pragma once

#include <string>
#include <vector>

#include "blob.hpp"
#include "names.hpp"
#include "options.hpp"

namespace mknt {

// Several files as check takes them; each file's rows follow a line naming
// it ("==> FILE <==").
struct list_options {
    std::vector<std::string> files;
    input_range range;
    names_option names;
    bool as_json = false;
};
int list(const list_options &options);

extern const command list_command;

}  // namespace mknt
