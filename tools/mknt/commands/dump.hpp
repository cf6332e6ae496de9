// mknt dump: the records as the library's dump prints them.
#pragma once

#include <string>
#include <vector>

#include "blob.hpp"
#include "names.hpp"
#include "options.hpp"

namespace mknt {

// Prints what the library's dump prints.  Records the dump passes over
// because they are scrambled under another key (or no key was given) are
// counted on standard error, with their key ids.  Exit 1 when a record asked
// for by --name is not there or was passed over.  Several files as check
// takes them, each file's output after a line naming it ("==> FILE <==").
struct dump_options {
    std::vector<std::string> files;
    input_range range;
    names_option names;
    record_name name;  // not given: every named record
    bool raw = false;
    bool force = false;  // --raw to a terminal
    std::string key_file;
    bool key_from_environment = true;  // MKNT_KEY, when no key file is given
    bool report_passed_over = true;    // count them on standard error
};
int dump(const dump_options &options);

extern const command dump_command;

}  // namespace mknt
