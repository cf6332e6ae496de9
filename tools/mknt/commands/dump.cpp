/*
 * Prints the records of each blob through the library's dump and accounts for the scrambled ones
 * that dump leaves out. What all files share is settled once: the name table, the wanted name id,
 * the key and the print options. Each file is then loaded, printed and walked a second time by
 * select, which applies the same name id and key as the print did. That second walk supplies the
 * note on standard error and, when one name id was asked for, the exit status.
 */
#include "dump.hpp"

#include <CLI/CLI.hpp>
#include <optional>
#include <set>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "report.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

void declare_dump(CLI::App &command, dump_options &o) {
    command.add_option("FILE", o.files, "Blob files")->required()->type_name("FILE");
    add_range(command, o.range);
    add_names(command, o.names);
    add_record_name(command, o.name,
                    "Only the records of this name id, or of this name with --names (default: "
                    "every named record)",
                    false);
    command.add_flag("--raw", o.raw, "Write the payload bytes instead of text");
    command.add_flag("--force", o.force, "With --raw, write to a terminal too");
    add_key_file(command, o.key_file);
}

// The records the dump selects (those of the name id asked for, else every
// named one), and those of them it passes over: scrambled records the key
// given (or none) does not read, as the library's keyed read judges them.
struct selection {
    std::size_t selected = 0;
    std::size_t passed_over = 0;
    std::set<unsigned> key_ids;  // of the records passed over
};

selection select(const mkn::blob_view &blob, std::optional<std::uint16_t> wanted,
                 const std::optional<mkn::key> &key) {
    selection s;
    for (const mkn::record &r : blob.all_records()) {
        // With an id wanted, other ids are skipped; with none, only id 0 is. For records of ids 0,
        // 5 and 7, wanting 5 selects one record and wanting nothing selects two.
        if (wanted ? r.name_id != *wanted : r.name_id == 0) continue;
        ++s.selected;
        // The span has no room for a payload, so read is called for its verdict alone.
        // error_or(ok) turns a success into ok, which lets both outcomes be compared as one errc.
        const std::span<std::byte> nothing;
        if ((key ? r.read(nothing, *key) : r.read(nothing)).error_or(mkn::errc::ok) !=
            mkn::errc::ok) {
            ++s.passed_over;
            // The set lists each key id once, in ascending order: two records under id 9 and one
            // under id 4 give a passed_over of 3 and the ids 4, 9.
            s.key_ids.insert(r.key_id);
        }
    }
    return s;
}

void report_passed_over(const std::string &file, const selection &s,
                        const std::optional<mkn::key> &key) {
    // The plural of "key id" follows the number of distinct ids, not of records: three records
    // under id 4 are reported with "key id 4".
    note(fmt::format("{}: {} not shown (key id{} {}); {}", file,
                     count_of(s.passed_over, "scrambled record"), s.key_ids.size() == 1 ? "" : "s",
                     fmt::join(s.key_ids, ", "),
                     key ? fmt::format("the key given has key id {}", unsigned{mkn::key_id(*key)})
                         : std::string("give the key with --key-file or MKNT_KEY")));
}

}  // namespace

int dump(const dump_options &options) {
    read_standard_input_once("dump",
                             {{"--names", options.names.header}, {"--key-file", options.key_file}},
                             options.files);
    // There is no output option here, so the destination checked is always "-", standard output.
    if (options.raw) refuse_terminal("dump", "--raw output", "-", options.force);
    const std::optional<name_table> table = load_names(options.names);
    // An empty value means that no name was given, and it is kept apart from a wanted id of 0: the
    // first selects every named record, the second is turned away below.
    const std::optional<std::uint16_t> wanted =
        options.name.given() ? std::optional(resolve(options.name, table, options.names))
                             : std::nullopt;
    // load_key falls back to MKNT_KEY when the path is empty. A caller that clears
    // key_from_environment and names no key file therefore skips the call, and the environment
    // cannot supply a key.
    const std::optional<mkn::key> key = options.key_file.empty() && !options.key_from_environment
                                            ? std::nullopt
                                            : load_key(options.key_file);
    mkn::print_options print;
    if (table) {
        print.header_text = table->text();
        print.enum_name = table->enum_name();
    }
    // The library's dump takes name id 0 for every named record, so it
    // cannot show the records of name id 0 alone.
    if (wanted == std::uint16_t{0})
        throw failure(status_bad_input,
                      "--name " + (options.name.name.empty() ? "0" : options.name.name) +
                          ": dump cannot select the records of name id 0 (to the library's "
                          "dump, 0 means every named record); mknt list shows them, mknt get "
                          "writes one");
    // A wanted id of 0 has been thrown out above, so a 0 here can only mean that no id was asked
    // for.
    print.name_filter = wanted.value_or(0);
    print.raw = options.raw;
    print.scramble_key = key;
    return for_each_file(options.files, true, [&](const std::string &path) {
        const loaded_blob blob = load_blob(path, options.range, key ? &*key : nullptr);
        warn_checksum(blob);
        if (mkn::print(blob.view(), print) != mkn::errc::ok)
            fail(blob.name, "the library does not accept it as a blob");
        // The records are flushed before any remark on them is made, so a note on standard error
        // follows the output it speaks of.
        flush_stdout();
        const selection s = select(blob.view(), wanted, key);
        // Finding nothing is a failure only for an id that was asked for; a blob without named
        // records otherwise dumps with status 0.
        if (wanted && s.selected == 0)
            fail(blob.name, "holds no record of name id " + std::to_string(*wanted));
        // Clearing report_passed_over silences only the note: the status returned below still
        // takes the records into account.
        if (s.passed_over != 0 && options.report_passed_over) report_passed_over(blob.name, s, key);
        // A record asked for by name and not shown is a failure.
        return wanted && s.passed_over != 0 ? status_bad_input : 0;
    });
}

const command dump_command = {"dump", "Print the records as the library's dump does",
                              declare<dump_options, declare_dump, dump>};

}  // namespace mknt
