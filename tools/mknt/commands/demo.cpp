/*
 * Builds a small blob in memory, writes it to a directory with a header of names and, unless the
 * caller gave a key, a key file, then runs check, list and dump on the files. The commands are
 * called as functions in this process, each after a printed line showing the equivalent shell
 * command. The files must be written first, because the commands read them back by path. The
 * record ids tie the parts together: the blob stores them and the header gives them their names.
 */
#include "demo.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "check.hpp"
#include "dump.hpp"
#include "list.hpp"
#include "report.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

// The ids stored in the blob. They must equal the values in demo_header below, since list and dump
// take the names from that text and not from this enum; a change to one alone would show records
// under wrong names or none.
enum : std::uint16_t {
    DEMO_GAIN = 1,
    DEMO_OFFSET = 2,
    DEMO_LABEL = 3,
    DEMO_TEMPERATURES = 10,
    DEMO_SERIAL = 11,
};

// Written unchanged to names.h, so this is data that the commands parse, not a declaration the
// compiler sees. Its notes on format and section describe the calls in demo_blob and need to
// change with them.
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

// Only the serial record is given the key, so the other four can be read without it.
std::vector<std::byte> demo_blob(const mkn::key &demo_key) {
    auto created = mkn::store::create(112, 64);
    if (!created) fail("demo", "cannot create a store: " + created.error_code().message());
    mkn::store store = std::move(*created);
    const std::int16_t gain[] = {1, -2, 300};
    const double offset[] = {1.5, -0.25};  // held exactly by s16q16
    const float temperatures[] = {21.5f, 22.0f, 22.75f};
    const std::uint32_t serial[] = {20240611};
    // The braced list is evaluated in full, left to right, before the loop starts: all five adds
    // run even when an early one fails, and the first error in that order is the one reported.
    for (mkn::errc e : {
             store.add(DEMO_GAIN, gain),
             store.add_values(mkn::format::s16q16, DEMO_OFFSET, offset),
             store.add(DEMO_LABEL, std::string_view("left channel")),
             store.add(DEMO_TEMPERATURES, temperatures, mkn::section::second),
             store.add(DEMO_SERIAL, serial, mkn::section::second, demo_key),
         }) {
        if (e != mkn::errc::ok)
            fail("demo", "cannot add a record: " + make_error_code(e).message());
    }
    const mkn::blob_view blob = store.prepare(mkn::blob_scope::both_sections);
    // Copied into a vector because the store is a local and ends with this function.
    return std::vector<std::byte>(blob.bytes().begin(), blob.bytes().end());
}

void declare_demo(CLI::App &command, demo_options &o) {
    command
        .add_option("--dir", o.directory, "Directory for the files (default: a new one in /tmp)")
        ->type_name("DIR");
    command
        .add_option("--key-file", o.key_file,
                    "Key for the scrambled record: 16 raw bytes or 32 hex digits (default: a "
                    "sample key, written to the directory as demo.key)")
        ->type_name("KEYFILE");
    command.add_flag("--force", o.force, "Replace the demo's files in DIR when it holds them");
}

// Prints a command line but does not run it. The caller follows it with the matching function
// call, so the text and the options set there have to be kept in step. The flush puts the line out
// before the command produces its own output.
void show(const std::string &command) {
    fmt::print(stdout, "\n$ {}\n", command);
    flush_stdout();
}

}  // namespace

int demo(const demo_options &options) {
    namespace fs = std::filesystem;
    std::string directory = options.directory;
    const std::string &key_file = options.key_file;
    // An empty TMPDIR counts as unset, giving /tmp. mkdtemp replaces the six X characters in
    // place, so pattern holds the real directory name after the call and must be a writable
    // string.
    if (directory.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mknt-demo.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            fail(pattern, std::string("cannot create a directory: ") + std::strerror(errno));
        directory = pattern;
    } else {
        std::error_code ec;
        // A directory that already exists is not an error here; files in it are dealt with below.
        fs::create_directories(directory, ec);
        if (ec) fail(directory, "cannot create the directory: " + ec.message());
    }
    const std::string header = directory + "/names.h";
    const std::string blob_file = directory + "/demo.mknt";
    // A caller's own key is used from its file and never copied anywhere;
    // only the sample key is written out, for the commands shown below.
    const std::optional<mkn::key> given = key_file.empty() ? std::nullopt : load_key(key_file);
    const std::string used_key_file = given ? key_file : directory + "/demo.key";
    if (!options.force) {
        std::string there;
        // A caller's own key file is left out, as an empty string, because the demo does not write
        // it. lstat does not follow symbolic links, so even a dangling link counts as a file that
        // is there. The substr drops the directory and its slash: "/tmp/d/names.h" is listed as
        // "names.h".
        for (const std::string &file : {header, blob_file, given ? std::string() : used_key_file}) {
            struct stat st {};
            if (!file.empty() && ::lstat(file.c_str(), &st) == 0)
                there += (there.empty() ? "" : ", ") + file.substr(directory.size() + 1);
        }
        if (!there.empty())
            fail(directory, "already holds the demo's " + there + ": give --force to replace them");
    }

    const std::vector<std::byte> blob = demo_blob(given ? *given : sample_key);
    write_output(header, demo_header);
    if (!given) {
        // The 16 key bytes become 32 hex digits and a newline, one of the forms --key-file
        // accepts.
        write_output(used_key_file, to_hex(std::as_bytes(std::span(sample_key))) + "\n",
                     file_mode::owner_only);
    }
    write_output(blob_file, blob);

    fmt::print(stdout,
               "mknt demo: a blob with records in both sections, one of them scrambled, and the "
               "C\nheader that names its records.\n\n");
    // The longest of the three names the demo makes itself ("/demo.mknt" is 10 characters,
    // "/demo.key" 9, "/names.h" 8), so the descriptions line up. A longer path to a caller's key
    // only pushes its own description to the right.
    const std::size_t width = blob_file.size();
    fmt::print(stdout, "  {:<{}} the record names, as the producer's header declares them\n",
               header, width);
    fmt::print(stdout, "  {:<{}} the key that scrambles DEMO_SERIAL (its bytes are never shown)\n",
               used_key_file, width);
    fmt::print(stdout, "  {} the blob, {} bytes\n", blob_file, blob.size());

    show("mknt check " + blob_file);
    check_options checking;
    checking.files = {blob_file};
    // A blob the demo has just built must be valid, so any other status ends the demo.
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
    // Otherwise a key in MKNT_KEY could unscramble the record and contradict the line printed
    // above.
    dumping.key_from_environment = false;
    dumping.report_passed_over = false;  // the demo says so in its own words
    dump(dumping);
    show("mknt dump " + blob_file + " --names " + header + " --key-file " + used_key_file);
    // The same options are used again with only the key file added, so the two dumps differ by the
    // key alone.
    dumping.key_file = used_key_file;
    dump(dumping);
    fmt::print(stdout, "\nMore: mknt json {} --names {} --key-file {}\n", blob_file, header,
               used_key_file);
    flush_stdout();
    return 0;
}

const command demo_command = {
    "demo", "Build a sample blob and its header of names, and show check, list and dump",
    declare<demo_options, declare_demo, demo>};

}  // namespace mknt
