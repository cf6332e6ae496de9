// mknt: examine, convert and build MKNT blobs from the command line.
//
// Exit status: 0 success (warnings included); 1 bad input (a file that
// cannot be read or is no valid blob, a record asked for that is not there
// or was not shown, a JSON document that cannot be built, any of several
// files that failed); 2 a usage error.  Every error is one line on standard
// error.
//
// The commands are the rows of one table (commands below).  Each has its own
// pair of files in commands/: its options struct, the function that declares
// them on the command line, bound to the struct's fields, its run function
// (int run(const X_options &)) and its row (X_command).  Adding one takes such
// a pair and a line in the table.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "commands/build.hpp"
#include "commands/check.hpp"
#include "commands/demo.hpp"
#include "commands/diff.hpp"
#include "commands/dump.hpp"
#include "commands/get.hpp"
#include "commands/json.hpp"
#include "commands/list.hpp"
#include "commands/scan.hpp"
#include "commands/swap.hpp"
#include "io.hpp"
#include "ox_mkn.h"
#include "report.hpp"

namespace {

// In the order --help lists them.
const mknt::command *const commands[] = {
    &mknt::check_command, &mknt::list_command, &mknt::dump_command,  &mknt::get_command,
    &mknt::swap_command,  &mknt::json_command, &mknt::build_command, &mknt::scan_command,
    &mknt::diff_command,  &mknt::demo_command,
};

// --- reporting ---------------------------------------------------------------------

// A usage error: one line naming the command, exit status 2.
int usage(const CLI::App &app, const std::string &message) {
    std::string command;
    for (const CLI::App *sub : app.get_subcommands())
        command += (command.empty() ? "" : " ") + sub->get_name();
    const std::string where = command.empty() ? "mknt" : "mknt " + command;
    mknt::print_error(message + " (see " + where + " --help)", command);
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
    std::string count =
        std::to_string(values) + (values == 1 ? " unexpected argument" : " unexpected arguments");
    if (options.empty()) return count;
    return "unknown option " + options + (values != 0 ? " and " + count : "");
}

// --help and --version: their text written as any output is, so that a
// failed write is exit status 1 with one message.
int print_text(const CLI::App &app, const CLI::Error &e) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = app.exit(e, out, err);
    try {
        fmt::print(stdout, "{}", out.str());
        mknt::flush_stdout();
    } catch (const mknt::failure &f) {
        mknt::print_error(f.what());
        return f.status();
    }
    fmt::print(stderr, "{}", err.str());
    return status;
}

int run_mknt(int argc, char **argv) {
    CLI::App app{"Examine, convert and build MKNT blobs.", "mknt"};
    app.require_subcommand(1, 1);
    // The library's version is the one loaded at run time, which may be newer
    // than the one the tool was built with.  --version and --help work after
    // any command too.
    app.footer(
        "A FILE of - is standard input; an OUT of - is standard output.  check, list and\n"
        "dump take several files.  N is a number, decimal or 0x hex: --offset N and\n"
        "--length N read a blob that starts inside a larger file.  KEYFILE, the key of\n"
        "scrambled records, holds 16 raw bytes or 32 hex digits (default: $MKNT_KEY, 32\n"
        "hex digits); no key is ever printed.  -- ends the options.\n"
        "An OUT that exists is replaced whole and keeps its mode (and owner, where allowed); one\n"
        "you may not write is refused.  SIGINT, SIGTERM and SIGHUP remove an unfinished OUT's\n"
        "temporary.  A pipe is read only as far as the blob needs.  Inputs read whole have a\n"
        "limit: a JSON document 64 MiB (--max-json), a HEADER 16 MiB (--max-header), a KEYFILE\n"
        "4096 bytes.\n"
        "Exit status: 0 success (warnings included); 1 bad input: a file that cannot be\n"
        "read or is no blob, a record asked for that is not there or not shown, a document\n"
        "build refuses, any failed file, a failed write; 2 usage error.  scan and diff have\n"
        "their own (see their --help).  See mknt(1).");

    const std::string version = std::string("mknt ") + ox_mkn_version_string();
    app.set_version_flag("--version", version);
    std::vector<std::pair<CLI::App *, std::function<int()>>> runs;
    for (const mknt::command *c : commands) {
        CLI::App *sub = app.add_subcommand(c->name, c->summary);
        sub->set_version_flag("--version", version);
        // What every command shares is said once, in mknt --help.
        sub->footer("");
        runs.emplace_back(sub, c->declare(*sub));
        const std::string own = sub->get_footer();
        sub->footer(own + (own.empty() ? "" : "\n") +
                    "What the commands share (-, N, keys, exit status): mknt --help; mknt(1).");
    }

    // Unexpected arguments are reported below rather than by the parser,
    // which would repeat them: one may be a key typed where it does not
    // belong, and keys are never printed.
    app.allow_extras();
    for (CLI::App *command : app.get_subcommands({})) command->allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return print_text(app, e);
    } catch (const CLI::CallForAllHelp &e) {
        return print_text(app, e);
    } catch (const CLI::CallForVersion &e) {
        return print_text(app, e);
    } catch (const CLI::ParseError &e) {
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
            mknt::print_error(fmt::format("unknown command \"{}\" (see mknt --help)", argv[1]));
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
        mknt::print_error(f.what());
        return f.status();
    } catch (const std::bad_alloc &) {
        mknt::print_error("out of memory");
        return mknt::status_bad_input;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run_mknt(argc, argv);
    } catch (const std::bad_alloc &) {
        mknt::print_error("out of memory");
    } catch (const std::exception &e) {
        mknt::print_error(e.what());
    }
    return mknt::status_bad_input;
}
