// The command line of mknt: the table's row type, and the options several
// commands share, each declared once so that every command spells, reads and
// describes it alike.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ox_mkn.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace mknt {

struct input_range;
struct names_option;
struct record_name;

// Declares a command's options on its subcommand, bound to an options struct
// of the command's own, and returns the call that runs the command with them.
using declaration = std::function<int()> (*)(CLI::App &);

// A row of the table of commands (main.cpp).
struct command {
    const char *name;
    const char *summary;  // for --help
    declaration declare;
};

template <class Options, void (*Declare)(CLI::App &, Options &), int (*Run)(const Options &)>
std::function<int()> declare(CLI::App &command) {
    auto options = std::make_shared<Options>();
    Declare(command, *options);
    return [options] { return Run(*options); };
}

// --offset N and --length N.
void add_range(CLI::App &command, input_range &range);
// --names HEADER, --enum NAME, --strict-names and --max-header N.
void add_names(CLI::App &command, names_option &names);
// --name ID|NAME: a name id, or a name that --names gives a value.
void add_record_name(CLI::App &command, record_name &name, const std::string &help, bool required);
// --format F: a format's name or id.
void add_format(CLI::App &command, ox::mkn::format &format);
// --key-file K.
void add_key_file(CLI::App &command, std::string &key_file);
// --max-json N: the most bytes read of a JSON document.
void add_json_limit(CLI::App &command);
// Standard input can be read once: a usage error ("list: standard input (-)
// is named twice, as FILE and as --names") when more than one input names
// it.  Each input: what it is on the command line ("FILE", "--names") and
// its path.
struct named_input {
    const char *as;
    std::string_view path;
};
void read_standard_input_once(const char *command, std::initializer_list<named_input> inputs,
                              const std::vector<std::string> &files = {},
                              const char *files_as = "FILE");
// -o,--output OUT.
CLI::Option *add_output(CLI::App &command, std::string &output, const std::string &help);

}  // namespace mknt
