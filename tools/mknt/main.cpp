// mknt: examine, convert and build MKNT blobs from the command line.
//
// Exit status: 0 success; 1 bad input (a file that cannot be read, is no
// valid blob, or a JSON document that cannot be built; `check` also when any blob is
// invalid); 2 a usage error.  Every error is one line on standard error.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands.hpp"
#include "io.hpp"
#include "ox_mkn.h"

namespace {

const char key_help[] =
    "File holding the key of scrambled records: 16 raw bytes or 32 hex digits "
    "(default: $MKNT_KEY, 32 hex digits)";

void add_names(CLI::App *command, mknt::names_option &names) {
    command->add_option("--names", names.header,
                        "C header whose name enumeration names the records");
    command->add_option("--enum", names.enum_name,
                        "The enumeration's own type name, when it is not ox_mkn_dnid");
}

// A usage error: one line naming the command, exit status 2.
int usage(const CLI::App &app, const std::string &message) {
    std::string where = "mknt";
    for (const CLI::App *command : app.get_subcommands()) where += " " + command->get_name();
    std::fprintf(stderr, "%s: %s (see %s --help)\n", where.c_str(), message.c_str(), where.c_str());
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

    std::vector<std::string> check_files;
    CLI::App *check = app.add_subcommand("check", "Tell whether each file is a valid blob");
    check->add_option("FILE", check_files, "Blob files")->required();

    std::string file;
    mknt::names_option names;
    bool as_json = false;
    CLI::App *list = app.add_subcommand("list", "One row per record of a blob");
    list->add_option("FILE", file, "Blob file")->required();
    add_names(list, names);
    list->add_flag("--json", as_json, "Rows as a JSON array");

    mknt::dump_options dump_options;
    CLI::App *dump = app.add_subcommand("dump", "Print the records as the library's dump does");
    dump->add_option("FILE", dump_options.file, "Blob file")->required();
    add_names(dump, dump_options.names);
    dump->add_option("--name", dump_options.name_filter,
                     "Only the records of this name id (default: every named record)");
    dump->add_flag("--raw", dump_options.raw, "Write the payload bytes instead of text");
    dump->add_option("--key-file", dump_options.key_file, key_help);

    mknt::get_options get_options;
    CLI::App *get = app.add_subcommand("get", "Write one record's payload bytes");
    get->add_option("FILE", get_options.file, "Blob file")->required();
    get->add_option("--format", get_options.format, "Format name (s16, f32, ...) or id")
        ->required();
    get->add_option("--name", get_options.name, "Name id, 0 to 65535")
        ->required()
        ->check(CLI::Range(0u, 65535u));
    get->add_option("-o,--output", get_options.output, "Output file (default: -)");
    get->add_option("--key-file", get_options.key_file, key_help);

    std::string output;
    bool in_place = false;
    CLI::App *swap = app.add_subcommand("swap", "Write the blob in the other byte order");
    swap->add_option("FILE", file, "Blob file")->required();
    CLI::Option *swap_output = swap->add_option("-o,--output", output, "Output file");
    swap->add_flag("--in-place", in_place, "Replace FILE")->excludes(swap_output);

    std::string key_file;
    std::string json_output = "-";
    CLI::App *json = app.add_subcommand("json", "Describe a blob as a JSON document");
    json->add_option("FILE", file, "Blob file")->required();
    add_names(json, names);
    json->add_option("-o,--output", json_output, "Output file (default: -)");
    json->add_option("--key-file", key_file, key_help);

    std::string document;
    CLI::App *build = app.add_subcommand("build", "Build a blob from a JSON document");
    build->add_option("JSON", document, "JSON document, as mknt json writes it")->required();
    build->add_option("-o,--output", output, "Output file")->required();
    build->add_option("--key-file", key_file, key_help);

    std::string directory;
    CLI::App *demo = app.add_subcommand(
        "demo", "Build a sample blob and its header of names, and show check, list and dump");
    demo->add_option("--dir", directory, "Directory for the files (default: a new one in /tmp)");
    std::string demo_key_file;
    demo->add_option("--key-file", demo_key_file,
                     "Key for the scrambled record: 16 raw bytes or 32 hex digits (default: a "
                     "sample key, written to the directory as demo.key)");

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
            std::fprintf(stderr, "mknt: unknown command \"%s\" (see mknt --help)\n", argv[1]);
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
        if (check->parsed()) return mknt::check(check_files);
        if (list->parsed()) mknt::list(file, names, as_json);
        if (dump->parsed()) mknt::dump(dump_options);
        if (get->parsed()) mknt::get(get_options);
        if (swap->parsed()) mknt::swap(file, output, in_place);
        if (json->parsed()) mknt::to_json(file, names, json_output, key_file);
        if (build->parsed()) mknt::build(document, output, key_file);
        if (demo->parsed()) mknt::demo(directory, demo_key_file);
    } catch (const mknt::failure &f) {
        std::fflush(stdout);
        std::fprintf(stderr, "mknt: %s\n", f.what());
        return f.status();
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        std::fprintf(stderr, "mknt: out of memory\n");
        return mknt::status_bad_input;
    }
    return 0;
}
