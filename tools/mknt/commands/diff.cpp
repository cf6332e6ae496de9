/*
 * Compares two blobs and ends with an exit status in the manner of diff(1). compare loads the name
 * table, the key and then both blobs, and returns the finished output as one string together with
 * a flag for equality. diff prints that string only once all of it exists, so a failure while
 * loading or comparing comes before any output. Failures leave with the usage status, which keeps
 * status 1 for blobs that differ.
 */
#include "diff.hpp"

#include <CLI/CLI.hpp>
#include <new>
#include <optional>

#include <fmt/core.h>

#include "compare.hpp"
#include "report.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

void declare_diff(CLI::App &command, diff_options &o) {
    command.add_option("A", o.before, "The old blob")->required()->type_name("FILE");
    command.add_option("B", o.after, "The new blob")->required()->type_name("FILE");
    add_range(command, o.range);
    command.add_flag("--json", o.as_json, "The differences as JSON");
    add_key_file(command, o.key_file);
    add_names(command, o.names);
    // get_option throws when the option does not exist, so this has to come after add_names, which
    // declares it.
    command.get_option("--strict-names")
        ->description(
            "Exit 2 (trouble, as for diff(1)), before any output, when the header's "
            "names draw a warning");
    command.footer(
        "Exit status, as diff(1) has it: 0 the blobs are equal, 1 they differ, 2 trouble (a "
        "file that cannot be read or is no blob, a usage error).");
}

// The differences as diff prints them, and whether there are none.
std::pair<std::string, bool> compare(const diff_options &options) {
    read_standard_input_once("diff", {{"A", options.before},
                                      {"B", options.after},
                                      {"--names", options.names.header},
                                      {"--key-file", options.key_file}});
    const std::optional<name_table> table = load_names(options.names);
    const std::optional<mkn::key> key = load_key(options.key_file);
    const loaded_blob before = load_blob(options.before, options.range, key ? &*key : nullptr);
    const loaded_blob after = load_blob(options.after, options.range, key ? &*key : nullptr);
    warn_checksum(before);
    warn_checksum(after);
    const mkn::key *k = key ? &*key : nullptr;
    if (!options.as_json) {
        // The library's text, empty exactly when there is no difference.
        std::string text =
            diff_text(before.view(), after.view(), table ? table->table() : nullptr, k);
        // The flag is taken before the return moves the text out: a moved-from string has no
        // dependable content.
        const bool equal = text.empty();
        return {std::move(text), equal};
    }
    diff_result result = diff_blobs(before.view(), after.view(), k);
    // diff_blobs is not given the name table, so the JSON path fills in the names afterwards; the
    // text path passes the table to diff_text instead.
    if (table)
        for (record_difference &d : result.records) d.name = table->find(d.name_id);
    // Text that is not UTF-8 is shown with replacement characters.
    std::string text =
        diff_json(result).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
        "\n";
    // Equality is asked of the result here, because the JSON text is never empty, even for equal
    // blobs.
    return {std::move(text), result.equal()};
}

}  // namespace

int diff(const diff_options &options) {
    try {
        const auto [text, equal] = compare(options);
        fmt::print(stdout, "{}", text);
        // Flushing inside the try block lets a failed write reach the handler below before a
        // status is chosen.
        flush_stdout();
        return equal ? 0 : 1;
    } catch (const failure &f) {
        // The message is kept and the status replaced: a failure that left with status 1 would
        // read as "the blobs differ".
        throw failure(status_usage, f.what());
    } catch (const std::bad_alloc &) {
        throw failure(status_usage, display_name(options.before) + " and " +
                                        display_name(options.after) + ": out of memory");
    }
}

const command diff_command = {"diff", "Compare two blobs record by record",
                              declare<diff_options, declare_diff, diff>};

}  // namespace mknt
