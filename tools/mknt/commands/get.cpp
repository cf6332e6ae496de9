/*
 * Writes the payload of the one record that a format and a name id pick out. The name is resolved
 * first, since it may need the name table, and the record is then found and tried against the key.
 * The verdict of that trial decides between going on, going on with a warning that the bytes are
 * still scrambled, and failing. The payload itself is read in a later step, with the key only when
 * the record is scrambled.
 */
#include "get.hpp"

#include <CLI/CLI.hpp>
#include <optional>

#include "io.hpp"
#include "numbers.hpp"
#include "report.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

void declare_get(CLI::App &command, get_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required()->type_name("FILE");
    add_range(command, o.range);
    add_format(command, o.format);
    add_record_name(command, o.name, "Name id, 0 to 65535, or a name with --names", true);
    add_names(command, o.names);
    add_output(command, o.output, "Output file (default: -)");
    add_key_file(command, o.key_file);
    command.add_flag("--force", o.force, "Write binary output to a terminal too");
}

// The first match in record order wins, so a later record with the same format and name id is not
// returned. fail must not return, because no value follows it.
mkn::record find_record(const loaded_blob &blob, mkn::format f, std::uint16_t name_id) {
    for (const mkn::record &r : blob.view().all_records()) {
        if (r.data_format == f && r.name_id == name_id) return r;
    }
    fail(blob.name,
         "holds no record of format " + format_text(f) + " and name id " + std::to_string(name_id));
}

}  // namespace

int get(const get_options &options) {
    read_standard_input_once("get", {{"FILE", options.file},
                                     {"--names", options.names.header},
                                     {"--key-file", options.key_file}});
    const std::optional<name_table> table = load_names(options.names);
    const std::uint16_t wanted = resolve(options.name, table, options.names);
    // The terminal is refused before the key and the blob are loaded, so no such work is done for
    // output that will not be written.
    refuse_terminal("get", "the payload", options.output, options.force);
    const std::optional<mkn::key> key = load_key(options.key_file);
    const loaded_blob blob = load_blob(options.file, options.range, key ? &*key : nullptr);
    const mkn::record found = find_record(blob, options.format, wanted);
    // The library's keyed read decides: a plain record is plain, a scrambled
    // one needs its key.
    const mkn::key *k = key ? &*key : nullptr;
    // An empty span asks read for its verdict without giving it room for the payload.
    const std::span<std::byte> nothing;
    const mkn::errc verdict =
        (k != nullptr ? found.read(nothing, *k) : found.read(nothing)).error_or(mkn::errc::ok);
    // Of the verdicts, only these two are handled here. A missing key warns and goes on, a wrong
    // one ends the command, and another error is left to the check after the payload is read.
    if (verdict == mkn::errc::key_required) {
        warn(blob.name, "the record is scrambled (key id " + std::to_string(found.key_id) +
                            ") and no key was given: the bytes written are the stored, "
                            "scrambled ones (give the key with --key-file or MKNT_KEY)");
    } else if (verdict == mkn::errc::wrong_key) {
        fail(blob.name, "the record is scrambled under key id " + std::to_string(found.key_id) +
                            ", and the key's id is " + std::to_string(mkn::key_id(*key)));
    }
    // Dropping the key sends a plain record to read_stored, whose bytes need no unscrambling. A
    // scrambled record keeps its key and goes to the keyed read; without a key it too goes to
    // read_stored, as the warning said.
    if (!found.scrambled()) k = nullptr;
    // The payload is looked up again by format and name id; the record found above served for the
    // verdict and the messages.
    auto payload = k != nullptr ? blob.view().read(options.format, wanted, *k)
                                : blob.view().read_stored(options.format, wanted);
    if (!payload) fail(blob.name, "cannot read the record: " + payload.error_code().message());
    write_output(options.output, *payload);
    return 0;
}

const command get_command = {"get", "Write one record's payload bytes",
                             declare<get_options, declare_get, get>};

}  // namespace mknt
