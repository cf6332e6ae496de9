// The mknt commands: one options struct and one run function per command.
//
// A run function returns the exit status (see io.hpp) or fails with
// mknt::failure, which main reports.  The command line is turned into an
// options struct in main.cpp, where the table of commands lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blob.hpp"
#include "names.hpp"

namespace mknt {

// A record asked for by its name id, or (with --names) by its name.
struct record_name {
    std::optional<std::uint16_t> id;
    std::string name;  // the name, when it was given by name
    bool given() const { return id || !name.empty(); }
};

// check, list and dump take several files: with more than one, each
// file's output starts with a line naming it ("==> FILE <=="), a failure
// in one is reported with its name and the others go on, and the exit
// status is 1 when any failed.  range applies to every file alike.

struct check_options {
    std::vector<std::string> files;
    input_range range;
};
int check(const check_options &options);

struct list_options {
    std::vector<std::string> files;
    input_range range;
    names_option names;
    bool as_json = false;
};
int list(const list_options &options);

// Prints what the library's dump prints.  Records the dump passes over
// because they are scrambled under another key (or no key was given) are
// counted on standard error, with their key ids.  Exit 1 when a record asked
// for by --name is not there or was passed over.
struct dump_options {
    std::vector<std::string> files;
    input_range range;
    names_option names;
    record_name name;  // not given: every named record
    bool raw = false;
    std::string key_file;
    bool key_from_environment = true;  // MKNT_KEY, when no key file is given
    bool report_passed_over = true;    // count them on standard error
};
int dump(const dump_options &options);

struct get_options {
    std::string file;
    input_range range;
    names_option names;
    std::string format;  // a format name or id
    record_name name;
    std::string output = "-";
    std::string key_file;
};
int get(const get_options &options);

struct swap_options {
    std::string file;
    input_range range;
    std::string output;
    bool in_place = false;
    std::string key_file;
};
int swap(const swap_options &options);

struct json_options {
    std::string file;
    input_range range;
    names_option names;
    std::string output = "-";
    std::string key_file;
};
int to_json(const json_options &options);

struct build_options {
    std::string document;
    std::string output;
    std::string key_file;
};
int build(const build_options &options);

// Writes the demonstration files into directory (created when missing; a new
// temporary directory when empty) and shows check, list and dump on them.
// The scrambled record uses the key in key_file, or the sample key (written
// to the directory as demo.key) when key_file is empty.
struct demo_options {
    std::string directory;
    std::string key_file;
};
int demo(const demo_options &options);

}  // namespace mknt
