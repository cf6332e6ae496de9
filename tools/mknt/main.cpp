// mknt: examine, convert and build MKNT blobs from the command line.
//
// Exit status: 0 success (warnings included); 1 bad input (a file that
// cannot be read or is no valid blob, a record asked for that is not there
// or was not shown, a JSON document that cannot be built, any of several
// files that failed); 2 a usage error.  Every error is one line on standard
// error.
//
// The commands are the rows of one table (commands below).  Adding one takes
// an options struct and a run function (int run(const X_options &)), a
// function here that declares its options on the command line, bound to the
// struct's fields, and one row in the table.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "commands.hpp"
#include "diff.hpp"
#include "io.hpp"
#include "ox_mkn.h"
#include "scan.hpp"

namespace {

// --- options that several commands share --------------------------------------

const char key_help[] =
    "File holding the key of scrambled records: 16 raw bytes or 32 hex digits "
    "(default: $MKNT_KEY, 32 hex digits)";

// A number on the command line: decimal or 0x hex, from 0 to most.  Every
// numeric option goes through here, so each gives the same message for a
// value out of range or no number at all.
std::uint64_t parse_number(const std::string &option, const std::string &text, std::uint64_t most) {
    const bool negative = !text.empty() && text[0] == '-';
    std::string_view digits(text);
    if (negative) digits.remove_prefix(1);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || end != digits.data() + digits.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range))
        throw CLI::ValidationError(option,
                                   "\"" + text + "\" is not an integer (decimal or 0x hex)");
    if (negative || error == std::errc::result_out_of_range || value > most)
        throw CLI::ValidationError(option,
                                   "Value " + text + " not in range 0 to " + std::to_string(most));
    return value;
}

template <class T>
CLI::Option *add_number(CLI::App &command, const std::string &names, T &target,
                        const std::string &help,
                        std::uint64_t most = std::numeric_limits<T>::max()) {
    const std::string option = names.substr(names.rfind(',') + 1);
    return command.add_option_function<std::string>(
        names,
        [&target, option, most](const std::string &text) {
            target = static_cast<T>(parse_number(option, text, most));
        },
        help);
}

void add_range(CLI::App &command, mknt::input_range &range) {
    add_number(command, "--offset", range.offset,
               "Where the blob starts in the file, in bytes (decimal or 0x hex; default 0)");
    command.add_option_function<std::string>(
        "--length",
        [&range](const std::string &text) {
            range.length = parse_number("--length", text, UINT64_MAX);
        },
        "The most bytes from the offset that belong to the blob (default: to the end)");
}

void add_names(CLI::App &command, mknt::names_option &names) {
    command.add_option("--names", names.header,
                       "C header whose name enumeration names the records");
    command.add_option("--enum", names.enum_name,
                       "The enumeration's own type name, when it is not ox_mkn_dnid");
    command.add_flag("--strict-names", names.strict,
                     "Exit 1, before any output, when the header's names draw a warning");
}

// --name: a name id, or a name that --names gives a value.
void add_record_name(CLI::App &command, mknt::record_name &name, const std::string &help,
                     bool required) {
    CLI::Option *option = command.add_option_function<std::string>(
        "--name",
        [&name](const std::string &text) {
            const bool identifier =
                !text.empty() &&
                (std::isalpha(static_cast<unsigned char>(text[0])) != 0 || text[0] == '_') &&
                std::all_of(text.begin(), text.end(), [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
                });
            if (identifier)
                name.name = text;
            else
                name.id = static_cast<std::uint16_t>(parse_number("--name", text, 65535));
        },
        help);
    if (required) option->required();
}

void add_key_file(CLI::App &command, std::string &key_file) {
    command.add_option("--key-file", key_file, key_help);
}

// --- each command's options ------------------------------------------------------

void declare_check(CLI::App &command, mknt::check_options &o) {
    command.add_option("FILE", o.files, "Blob files")->required();
    add_range(command, o.range);
}

void declare_list(CLI::App &command, mknt::list_options &o) {
    command.add_option("FILE", o.files, "Blob files")->required();
    add_range(command, o.range);
    add_names(command, o.names);
    command.add_flag("--json", o.as_json, "Rows as a JSON array");
}

void declare_dump(CLI::App &command, mknt::dump_options &o) {
    command.add_option("FILE", o.files, "Blob files")->required();
    add_range(command, o.range);
    add_names(command, o.names);
    add_record_name(command, o.name,
                    "Only the records of this name id, or of this name with --names (default: "
                    "every named record)",
                    false);
    command.add_flag("--raw", o.raw, "Write the payload bytes instead of text");
    add_key_file(command, o.key_file);
}

void declare_get(CLI::App &command, mknt::get_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required();
    add_range(command, o.range);
    command.add_option("--format", o.format, "Format name (s16, f32, ...) or id")->required();
    add_record_name(command, o.name, "Name id, 0 to 65535, or a name with --names", true);
    add_names(command, o.names);
    command.add_option("-o,--output", o.output, "Output file (default: -)");
    add_key_file(command, o.key_file);
}

void declare_swap(CLI::App &command, mknt::swap_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required();
    add_range(command, o.range);
    CLI::Option *output = command.add_option("-o,--output", o.output, "Output file");
    command.add_flag("--in-place", o.in_place, "Replace FILE")->excludes(output);
    add_key_file(command, o.key_file);
}

void declare_json(CLI::App &command, mknt::json_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required();
    add_range(command, o.range);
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

void declare_scan(CLI::App &command, mknt::scan_options &o) {
    command.add_option("FILE", o.files, "Files to search: memory images, captures, firmware")
        ->required();
    command.add_flag("--json", o.as_json, "The blobs of each file as JSON");
    command.footer(
        "A FILE of - is standard input.\n"
        "Exit status: 0 some file holds a blob, 1 none does or a file cannot be read, 2 usage "
        "error.  See mknt(1).");
}

void declare_diff(CLI::App &command, mknt::diff_options &o) {
    command.add_option("A", o.before, "The old blob")->required();
    command.add_option("B", o.after, "The new blob")->required();
    add_range(command, o.range);
    command.add_flag("--json", o.as_json, "The differences as JSON");
    add_key_file(command, o.key_file);
    command.footer(
        "A FILE of - is standard input.\n"
        "Exit status, as diff(1) has it: 0 the blobs are equal, 1 they differ, 2 trouble (a "
        "file that cannot be read or is no blob, a usage error).  See mknt(1).");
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
    {"scan", "Find every blob inside larger files",
     declare<mknt::scan_options, declare_scan, mknt::scan>},
    {"diff", "Compare two blobs record by record",
     declare<mknt::diff_options, declare_diff, mknt::diff>},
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
    // than the one the tool was built with.  --version and --help work after
    // any command too.
    app.footer(
        "A FILE of - is standard input; an OUT of - is standard output.  check, list and\n"
        "dump take several files.  --offset N and --length N (decimal or 0x hex) read a\n"
        "blob that starts inside a larger file.  -- ends the options.\n"
        "Exit status: 0 success (warnings included); 1 bad input: a file that cannot be\n"
        "read or is no blob, a record asked for that is not there or not shown, a document\n"
        "build refuses, any failed file; 2 usage error.  See mknt(1).");

    const std::string version = std::string("mknt ") + ox_mkn_version_string();
    app.set_version_flag("--version", version);
    std::vector<std::pair<CLI::App *, std::function<int()>>> runs;
    for (const command &c : commands) {
        CLI::App *sub = app.add_subcommand(c.name, c.summary);
        sub->set_version_flag("--version", version);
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
    // "--" ends the options; the parser has taken what follows it as
    // positional arguments, and keeps the mark itself among the extras.
    extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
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
