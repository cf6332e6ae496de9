#include "swap.hpp"

#include <CLI/CLI.hpp>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "report.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

void declare_swap(CLI::App &command, swap_options &o) {
    command.add_option("FILE", o.file, "Blob file")->required()->type_name("FILE");
    add_range(command, o.range);
    CLI::Option *output = command.add_option("-o,--output", o.output, "Output file");
    output->type_name("OUT");
    command.add_flag("--in-place", o.in_place, "Replace FILE")->excludes(output);
    add_key_file(command, o.key_file);
    command.add_flag("--force", o.force, "Write binary output to a terminal too");
}

void check_usage(const swap_options &options) {
    const bool in_place = options.in_place;
    if (in_place == !options.output.empty()) usage_error("swap: give either -o OUT or --in-place");
    if (in_place && options.file == "-")
        usage_error("swap: --in-place needs a file, not standard input");
    if (in_place && (options.range.offset != 0 || options.range.length))
        usage_error(
            "swap: --in-place replaces a whole file; with --offset or --length give -o OUT");
}

// Scrambled records whose elements are wider than one byte: converted without
// their key, their values do not reach a peer of the other byte order (the
// keystream runs over the stored bytes, the conversion reverses elements).
std::uint32_t scrambled_wide_records(const loaded_blob &blob, std::uint8_t except_key_id) {
    std::uint32_t count = 0;
    for (const mkn::record &r : blob.view().all_records()) {
        if (r.scrambled() && r.key_id != except_key_id && mkn::element_size(r.data_format) > 1 &&
            r.payload.size() >= mkn::element_size(r.data_format))
            ++count;
    }
    return count;
}

std::string values_lost(std::uint32_t n) {
    return fmt::format("a reader of the other byte order will not get {} values back",
                       n == 1 ? "its" : "their");
}

void warn_scrambled_without_key(const loaded_blob &blob) {
    const std::uint32_t n = scrambled_wide_records(blob, 0);
    if (n == 0) return;
    warn(blob.name, fmt::format("{} with elements wider than one byte converted without the key: "
                                "{} (give the key with --key-file or MKNT_KEY)",
                                count_of(n, "scrambled record"), values_lost(n)));
}

void report_keyed_conversion(const loaded_blob &blob, const mkn::key &key,
                             std::uint32_t other_keys) {
    note(
        fmt::format("{}: converted with the key (key id {}): its records keep their values "
                    "for a reader of the other byte order",
                    blob.name, unsigned{mkn::key_id(key)}));
    if (other_keys == 0) return;
    const std::uint32_t wide = scrambled_wide_records(blob, mkn::key_id(key));
    if (wide == 0) return;
    warn(blob.name, fmt::format("{} under another key converted without {} key: {}",
                                count_of(wide, "scrambled record"), wide == 1 ? "its" : "their",
                                values_lost(wide)));
}

// The blob's bytes in the other byte order.  A blob read in the opposite
// order was converted to host order once as it was read, with the key when
// one is given: those bytes are the answer.
std::vector<std::byte> converted(const loaded_blob &blob, const std::optional<mkn::key> &key) {
    std::vector<std::byte> out = blob.bytes;  // host order
    if (!key) {
        warn_scrambled_without_key(blob);
        if (!blob.opposite_order && mkn::change_byte_order(out) != mkn::errc::ok)
            fail(blob.name, "cannot convert it to the opposite byte order");
        return out;
    }
    std::uint32_t other_keys = blob.other_keys;
    if (!blob.opposite_order && mkn::change_byte_order(out, *key, &other_keys) != mkn::errc::ok)
        fail(blob.name, "cannot convert it to the opposite byte order");
    report_keyed_conversion(blob, *key, other_keys);
    return out;
}

}  // namespace

int swap(const swap_options &options) {
    read_standard_input_once("swap", {{"FILE", options.file}, {"--key-file", options.key_file}});
    check_usage(options);
    refuse_terminal("swap", "the blob", options.output, options.force);
    const std::optional<mkn::key> key = load_key(options.key_file);
    const loaded_blob blob = load_blob(options.file, options.range, key ? &*key : nullptr);
    warn_checksum(blob);
    const std::vector<std::byte> out = converted(blob, key);
    // The conversion reverses the checksum word and recomputes a byte sum
    // at most; a word sum that held in one order rarely holds in the other.
    if (!checksum_problem(blob) && inspect(out).problem == ox_mkn_problem_checksum) {
        warn(blob.name,
             "its checksum is the word sum of the blob, which the conversion does not "
             "compute again: the blob written fails its checksum");
    }
    write_output(options.in_place ? options.file : options.output, out,
                 options.in_place ? file_mode::keep_target : file_mode::usual);
    return 0;
}

const command swap_command = {"swap", "Write the blob in the other byte order",
                              declare<swap_options, declare_swap, swap>};

}  // namespace mknt
