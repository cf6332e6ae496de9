/*
 * Builds a blob from a JSON document. build reads and parses the text, loads the key and hands
 * both to json_to_blob, which gives back the bytes and fills a list of warnings. The output is
 * written last, so a document that fails to parse or build leaves the output file untouched.
 */
#include "build.hpp"

#include <CLI/CLI.hpp>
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
    command.add_flag("--exact", o.exact,
                     "Refuse a fixed-point value its format cannot hold exactly (without it: "
                     "a warning, and the nearest value it holds)");
}

json parse_document(const std::string &name, const std::string &text) {
    try {
        return json::parse(text);
    } catch (const json::parse_error &e) {
        // The library's message opens with a tag such as "[json.exception.parse_error.101] ";
        // cutting through the first "] " leaves the text from "parse error" on.
        std::string message = e.what();
        if (const auto end = message.find("] "); end != std::string::npos)
            message.erase(0, end + 2);
        fail(name, "not JSON: " + message);
    }
}

}  // namespace

int build(const build_options &options) {
    const std::string name = display_name(options.document);
    const json document = parse_document(name, read_text(options.document));
    const std::optional<ox::mkn::key> key = load_key(options.key_file);
    std::vector<std::string> warnings;
    const std::vector<std::byte> blob =
        json_to_blob(document, name, key, {options.exact, &warnings});
    // Reached only once json_to_blob has succeeded; if it throws, the failure is reported alone.
    for (const std::string &w : warnings) note(w);
    write_output(options.output, blob);
    return 0;
}

const command build_command = {"build", "Build a blob from a JSON document",
                               declare<build_options, declare_build, build>};

}  // namespace mknt
