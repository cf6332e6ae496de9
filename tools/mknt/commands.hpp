// The mknt commands: one options struct and one run function per command.
//
// A run function returns the exit status (see io.hpp) or fails with
// mknt::failure, which main reports.  The command line is turned into an
// options struct in main.cpp, where the table of commands lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mknt {

// Where record names come from: a C header file and an optional enum name.
struct names_option {
    std::string header;  // empty: no names
    std::string enum_name;
    bool strict = false;  // --strict-names: a name warning is an error
};

struct check_options {
    std::vector<std::string> files;
};
int check(const check_options &options);

struct list_options {
    std::string file;
    names_option names;
    bool as_json = false;
};
int list(const list_options &options);

struct dump_options {
    std::string file;
    names_option names;
    std::uint32_t name_filter = 0;  // 0: every named record
    bool raw = false;
    std::string key_file;
    bool key_from_environment = true;  // MKNT_KEY, when no key file is given
};
int dump(const dump_options &options);

struct get_options {
    std::string file;
    std::string format;  // a format name or id
    std::uint16_t name = 0;
    std::string output = "-";
    std::string key_file;
};
int get(const get_options &options);

struct swap_options {
    std::string file;
    std::string output;
    bool in_place = false;
};
int swap(const swap_options &options);

struct json_options {
    std::string file;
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
