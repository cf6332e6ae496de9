/*
 * Reads a JSON document whole, builds the blob it describes in memory and writes that blob out as
 * the last step. A failure in reading, parsing, loading the key or building therefore comes before
 * the output is written. The size limit on the document does not travel in build_options:
 * declare_build registers it with add_json_limit, and build asks json_limit for it.
 */
#include "build.hpp"

#include <CLI/CLI.hpp>
#include <new>
#include <optional>
#include <vector>

#include "blob_json.hpp"
#include "report.hpp"

namespace mknt {

namespace {

void declare_build(CLI::App &command, build_options &o) {
    command.add_option("JSON", o.document, "JSON document, as mknt json writes it")
        ->required()
        ->type_name("JSON");
    add_output(command, o.output, "Output file")->required();
    add_key_file(command, o.key_file);
    add_json_limit(command);
    command.add_flag("--force", o.force, "Write binary output to a terminal too");
    command.add_flag("--exact", o.exact,
                     "Refuse a fixed-point value its format cannot hold exactly (without it: "
                     "a warning, and the nearest value it holds)");
    command.footer(
        "A document is at most 64 MiB (--max-json) and 64 levels of arrays and objects deep; "
        "one with a key given twice in an object, a NUL or anything after its end, or a number "
        "past a double's range is refused.  A scrambled record's values that cannot be read for "
        "want of its key are not stored: said, and refused under --exact.");
}

}  // namespace

int build(const build_options &options) {
    // Comes before any input is read, so a refusal costs no work.
    refuse_terminal("build", "the blob", options.output, options.force);
    read_standard_input_once("build",
                             {{"JSON", options.document}, {"--key-file", options.key_file}});
    const std::string name = display_name(options.document);
    const std::vector<std::byte> text = read_input(options.document, {}, json_limit());
    // The view borrows the bytes of text, which stays alive until the function ends.
    const json document =
        parse_document(std::string_view(reinterpret_cast<const char *>(text.data()), text.size()),
                       name, json_limit());
    const std::optional<ox::mkn::key> key = load_key(options.key_file);
    std::vector<std::string> warnings;
    std::vector<std::byte> blob;
    // Running out of memory here becomes an ordinary failure that names the document.
    try {
        blob = json_to_blob(document, name, key, {options.exact, &warnings});
    } catch (const std::bad_alloc &) {
        fail(name, "out of memory while building its blob");
    }
    // Reached only when the build succeeded; if json_to_blob fails, the warnings gathered so far
    // are not printed.
    for (const std::string &w : warnings) note(w);
    write_output(options.output, blob);
    return 0;
}

// A const at namespace scope is local to its file unless declared extern first, as build.hpp does.
const command build_command = {"build", "Build a blob from a JSON document",
                               declare<build_options, declare_build, build>};

}  // namespace mknt
