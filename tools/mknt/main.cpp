// mknt: examine, convert and build MKNT blobs from the command line.
//
// Exit status: 0 success; 1 bad input (a file that cannot be read, is no
// valid blob, or a JSON document that cannot be built; `check` also when any blob is
// invalid); 2 a usage error.  Every error is one line on standard error.
//
// The commands are the rows of one table (commands below).  Adding one takes
// an options struct and a run function (int run(const X_options &)), a
// function here that declares its options on the command line, bound to the
// struct's fields, and one row in the table.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "commands.hpp"
#include "io.hpp"
#include "ox_mkn.h"

namespace {

// --- options that several commands share --------------------------------------

const char key_help[] =
    "File holding the key of scrambled records: 16 raw bytes or 32 hex digits "
    "(default: $MKNT_KEY, 32 hex digits)";

void add_names(CLI::App &command, mknt::names_option &names) {
    command.add_option("--names", names.header,
                       "C header whose name enumeration names the records");
    command.add_option("--enum", names.enum_name,
                       "The enumeration's own type name, when it is not ox_mkn_dnid");
}

void add_key_file(CLI::App &command, std::string &key_file) {
    command.add_option("--key-file", key_file, key_help);
}

// --- each command's options ------------------------------------------------------

void declare_check(CLI::App &command, mknt::check_options &o) {
    command.add_option("FILE", o.files, "Blob files")->required();
}

void declare_list(CLI::App &command, mknt::list_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required();
    add_names(command, o.names);
    command.add_flag("--json", o.as_json, "Rows as a JSON array");
}

void declare_dump(CLI::App &command, mknt::dump_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required();
    add_names(command, o.names);
    command.add_option("--name", o.name_filter,
                       "Only the records of this name id (default: every named record)");
    command.add_flag("--raw", o.raw, "Write the payload bytes instead of text");
    add_key_file(command, o.key_file);
}

void declare_get(CLI::App &command, mknt::get_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required();
    command.add_option("--format", o.format, "Format name (s16, f32, ...) or id")->required();
    command.add_option("--name", o.name, "Name id, 0 to 65535")
        ->required()
        ->check(CLI::Range(0u, 65535u));
    command.add_option("-o,--output", o.output, "Output file (default: -)");
    add_key_file(command, o.key_file);
}

void declare_swap(CLI::App &command, mknt::swap_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required();
    CLI::Option *output = command.add_option("-o,--output", o.output, "Output file");
    command.add_flag("--in-place", o.in_place, "Replace FILE")->excludes(output);
}

void declare_json(CLI::App &command, mknt::json_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required();
    add_names(command, o.names);
    command.add_option("-o,--output", o.output, "Output file (default: -)");
    add_key_file(command, o.key_file);
}

void declare_build(CLI::App &command, mknt::build_options &o) {
    command.add_option("JSON", o.document, "JSON document, as mknt json writes it")->required();
    command.add_option("-o,--output", o.output, "Output file")->required();
    add_key_file(command, o.key_file);
}

void declare_demo(CLI::App &command, mknt::demo_options &o) {
    command.add_option("--dir", o.directory,
                       "Directory for the files (default: a new one in /tmp)");
    command.add_option("--key-file", o.key_file,
                       "Key for the scrambled record: 16 raw bytes or 32 hex digits (default: a "
                       "sample key, written to the directory as demo.key)");
}

// --- the table of commands ---------------------------------------------------------

// Declares a command's options on its subcommand, bound to an options struct
// of the command's own, and returns the call that runs the command with them.
using declaration = std::function<int()> (*)(CLI::App &);

template <class Options, void (*Declare)(CLI::App &, Options &), int (*Run)(const Options &)>
std::function<int()> declare(CLI::App &command) {
    auto options = std::make_shared<Options>();
    Declare(command, *options);
    return [options] { return Run(*options); };
}

struct command {
    const char *name;
    const char *summary;  // for --help
    declaration declare;
};

// In the order --help lists them.
const command commands[] = {
    {"check", "Tell whether each file is a valid blob",
     declare<mknt::check_options, declare_check, mknt::check>},
    {"list", "One row per record of a blob", declare<mknt::list_options, declare_list, mknt::list>},
    {"dump", "Print the records as the library's dump does",
     declare<mknt::dump_options, declare_dump, mknt::dump>},
    {"get", "Write one record's payload bytes", declare<mknt::get_options, declare_get, mknt::get>},
    {"swap", "Write the blob in the other byte order",
     declare<mknt::swap_options, declare_swap, mknt::swap>},
    {"json", "Describe a blob as a JSON document",
     declare<mknt::json_options, declare_json, mknt::to_json>},
    {"build", "Build a blob from a JSON document",
     declare<mknt::build_options, declare_build, mknt::build>},
    {"demo", "Build a sample blob and its header of names, and show check, list and dump",
     declare<mknt::demo_options, declare_demo, mknt::demo>},
};

// --- reporting ---------------------------------------------------------------------

// A usage error: one line naming the command, exit status 2.
int usage(const CLI::App &app, const std::string &message) {
    std::string where = "mknt";
    for (const CLI::App *command : app.get_subcommands()) where += " " + command->get_name();
    fmt::print(stderr, "{}: {} (see {} --help)\n", where, message, where);
    return mknt::status_usage;
}

// Unexpected arguments: option names are shown (without any "=value"),
// other arguments only counted.
std::string unexpected(const std::vector<std::string> &extras) {
    std::string options;
    std::size_t values = 0;
    for (const std::string &arg : extras) {
        if (arg.size() > 1 && arg[0] == '-')
            options += (options.empty() ? "" : ", ") + arg.substr(0, arg.find('='));
        else
            ++values;
    }
    const std::string count =
        std::to_string(values) + (values == 1 ? " unexpected argument" : " unexpected arguments");
    if (options.empty()) return count;
    return "unknown option " + options + (values != 0 ? " and " + count : "");
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Examine, convert and build MKNT blobs.", "mknt"};
    app.require_subcommand(1, 1);
    // The library's version is the one loaded at run time, which may be newer
    // than the one the tool was built with.
    app.set_version_flag("--version", std::string("mknt ") + ox_mkn_version_string());
    app.footer(
        "A FILE of - is standard input; an OUT of - is standard output.\n"
        "Exit status: 0 success, 1 bad input, 2 usage error.  See mknt(1).");

    std::vector<std::pair<CLI::App *, std::function<int()>>> runs;
    for (const command &c : commands) {
        CLI::App *sub = app.add_subcommand(c.name, c.summary);
        runs.emplace_back(sub, c.declare(*sub));
    }

    // Unexpected arguments are reported below rather than by the parser,
    // which would repeat them: one may be a key typed where it does not
    // belong, and keys are never printed.
    app.allow_extras();
    for (CLI::App *command : app.get_subcommands({})) command->allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
            fmt::print(stderr, "mknt: unknown command \"{}\" (see mknt --help)\n", argv[1]);
            return mknt::status_usage;
        }
        return usage(app, e.what());
    }

    std::vector<std::string> extras = app.remaining();
    for (const CLI::App *command : app.get_subcommands()) {
        const std::vector<std::string> more = command->remaining();
        extras.insert(extras.end(), more.begin(), more.end());
    }
    if (!extras.empty()) return usage(app, unexpected(extras));

    try {
        for (const auto &[sub, run] : runs)
            if (sub->parsed()) return run();
    } catch (const mknt::failure &f) {
        std::fflush(stdout);
        fmt::print(stderr, "mknt: {}\n", f.what());
        return f.status();
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        fmt::print(stderr, "mknt: out of memory\n");
        return mknt::status_bad_input;
    }
    return 0;
}
