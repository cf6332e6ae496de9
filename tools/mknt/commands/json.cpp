#include "json.hpp"

#include <CLI/CLI.hpp>
#include <optional>

#include "blob_json.hpp"
#include "report.hpp"

namespace mknt {

namespace {

void declare_json(CLI::App &command, json_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required()->type_name("FILE");
    add_range(command, o.range);
    add_names(command, o.names);
    add_output(command, o.output, "Output file (default: -)");
    add_key_file(command, o.key_file);
}

}  // namespace

int to_json(const json_options &options) {
    const std::optional<name_table> table = load_names(options.names);
    const loaded_blob blob = load_blob(options.file, options.range);
    const std::optional<ox::mkn::key> key = load_key(options.key_file);
    warn_checksum(blob);
    write_output(options.output, blob_json_text(blob, table ? &*table : nullptr, key));
    return 0;
}

const command json_command = {"json", "Describe a blob as a JSON document",
                              declare<json_options, declare_json, to_json>};

}  // namespace mknt
