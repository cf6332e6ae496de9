// The mknt subcommands.  Each one fails with mknt::failure (see io.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mknt {

// Where record names come from: a C header file and an optional enum name.
struct names_option {
    std::string header;  // empty: no names
    std::string enum_name;
};

// Returns the exit status: 0 when every file is a valid blob, else 1.
int check(const std::vector<std::string> &files);

void list(const std::string &file, const names_option &names, bool as_json);

struct dump_options {
    std::string file;
    names_option names;
    std::uint32_t name_filter = 0;
    bool raw = false;
    std::string key_file;
    bool key_from_environment = true;  // MKNT_KEY, when no key file is given
};
void dump(const dump_options &options);

struct get_options {
    std::string file;
    std::string format;  // a format name or id
    std::uint16_t name = 0;
    std::string output = "-";
    std::string key_file;
};
void get(const get_options &options);

void swap(const std::string &file, const std::string &output, bool in_place);

void to_json(const std::string &file, const names_option &names, const std::string &output,
             const std::string &key_file);
void build(const std::string &document_path, const std::string &output,
           const std::string &key_file);

// Writes the demonstration files into directory (created when missing; a new
// temporary directory when empty) and shows check, list and dump on them.
// The scrambled record uses the key in key_file, or the sample key (written
// to the directory as demo.key) when key_file is empty.
void demo(std::string directory, const std::string &key_file);

}  // namespace mknt
