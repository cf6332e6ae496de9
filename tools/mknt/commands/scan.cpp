/*
 * Searches files for the blobs inside them and prints what each one holds, as text file by file or
 * as one JSON array at the end. Each path is scanned with its own settings and report. Two flags
 * live across the loop, one for a file that failed and one for a blob found, and together they
 * decide the exit status. A failure is printed and the loop moves on to the next file.
 */
#include "scan.hpp"

#include <CLI/CLI.hpp>
#include <new>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "numbers.hpp"
#include "report.hpp"
#include "scanner.hpp"

namespace mknt {

namespace {

void declare_scan(CLI::App &command, scan_options &o) {
    command.add_option("FILE", o.files, "Files to search: memory images, captures, firmware")
        ->required()
        ->type_name("FILE");
    command.add_flag("--json", o.as_json, "The blobs of each file as JSON");
    add_range(command, o.range);
    // The callback runs while the command line is parsed and writes through a reference to o, so
    // the options object must outlive the parse.
    command
        .add_option_function<std::string>(
            "--limit",
            [&o](const std::string &text) {
                // The bound is what size_t can hold, so the cast below loses nothing where size_t
                // is narrower than 64 bits.
                const option_value<std::uint64_t> read = read_number(text, SIZE_MAX);
                if (!read.value) throw CLI::ValidationError("--limit", read.problem);
                o.limit = static_cast<std::size_t>(*read.value);
            },
            "The most blobs reported per file (default: all)")
        ->type_name("N");
    command.footer(
        "Exit status: 0 some file holds a blob, 1 none does or a file cannot be read, 2 usage "
        "error.  A progress line goes to standard error, when it is a terminal, for an input of "
        "256 MiB or more.  Memory: a few MiB, up to 3 times the longest candidate, and about 28 "
        "bytes per record of it (see mknt(1)).");
}

}  // namespace

int scan(const scan_options &options) {
    read_standard_input_once("scan", {}, options.files);
    bool failed = false;
    bool found = false;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const std::string &path : options.files) {
        // The report is declared outside the try block because it is used after it, and anew for
        // each file so that no blobs carry over.
        scan_report report;
        try {
            scan_settings settings;
            settings.offset = options.range.offset;
            settings.length = options.range.length;
            settings.most_blobs = options.limit;
            settings.progress = true;
            report = scan_file(path, settings);
        } catch (const failure &f) {
            print_error(f.what());
            // A file that fails adds no entry to the JSON array: of three files with one
            // unreadable, two entries are printed and the status is still a failure.
            failed = true;
            continue;
        } catch (const std::bad_alloc &) {
            print_error(display_name(path) + ": out of memory");
            failed = true;
            continue;
        }
        // One blob in one file is enough; later files without blobs do not clear the flag.
        found = found || !report.blobs.empty();
        // The remark goes through note rather than into the report, which keeps it out of the JSON
        // on standard output.
        if (report.limited)
            note(report.file + ": --limit " + std::to_string(options.limit) +
                 " reached: the scan stopped there");
        if (options.as_json) {
            files.push_back(scan_json(report));
        } else {
            fmt::print(stdout, "{}", scan_text(report));
        }
    }
    if (options.as_json) {
        fmt::print(stdout, "{}\n", files.dump(2));
    }
    flush_stdout();
    // A failed file outweighs a find: if one file holds a blob and another cannot be read, the
    // blob is printed and the status is status_bad_input.
    return failed || !found ? status_bad_input : 0;
}

const command scan_command = {"scan", "Find every blob inside larger files",
                              declare<scan_options, declare_scan, scan>};

}  // namespace mknt
