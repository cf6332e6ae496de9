/*
 * Describes one blob as a JSON document and writes it to the chosen output. The text is built
 * completely in memory before write_output is called, so a failure while building it leaves the
 * output unwritten. The name table and the key are both optional; a key is used twice, first to
 * warn of the records it does not fit and then to build the document.
 */
#include "json.hpp"

#include <CLI/CLI.hpp>
#include <new>
#include <optional>
#include <set>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "blob_json.hpp"
#include "report.hpp"

namespace mknt {

namespace {

// Records scrambled under another key than the one given carry their stored
// bytes: said as dump says it of the records it passes over.
void warn_other_keys(const loaded_blob &blob, const ox::mkn::key &key) {
    const std::uint8_t id = ox::mkn::key_id(key);
    std::size_t count = 0;
    std::set<unsigned> others;
    for (const ox::mkn::record &r : blob.view().records()) {
        // Only wrong_key is counted, so a record that the key reads, or that fails for another
        // reason, is skipped. The empty span asks for the verdict alone.
        if (r.read(std::span<std::byte>{}, key).error_or(ox::mkn::errc::ok) !=
            ox::mkn::errc::wrong_key)
            continue;
        ++count;
        // Records are counted singly but ids once: with a key of id 7, records under ids 2, 2 and
        // 5 give a count of 3 and the ids 2, 5.
        others.insert(r.key_id);
    }
    if (count == 0) return;
    warn(blob.name,
         fmt::format("{} under key id{} {} carried as stored bytes; the key given has key id {}",
                     count_of(count, "scrambled record"), others.size() == 1 ? "" : "s",
                     fmt::join(others, ", "), unsigned{id}));
}

void declare_json(CLI::App &command, json_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required()->type_name("FILE");
    add_range(command, o.range);
    add_names(command, o.names);
    add_output(command, o.output, "Output file (default: -)");
    add_key_file(command, o.key_file);
}

}  // namespace

int to_json(const json_options &options) {
    read_standard_input_once("json", {{"FILE", options.file},
                                      {"--names", options.names.header},
                                      {"--key-file", options.key_file}});
    const std::optional<name_table> table = load_names(options.names);
    const loaded_blob blob = load_blob(options.file, options.range);
    const std::optional<ox::mkn::key> key = load_key(options.key_file);
    warn_checksum(blob);
    // Without a key there is no other key to tell apart, so the walk over the records is skipped.
    if (key) warn_other_keys(blob, *key);
    std::string text;
    try {
        text = blob_json_text(blob, table ? &*table : nullptr, key);
    } catch (const std::bad_alloc &) {
        // Only the building of the document is covered here; the message names the blob, which a
        // bare bad_alloc could not.
        fail(blob.name, "out of memory for its JSON document");
    }
    write_output(options.output, text);
    return 0;
}

const command json_command = {"json", "Describe a blob as a JSON document",
                              declare<json_options, declare_json, to_json>};

}  // namespace mknt
