/*
 * Carries out the tool's commands, as functions that take a filled options struct. A command loads
 * what its options name (names header, key, blob), works on the blob through the library, and
 * prints to standard output or writes a file; warnings go to standard error. Failures travel as
 * exceptions. Commands that accept several files run them through for_each_file, which reports a
 * failed file and goes on with the next. The demonstration at the end writes its own files and
 * then calls other commands as ordinary functions.
 */
#include "commands.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "blob.hpp"
#include "blob_json.hpp"
#include "io.hpp"
#include "names.hpp"
#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

// Gives no table when no header was named, which callers take as "show no names". The options that
// only make sense with a header are refused here, so the commands need no test of their own.
std::optional<name_table> load_names(const names_option &names) {
    if (names.header.empty()) {
        if (!names.enum_name.empty()) usage_error("--enum needs --names HEADER");
        if (names.strict) usage_error("--strict-names needs --names HEADER");
        return std::nullopt;
    }
    return name_table::load(names);
}

// The name id of a record asked for by --name: the id itself, or the value
// the header's table gives the name.
std::uint16_t resolve(const record_name &name, const std::optional<name_table> &table,
                      const names_option &names) {
    // An id given directly wins and needs no header. The steps below rely on usage_error and fail
    // not returning: table is dereferenced right after the first, and nothing is returned after
    // the second.
    if (name.id) return *name.id;
    if (!table) usage_error("--name " + name.name + ": a name needs --names HEADER");
    if (const auto id = table->id_of(name.name)) return *id;
    fail(display_name(names.header), "its table of names has no entry " + name.name);
}

// A format the library has no name for is shown as its number, which parse_format accepts again,
// so the output of list can be given to get.
std::string format_text(mkn::format f) {
    const std::string_view name = mkn::format_name(f);
    return name.empty() ? std::to_string(static_cast<unsigned>(f)) : std::string(name);
}

// A format given on the command line: a name ("s16") or an id (0 to 255).
mkn::format parse_format(const std::string &text) {
    if (const auto f = mkn::format_from_name(text)) return *f;
    char *end = nullptr;
    // strtoul sets errno on failure but does not clear it on success, so an old error would
    // otherwise refuse a good id.
    errno = 0;
    const unsigned long id = std::strtoul(text.c_str(), &end, 10);
    // strtoul stops at the first character it cannot use, so "16x" is caught by *end. It also
    // accepts a minus sign and wraps the result: where unsigned long has 64 bits,
    // "-18446744073709551615" would come out as 1, hence the test of text[0].
    if (text.empty() || *end != '\0' || errno != 0 || id > 255 || text[0] == '-')
        usage_error("--format: \"" + text +
                    "\" is neither a format name (s8, u8, s16, ..., s8q8) "
                    "nor an id from 0 to 255");
    return static_cast<mkn::format>(id);
}

void flush_stdout() {
    // Output is buffered, so a full disk or a closed pipe may show only at the flush; ferror also
    // catches a write that failed earlier. Without this test a command could lose output and still
    // report success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("standard output", std::string("cannot write: ") + std::strerror(errno));
}

// The pointer leads into the optional itself, so it must not outlive it. Null stands for no key.
const mkn::key *pointer(const std::optional<mkn::key> &key) { return key ? &*key : nullptr; }

void report(const failure &f) {
    // Standard output is buffered and standard error is not, so without the flush a message could
    // appear ahead of the lines printed before it when both go to one terminal.
    std::fflush(stdout);
    fmt::print(stderr, "mknt: {}\n", f.what());
}

void warn(const std::string &file, const std::string &message) {
    std::fflush(stdout);
    fmt::print(stderr, "mknt: {}: warning: {}\n", file, message);
}

// The checksum warning of list, dump and json: they show the records of a
// blob whose checksum does not hold, and say so.
void warn_checksum(const loaded_blob &blob) {
    if (auto problem = checksum_problem(blob)) warn(blob.name, *problem);
}

// Scrambled records whose elements are wider than one byte: converted without
// their key, their values do not reach a peer of the other byte order (the
// keystream runs over the stored bytes, the conversion reverses elements).
std::uint32_t scrambled_wide_records(const loaded_blob &blob, std::uint8_t except_key_id) {
    // Key ids run from 1 to 255, so an except_key_id of 0 leaves no scrambled record out. A
    // payload shorter than one element, such as a single byte under s16, is not counted: it has no
    // whole element to reverse.
    std::uint32_t count = 0;
    for (const mkn::record &r : blob.view().records()) {
        if (r.scrambled() && r.key_id != except_key_id && mkn::element_size(r.data_format) > 1 &&
            r.payload.size() >= mkn::element_size(r.data_format))
            ++count;
    }
    return count;
}

void warn_scrambled_without_key(const loaded_blob &blob) {
    const std::uint32_t n = scrambled_wide_records(blob, 0);
    if (n == 0) return;
    warn(blob.name, fmt::format("{} scrambled record{} with elements wider than one byte converted "
                                "without the key: a reader of the other byte order will not get "
                                "{} values back (give the key with --key-file or MKNT_KEY)",
                                n, n == 1 ? "" : "s", n == 1 ? "its" : "their"));
}

void report_keyed_swap(const loaded_blob &blob, const mkn::key &key, std::uint32_t other_keys) {
    fmt::print(stderr,
               "mknt: {}: converted with the key (key id {}): its records keep their values "
               "for a reader of the other byte order\n",
               blob.name, unsigned{mkn::key_id(key)});
    // other_keys comes from the library's conversion and includes records of one-byte elements,
    // which a change of byte order does not harm. It only saves the second count when it is zero;
    // the number in the warning is the narrower one.
    if (other_keys == 0) return;
    const std::uint32_t wide = scrambled_wide_records(blob, mkn::key_id(key));
    if (wide == 0) return;
    warn(blob.name, fmt::format("{} scrambled record{} under another key converted without "
                                "{} key: a reader of the other byte order will not get {} values "
                                "back",
                                wide, wide == 1 ? "" : "s", wide == 1 ? "its" : "their",
                                wide == 1 ? "its" : "their"));
}

// Runs each on every file in turn.  With several files, each one's output
// starts with head's "==> FILE <==" line (after an empty line but for the
// first); a failure is reported with the file's name and the others go on.
// Returns 1 when any failed, else 0.
int for_each_file(const std::vector<std::string> &files, bool headers,
                  const std::function<int(const std::string &)> &each) {
    int status = 0;
    bool first = true;
    for (const std::string &path : files) {
        if (headers && files.size() > 1) {
            fmt::print(stdout, "{}==> {} <==\n", first ? "" : "\n", display_name(path));
            first = false;
        }
        try {
            if (each(path) != 0) status = status_bad_input;
        } catch (const failure &f) {
            // A usage error is a fault of the command line and not of this file, so it ends the
            // whole run instead of being repeated for each path.
            if (f.status() == status_usage) throw;
            report(f);
            status = status_bad_input;
        } catch (const std::bad_alloc &) {
            // Running out of memory on one large file is treated like any other failure of that
            // file; the files after it may still fit.
            report(failure(status_bad_input, display_name(path) + ": out of memory"));
            status = status_bad_input;
        }
    }
    flush_stdout();
    return status;
}

}  // namespace

int check(const check_options &options) {
    // Every line of check names its file, so no "==>" lines are needed.
    return for_each_file(options.files, false, [&](const std::string &path) {
        // read_blob hands back a verdict where load_blob throws, so an unreadable blob becomes an
        // "invalid" line on standard output, part of the result and not an error message.
        blob_input input = read_blob(path, options.range);
        blob_verdict &verdict = input.verdict;
        const loaded_blob &blob = verdict.blob;
        // The checksum is looked at only when the blob has no earlier problem, which keeps the
        // first reason in the output. Here a failing checksum makes the blob invalid, while list,
        // dump and json only warn about it.
        if (!verdict.problem) verdict.problem = checksum_problem(blob);
        if (verdict.problem) {
            fmt::print(stdout, "{}: invalid: {}\n", blob.name, *verdict.problem);
            return status_bad_input;
        }
        std::string extra;
        // The count is optional, and both an absent one and zero add nothing to the line. With 16
        // bytes left over, the line ends in ", 16 bytes after it ignored".
        if (input.after && *input.after != 0)
            extra = fmt::format(", {} bytes after it ignored", *input.after);
        fmt::print(stdout, "{}: valid: {} byte order, {} bytes, {} records, {}{}\n", blob.name,
                   blob.swapped ? "opposite" : "host", blob.size(), blob.inspection.record_count,
                   checksum_rule_text(blob.inspection.checksum_rule), extra);
        return 0;
    });
}

namespace {

// One line of the listing. The name is looked up beforehand, because the column width depends on
// all the names; "-" stands for a record without one.
struct row {
    mkn::record record;
    std::string name;
};

json list_json(const std::vector<row> &rows, bool named) {
    json out = json::array();
    for (const row &x : rows) {
        json j;
        j["offset"] = x.record.offset;
        j["size"] = x.record.size;
        j["format"] = format_text(x.record.data_format);
        j["key_id"] = x.record.key_id;
        j["name_id"] = x.record.name_id;
        // A record without a name has no "name" member at all, so the "-" of the text table never
        // reaches a JSON reader as if it were a name.
        if (named && x.name != "-") j["name"] = x.name;
        j["elements"] = x.record.element_count();
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace

int list(const list_options &options) {
    const std::optional<name_table> table = load_names(options.names);
    // With --json and several files: one array of {"file", "records"}.
    const bool several_json = options.as_json && options.files.size() > 1;
    json documents = json::array();
    // The "==>" lines are switched off for JSON, since they would make standard output unreadable
    // as one document.
    const int status = for_each_file(options.files, !options.as_json, [&](const std::string &path) {
        const loaded_blob blob = load_blob(path, options.range);
        warn_checksum(blob);
        std::vector<row> rows;
        // Starts at the width of the heading "name" and grows to the longest name:
        // DEMO_TEMPERATURES makes the column 17 wide.
        std::size_t name_width = 4;
        for (const mkn::record &r : blob.view().records()) {
            std::string name = "-";
            if (table) {
                if (auto found = table->find(r.name_id)) name = *found;
            }
            name_width = std::max(name_width, name.size());
            rows.push_back({r, std::move(name)});
        }
        if (several_json) {
            // Collected here and printed once after the loop. A file that fails to load throws
            // before this point, so it is absent from the array and shows only in the message and
            // the exit status.
            documents.push_back(
                {{"file", blob.name}, {"records", list_json(rows, table.has_value())}});
        } else if (options.as_json) {
            fmt::print(stdout, "{}\n", list_json(rows, table.has_value()).dump(2));
        } else {
            // The inner {} of the name column takes its width from the argument after the name.
            // The heading and the rows use the same format string, and the columns line up only
            // while the two stay equal.
            fmt::print(stdout, "{:>8} {:>8}  {:<6} {:>3} {:>7}  {:<{}} {:>8}\n", "offset", "size",
                       "format", "key", "name_id", "name", name_width, "elements");
            for (const row &x : rows) {
                const mkn::record &r = x.record;
                fmt::print(stdout, "{:>8} {:>8}  {:<6} {:>3} {:>7}  {:<{}} {:>8}\n", r.offset,
                           r.size, format_text(r.data_format), r.key_id, r.name_id, x.name,
                           name_width, r.element_count());
            }
        }
        return 0;
    });
    if (several_json) {
        fmt::print(stdout, "{}\n", documents.dump(2));
        // for_each_file has already flushed, but the array is printed after that, so a failed
        // write would go unnoticed without a second flush.
        flush_stdout();
    }
    return status;
}

int dump(const dump_options &options) {
    const std::optional<name_table> table = load_names(options.names);
    // Resolved before any file is opened: a name missing from the header fails once for the
    // command and not once for each file.
    const std::optional<std::uint16_t> wanted =
        options.name.given() ? std::optional(resolve(options.name, table, options.names))
                             : std::nullopt;
    // load_key is called even with an empty path, unless key_from_environment is off. demo turns
    // it off to get a dump that surely has no key.
    const std::optional<mkn::key> key = options.key_file.empty() && !options.key_from_environment
                                            ? std::nullopt
                                            : load_key(options.key_file);
    // 0 when there is no key. No scrambled record has key id 0, so the comparison below then
    // counts every scrambled record that was selected.
    const std::uint8_t key_id = key ? mkn::key_id(*key) : 0;
    return for_each_file(options.files, true, [&](const std::string &path) {
        loaded_blob blob = load_blob(path, options.range);
        // Has to come before the view is taken for printing and counting, so that both see the
        // converted records.
        if (key) convert_with_key(blob, *key);
        warn_checksum(blob);
        mkn::print_options print;
        if (table) {
            print.header_text = table->text();
            print.enum_name = table->enum_name();
        }
        // 0 means no filter, the same case in which wanted is empty in the count below.
        print.name_filter = wanted.value_or(0);
        print.raw = options.raw;
        print.scramble_key = pointer(key);
        if (mkn::print(blob.view(), print) != mkn::errc::ok)
            fail(blob.name, "the library does not accept it as a blob");
        // The flush puts the dump ahead of the note on standard error and throws if the dump could
        // not be written.
        flush_stdout();
        // What the dump passed over, by the rule it selects records with.
        std::size_t selected = 0;
        std::size_t passed_over = 0;
        std::set<unsigned> key_ids;
        for (const mkn::record &r : blob.view().records()) {
            // With a name asked for, records of that name id count; without one, records with name
            // id 0 are left out. This has to match what the library's print selects, or the note
            // would give a wrong number.
            if (wanted ? r.name_id != *wanted : r.name_id == 0) continue;
            ++selected;
            if (r.key_id != 0 && r.key_id != key_id) {
                ++passed_over;
                // A set, so each key id is named once and in rising order: records under 9, 4 and
                // 9 give "key ids 4, 9".
                key_ids.insert(r.key_id);
            }
        }
        // Thrown after the library has printed, and caught by for_each_file, so the other files
        // are still dumped. report_passed_over silences only the note below and does not change
        // the status returned.
        if (wanted && selected == 0)
            fail(blob.name, "holds no record of name id " + std::to_string(*wanted));
        if (passed_over != 0 && options.report_passed_over) {
            std::fflush(stdout);
            fmt::print(stderr, "mknt: {}: {} scrambled record{} not shown (key id{} {}); {}\n",
                       blob.name, passed_over, passed_over == 1 ? "" : "s",
                       key_ids.size() == 1 ? "" : "s", fmt::join(key_ids, ", "),
                       key ? fmt::format("the key given has key id {}", key_id)
                           : std::string("give the key with --key-file or MKNT_KEY"));
        }
        // A record asked for by name and not shown is a failure.
        return wanted && passed_over != 0 ? status_bad_input : 0;
    });
}

int get(const get_options &options) {
    const mkn::format f = parse_format(options.format);
    const std::optional<name_table> table = load_names(options.names);
    // The format and the name are settled before the blob is read, so a mistake on the command
    // line is reported without touching the file.
    const std::uint16_t wanted = resolve(options.name, table, options.names);
    loaded_blob blob = load_blob(options.file, options.range);
    const std::optional<mkn::key> key = load_key(options.key_file);
    // The view is taken after the conversion, for the same reason as in dump.
    if (key) convert_with_key(blob, *key);
    const mkn::blob_view view = blob.view();
    std::optional<mkn::record> found;
    // Looks the record up before reading it, so that a missing record and a key of the wrong id
    // each get a message of their own. Format and name id must both match; the first such record
    // in the blob's order is the one examined.
    for (const mkn::record &r : view.records()) {
        if (r.data_format == f && r.name_id == wanted) {
            found = r;
            break;
        }
    }
    if (!found)
        fail(blob.name, "holds no record of format " + format_text(f) + " and name id " +
                            std::to_string(wanted));
    // The key descrambles a scrambled record; a plain record is plain.
    const mkn::key *k = nullptr;
    if (found->scrambled() && key) {
        // Compared before the read: a key with another id cannot descramble this record, and the
        // message can name both ids.
        if (mkn::key_id(*key) != found->key_id)
            fail(blob.name, "the record is scrambled under key id " +
                                std::to_string(found->key_id) + ", and the key's id is " +
                                std::to_string(mkn::key_id(*key)));
        k = &*key;
    }
    auto payload = view.read(f, wanted, k);
    if (!payload) fail(blob.name, "cannot read the record: " + payload.error_code().message());
    write_output(options.output, *payload);
    return 0;
}

int swap(const swap_options &options) {
    const bool in_place = options.in_place;
    // True when both or neither are given: with no --in-place and no output the two sides are
    // false and false, with both given they are true and true.
    if (in_place == !options.output.empty()) usage_error("swap: give either -o OUT or --in-place");
    if (in_place && options.file == "-")
        usage_error("swap: --in-place needs a file, not standard input");
    // A range loads only part of the file, and writing that part back would drop everything around
    // it.
    if (in_place && (options.range.offset != 0 || options.range.length))
        usage_error(
            "swap: --in-place replaces a whole file; with --offset or --length give -o OUT");
    const loaded_blob blob = load_blob(options.file, options.range);
    const std::optional<mkn::key> key = load_key(options.key_file);
    // A copy, because the blob as loaded is still needed afterwards to count its scrambled records
    // and to tell whether its checksum held.
    std::vector<std::byte> out = blob.bytes;  // host order
    if (!key) {
        warn_scrambled_without_key(blob);
        // A blob read in the opposite order is already converted.
        if (!blob.swapped && mkn::change_byte_order(out) != mkn::errc::ok)
            fail(blob.name, "cannot convert it to the opposite byte order");
    } else {
        // The key's conversion starts from the file's own bytes: a blob read in
        // the opposite order goes back to them (the plain conversion is its own
        // inverse) before it is converted with the key.
        if (blob.swapped && mkn::change_byte_order(out) != mkn::errc::ok)
            fail(blob.name, "cannot convert it back to its own byte order");
        std::uint32_t other_keys = 0;  // counted again below, for the wide records only
        if (mkn::change_byte_order(out, *key, &other_keys) != mkn::errc::ok)
            fail(blob.name, "cannot convert it to the opposite byte order");
        report_keyed_swap(blob, *key, other_keys);
    }
    // The conversion reverses the checksum word and recomputes a byte sum
    // at most; a word sum that held in one order rarely holds in the other.
    if (!checksum_problem(blob) && inspect(out).problem == ox_mkn_problem_checksum) {
        warn(blob.name,
             "its checksum is the word sum of the blob, which the conversion does not "
             "compute again: the blob written fails its checksum");
    }
    // Written last, after every step that can refuse the blob, so a failed conversion leaves the
    // file as it was under --in-place.
    write_output(in_place ? options.file : options.output, out,
                 in_place ? file_mode::keep_target : file_mode::usual);
    return 0;
}

int to_json(const json_options &options) {
    const std::optional<name_table> table = load_names(options.names);
    const loaded_blob blob = load_blob(options.file, options.range);
    const std::optional<mkn::key> key = load_key(options.key_file);
    // The checksum is only a warning here: the document is still written, and its records can be
    // inspected.
    warn_checksum(blob);
    write_output(options.output, blob_json_text(blob, table ? &*table : nullptr, key));
    return 0;
}

int build(const build_options &options) {
    const std::string name = display_name(options.document);
    const std::string text = read_text(options.document);
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error &e) {
        std::string message = e.what();
        // The library's message starts with a tag such as "[json.exception.parse_error.101] ".
        // Everything up to and including "] " goes, which leaves the text that gives the line and
        // column; a message without a tag is kept whole.
        if (const auto end = message.find("] "); end != std::string::npos)
            message.erase(0, end + 2);
        fail(name, "not JSON: " + message);
    }
    const std::optional<mkn::key> key = load_key(options.key_file);
    std::vector<std::string> warnings;
    const std::vector<std::byte> blob = json_to_blob(document, name, key, &warnings);
    for (const std::string &w : warnings) fmt::print(stderr, "mknt: {}\n", w);
    write_output(options.output, blob);
    return 0;
}

// --- the demonstration --------------------------------------------------------

namespace {

// These numbers must agree with the text of demo_header: the blob is built from the enum, while
// list and dump find the names through the header file.
enum : std::uint16_t {
    DEMO_GAIN = 1,
    DEMO_OFFSET = 2,
    DEMO_LABEL = 3,
    DEMO_TEMPERATURES = 10,
    DEMO_SERIAL = 11,
};

// Written out as names.h and read back by the name loader. The demo gives no enum name, so the
// loader has to find this enum by itself.
const char demo_header[] =
    "/* The names of the demo's records, as the producer's own header declares them. */\n"
    "typedef enum {\n"
    "    DEMO_GAIN = 1,          /* s16, section 1 */\n"
    "    DEMO_OFFSET = 2,        /* s16q16 fixed point, section 1 */\n"
    "    DEMO_LABEL = 3,         /* characters, section 1 */\n"
    "    DEMO_TEMPERATURES = 10, /* f32, section 2 */\n"
    "    DEMO_SERIAL = 11,       /* u32, section 2, scrambled */\n"
    "} ox_mkn_dnid;\n";

// The demo's default key, used when no --key-file is given: it exists to
// show scrambling and protects nothing.
const mkn::key sample_key = {0x6d, 0x6b, 0x6e, 0x74, 0x2d, 0x64, 0x65, 0x6d,
                             0x6f, 0x2d, 0x6b, 0x65, 0x79, 0x2d, 0x30, 0x31};

std::vector<std::byte> demo_blob(const mkn::key &demo_key) {
    auto created = mkn::store::create(112, 64);
    if (!created) fail("demo", "cannot create a store: " + created.error_code().message());
    mkn::store store = std::move(*created);
    const std::int16_t gain[] = {1, -2, 300};
    // The multiplication comes first because this is integer arithmetic: 3 * 65536 / 2 is 98304,
    // or 1.5 times 65536, while 3 / 2 * 65536 would lose the half.
    const std::int32_t offset[] = {3 * 65536 / 2, -65536 / 4};  // 1.5 and -0.25 in 16.16
    const float temperatures[] = {21.5f, 22.0f, 22.75f};
    const std::uint32_t serial[] = {20240611};
    // The braces run all the additions, from left to right, before the loop looks at the first
    // result. Records therefore enter the store in this order, and the first failure is the one
    // reported.
    for (mkn::errc e : {
             store.add(DEMO_GAIN, gain),
             store.add_raw(mkn::format::s16q16, DEMO_OFFSET, std::span<const std::int32_t>(offset)),
             store.add(DEMO_LABEL, std::string_view("left channel")),
             store.add(DEMO_TEMPERATURES, temperatures, mkn::section::second),
             store.add(DEMO_SERIAL, serial, mkn::section::second, &demo_key),
         }) {
        if (e != mkn::errc::ok)
            fail("demo", "cannot add a record: " + make_error_code(e).message());
    }
    const mkn::blob_view blob = store.prepare(mkn::blob_scope::both_sections);
    // Copied out because the store is local to this function and the bytes have to outlive it.
    return std::vector<std::byte>(blob.bytes().begin(), blob.bytes().end());
}

void show(const std::string &command) {
    fmt::print(stdout, "\n$ {}\n", command);
    flush_stdout();
}

}  // namespace

int demo(const demo_options &options) {
    namespace fs = std::filesystem;
    std::string directory = options.directory;
    const std::string &key_file = options.key_file;
    if (directory.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mknt-demo.XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
        // pattern holds the real path afterwards. It picks an unused name, so two demos at once do
        // not share a directory.
        if (::mkdtemp(pattern.data()) == nullptr)
            fail(pattern, std::string("cannot create a directory: ") + std::strerror(errno));
        directory = pattern;
    } else {
        std::error_code ec;
        fs::create_directories(directory, ec);
        if (ec) fail(directory, "cannot create the directory: " + ec.message());
    }
    const std::string header = directory + "/names.h";
    const std::string blob_file = directory + "/demo.mknt";
    // A caller's own key is used from its file and never copied anywhere;
    // only the sample key is written out, for the commands shown below.
    const std::optional<mkn::key> given = key_file.empty() ? std::nullopt : load_key(key_file);
    const std::string used_key_file = given ? key_file : directory + "/demo.key";

    const std::vector<std::byte> blob = demo_blob(given ? *given : sample_key);
    write_output(header, demo_header);
    if (!given) {
        // Stored as a line of hex that load_key reads back below, with the file mode for the owner
        // only.
        write_output(used_key_file, to_hex(std::as_bytes(std::span(sample_key))) + "\n",
                     file_mode::owner_only);
    }
    write_output(blob_file, blob);

    fmt::print(stdout,
               "mknt demo: a blob with records in both sections, one of them scrambled, and the "
               "C\nheader that names its records.\n\n");
    // Of the demo's own file names demo.mknt is the longest, so its path sets the column. A
    // caller's longer key path is not cut; it only pushes its description to the right.
    const std::size_t width = blob_file.size();
    fmt::print(stdout, "  {:<{}} the record names, as the producer's header declares them\n",
               header, width);
    fmt::print(stdout, "  {:<{}} the key that scrambles DEMO_SERIAL (its bytes are never shown)\n",
               used_key_file, width);
    fmt::print(stdout, "  {} the blob, {} bytes\n", blob_file, blob.size());

    show("mknt check " + blob_file);
    // The commands run as function calls, not as new processes. The options set here must match
    // the command line just shown, or a user who types that line gets other output.
    check_options checking;
    checking.files = {blob_file};
    if (check(checking) != 0) fail(blob_file, "the demo's blob does not check");
    show("mknt list " + blob_file + " --names " + header);
    list_options listing;
    listing.files = {blob_file};
    listing.names.header = header;
    list(listing);
    fmt::print(stdout, "\nWithout the key, dump passes over the scrambled record:\n");
    show("mknt dump " + blob_file + " --names " + header);
    dump_options dumping;
    dumping.files = {blob_file};
    dumping.names.header = header;
    // Keeps a key set in the user's environment out of this dump, which is meant to show the
    // scrambled record being passed over.
    dumping.key_from_environment = false;
    dumping.report_passed_over = false;  // the demo says so in its own words
    dump(dumping);
    show("mknt dump " + blob_file + " --names " + header + " --key-file " + used_key_file);
    // The same options are used again with only the key file added. A path that is not empty is
    // enough for dump to load the key, although key_from_environment is still off.
    dumping.key_file = used_key_file;
    dump(dumping);
    fmt::print(stdout, "\nMore: mknt json {} --names {} --key-file {}\n", blob_file, header,
               used_key_file);
    flush_stdout();
    return 0;
}

}  // namespace mknt
