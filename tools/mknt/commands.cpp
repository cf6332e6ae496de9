#include "commands.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "blob.hpp"
#include "blob_json.hpp"
#include "io.hpp"
#include "names.hpp"
#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

std::optional<name_table> load_names(const names_option &names) {
    if (names.header.empty()) {
        if (!names.enum_name.empty()) usage_error("--enum needs --names HEADER");
        return std::nullopt;
    }
    return name_table::load(names.header, names.enum_name);
}

std::string format_text(mkn::format f) {
    const std::string_view name = mkn::format_name(f);
    return name.empty() ? std::to_string(static_cast<unsigned>(f)) : std::string(name);
}

// A format given on the command line: a name ("s16") or an id (0 to 255).
mkn::format parse_format(const std::string &text) {
    if (const auto f = mkn::format_from_name(text)) return *f;
    char *end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || id > 255 || text[0] == '-')
        usage_error("--format: \"" + text +
                    "\" is neither a format name (s8, u8, s16, ..., s8q8) "
                    "nor an id from 0 to 255");
    return static_cast<mkn::format>(id);
}

void flush_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("standard output", std::string("cannot write: ") + std::strerror(errno));
}

const mkn::key *pointer(const std::optional<mkn::key> &key) { return key ? &*key : nullptr; }

}  // namespace

int check(const check_options &options) {
    int status = 0;
    for (const std::string &path : options.files) {
        const std::string name = display_name(path);
        std::vector<std::byte> bytes;
        try {
            bytes = read_input(path);
        } catch (const failure &f) {
            flush_stdout();
            fmt::print(stderr, "mknt: {}\n", f.what());
            status = status_bad_input;
            continue;
        }
        const std::size_t file_length = bytes.size();
        blob_verdict verdict = examine(name, std::move(bytes));
        const mkn::blob_view view = verdict.blob.view();
        std::string rule;
        if (!verdict.problem) {
            const ox_mknt_header h = *view.header();
            const auto *data = reinterpret_cast<const std::uint8_t *>(view.bytes().data());
            const std::uint32_t byte_sum = ox_mkn_get_8bit_checksum(data + 24, h.size - 24);
            const std::uint32_t word_sum = ox_mkn_get_32bit_checksum(data, h.size) - h.checksum;
            const bool by_bytes = byte_sum == h.checksum;
            const bool by_words = word_sum == h.checksum;
            if (by_bytes && by_words)
                rule = "byte-sum and word-sum checksums";
            else if (by_bytes || by_words)
                rule = by_bytes ? "byte-sum checksum" : "word-sum checksum";
            else
                verdict.problem = "checksum " + hex32(h.checksum) +
                                  " matches neither the byte sum of its records (" +
                                  hex32(byte_sum) + ") nor the word sum of the blob (" +
                                  hex32(word_sum) + ")";
            if (!verdict.problem && !view.is_valid())
                verdict.problem = "rejected by ox_mkn_is_valid";
        }
        if (verdict.problem) {
            fmt::print(stdout, "{}: invalid: {}\n", name, *verdict.problem);
            status = status_bad_input;
            continue;
        }
        const std::uint32_t size = verdict.blob.size();
        std::string extra;
        if (file_length > size)
            extra = ", " + std::to_string(file_length - size) + " bytes after it ignored";
        fmt::print(stdout, "{}: valid: {} byte order, {} bytes, {} records, {}{}\n", name,
                   verdict.blob.swapped ? "opposite" : "host", size, view.walk().records, rule,
                   extra);
    }
    flush_stdout();
    return status;
}

int list(const list_options &options) {
    const loaded_blob blob = load_blob(options.file);
    const std::optional<name_table> table = load_names(options.names);
    struct row {
        mkn::record record;
        std::string name;
    };
    std::vector<row> rows;
    std::size_t name_width = 4;
    for (const mkn::record &r : blob.view().records()) {
        std::string name = "-";
        if (table) {
            if (auto found = table->find(r.name_id)) name = *found;
        }
        name_width = std::max(name_width, name.size());
        rows.push_back({r, std::move(name)});
    }
    if (options.as_json) {
        json out = json::array();
        for (const row &x : rows) {
            json j;
            j["offset"] = x.record.offset;
            j["size"] = x.record.size;
            j["format"] = format_text(x.record.data_format);
            j["key_id"] = x.record.key_id;
            j["name_id"] = x.record.name_id;
            if (table && x.name != "-") j["name"] = x.name;
            j["elements"] = x.record.element_count();
            out.push_back(std::move(j));
        }
        fmt::print(stdout, "{}\n", out.dump(2));
    } else {
        fmt::print(stdout, "{:>8} {:>8}  {:<6} {:>3} {:>7}  {:<{}} {:>8}\n", "offset", "size",
                   "format", "key", "name_id", "name", name_width, "elements");
        for (const row &x : rows) {
            const mkn::record &r = x.record;
            fmt::print(stdout, "{:>8} {:>8}  {:<6} {:>3} {:>7}  {:<{}} {:>8}\n", r.offset, r.size,
                       format_text(r.data_format), r.key_id, r.name_id, x.name, name_width,
                       r.element_count());
        }
    }
    flush_stdout();
    return 0;
}

int dump(const dump_options &options) {
    const loaded_blob blob = load_blob(options.file);
    const std::optional<name_table> table = load_names(options.names);
    const std::optional<mkn::key> key = options.key_file.empty() && !options.key_from_environment
                                            ? std::nullopt
                                            : load_key(options.key_file);
    mkn::print_options print;
    if (table) {
        print.header_text = table->text();
        print.enum_name = table->enum_name();
    }
    print.name_filter = options.name_filter;
    print.raw = options.raw;
    print.scramble_key = pointer(key);
    if (mkn::print(blob.view(), print) != mkn::errc::ok)
        fail(blob.name, "the library does not accept it as a blob");
    flush_stdout();
    return 0;
}

int get(const get_options &options) {
    const mkn::format f = parse_format(options.format);
    const loaded_blob blob = load_blob(options.file);
    const std::optional<mkn::key> key = load_key(options.key_file);
    const mkn::blob_view view = blob.view();
    std::optional<mkn::record> found;
    for (const mkn::record &r : view.records()) {
        if (r.data_format == f && r.name_id == options.name) {
            found = r;
            break;
        }
    }
    if (!found)
        fail(blob.name, "holds no record of format " + format_text(f) + " and name id " +
                            std::to_string(options.name));
    // The key descrambles a scrambled record; a plain record is plain.
    const mkn::key *k = nullptr;
    if (found->scrambled() && key) {
        if (mkn::key_id(*key) != found->key_id)
            fail(blob.name, "the record is scrambled under key id " +
                                std::to_string(found->key_id) + ", and the key's id is " +
                                std::to_string(mkn::key_id(*key)));
        k = &*key;
    }
    auto payload = view.read(f, options.name, k);
    if (!payload) fail(blob.name, "cannot read the record: " + payload.error_code().message());
    write_output(options.output, *payload);
    return 0;
}

int swap(const swap_options &options) {
    const bool in_place = options.in_place;
    if (in_place == !options.output.empty()) usage_error("swap: give either -o OUT or --in-place");
    if (in_place && options.file == "-")
        usage_error("swap: --in-place needs a file, not standard input");
    const loaded_blob blob = load_blob(options.file);
    std::vector<std::byte> out = blob.bytes;  // host order; the file's own order when not swapped
    if (!blob.swapped && mkn::change_byte_order(out) != mkn::errc::ok)
        fail(blob.name, "cannot convert it to the opposite byte order");
    write_output(in_place ? options.file : options.output, out,
                 in_place ? file_mode::keep_target : file_mode::usual);
    return 0;
}

int to_json(const json_options &options) {
    const loaded_blob blob = load_blob(options.file);
    const std::optional<name_table> table = load_names(options.names);
    const std::optional<mkn::key> key = load_key(options.key_file);
    const json document = blob_to_json(blob, table ? &*table : nullptr, key);
    write_output(options.output, document.dump(2) + "\n");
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
        if (const auto end = message.find("] "); end != std::string::npos)
            message.erase(0, end + 2);
        fail(name, "not JSON: " + message);
    }
    const std::optional<mkn::key> key = load_key(options.key_file);
    write_output(options.output, json_to_blob(document, name, key));
    return 0;
}

// --- the demonstration --------------------------------------------------------

namespace {

enum : std::uint16_t {
    DEMO_GAIN = 1,
    DEMO_OFFSET = 2,
    DEMO_LABEL = 3,
    DEMO_TEMPERATURES = 10,
    DEMO_SERIAL = 11,
};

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
    const std::int32_t offset[] = {3 * 65536 / 2, -65536 / 4};  // 1.5 and -0.25 in 16.16
    const float temperatures[] = {21.5f, 22.0f, 22.75f};
    const std::uint32_t serial[] = {20240611};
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
        write_output(used_key_file, to_hex(std::as_bytes(std::span(sample_key))) + "\n",
                     file_mode::owner_only);
    }
    write_output(blob_file, blob);

    fmt::print(stdout,
               "mknt demo: a blob with records in both sections, one of them scrambled, and the "
               "C\nheader that names its records.\n\n");
    const std::size_t width = blob_file.size();
    fmt::print(stdout, "  {:<{}} the record names, as the producer's header declares them\n",
               header, width);
    fmt::print(stdout, "  {:<{}} the key that scrambles DEMO_SERIAL (its bytes are never shown)\n",
               used_key_file, width);
    fmt::print(stdout, "  {} the blob, {} bytes\n", blob_file, blob.size());

    show("mknt check " + blob_file);
    check_options checking;
    checking.files = {blob_file};
    if (check(checking) != 0) fail(blob_file, "the demo's blob does not check");
    show("mknt list " + blob_file + " --names " + header);
    list_options listing;
    listing.file = blob_file;
    listing.names.header = header;
    list(listing);
    fmt::print(stdout, "\nWithout the key, dump passes over the scrambled record:\n");
    show("mknt dump " + blob_file + " --names " + header);
    dump_options dumping;
    dumping.file = blob_file;
    dumping.names.header = header;
    dumping.key_from_environment = false;
    dump(dumping);
    show("mknt dump " + blob_file + " --names " + header + " --key-file " + used_key_file);
    dumping.key_file = used_key_file;
    dump(dumping);
    fmt::print(stdout, "\nMore: mknt json {} --names {} --key-file {}\n", blob_file, header,
               used_key_file);
    flush_stdout();
    return 0;
}

}  // namespace mknt
