#include "scan.hpp"

#include <CLI/CLI.hpp>
#include <new>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "report.hpp"
#include "scanner.hpp"

namespace mknt {

namespace {

void declare_scan(CLI::App &command, scan_options &o) {
    command.add_option("FILE", o.files, "Files to search: memory images, captures, firmware")
        ->required()
        ->type_name("FILE");
    command.add_flag("--json", o.as_json, "The blobs of each file as JSON");
    command.footer(
        "Exit status: 0 some file holds a blob, 1 none does or a file cannot be read, 2 usage "
        "error.");
}

}  // namespace

int scan(const scan_options &options) {
    read_standard_input_once("scan", {}, options.files);
    bool failed = false;
    bool found = false;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const std::string &path : options.files) {
        scan_report report;
        try {
            report = scan_file(path);
        } catch (const failure &f) {
            print_error(f.what());
            failed = true;
            continue;
        } catch (const std::bad_alloc &) {
            print_error(display_name(path) + ": out of memory");
            failed = true;
            continue;
        }
        found = found || !report.blobs.empty();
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
    return failed || !found ? status_bad_input : 0;
}

const command scan_command = {"scan", "Find every blob inside larger files",
                              declare<scan_options, declare_scan, scan>};

}  // namespace mknt
