// Files, standard streams, keys and errors for mknt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ox_mkn.hpp"

namespace mknt {

// Exit statuses.
inline constexpr int status_bad_input = 1;
inline constexpr int status_usage = 2;

// A failure that ends the command: main prints what() as one line on
// standard error and exits with status.
class failure : public std::runtime_error {
public:
    failure(int status, const std::string &message)
        : std::runtime_error(message), status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

// "FILE: problem", exit status 1.
[[noreturn]] void fail(std::string_view file, std::string_view problem);
// A usage error, exit status 2.
[[noreturn]] void usage_error(std::string_view message);

// How a path is named in messages: "-" is standard input (or output), and
// any other name escaped, so that a name cannot make a line of its own.
std::string display_name(const std::string &path, bool output = false);
// Text with its control characters (and DEL) as \xNN: one line, whatever
// it holds.
std::string escaped(std::string_view text);

// The most bytes mknt reads of an input that it reads whole, by kind, so
// that a stray large file or a device such as /dev/zero is refused by name
// instead of filling memory.  Blobs have none of their own: a blob is read
// only as far as its header claims, at most 4 GiB.
struct input_limit {
    std::uint64_t most;
    const char *kind;    // "a JSON document"
    const char *option;  // the option that raises it, or nullptr
};
inline constexpr std::uint64_t default_json_limit = std::uint64_t{64} << 20;
inline constexpr std::uint64_t default_header_limit = std::uint64_t{16} << 20;
inline constexpr input_limit key_file_limit = {4096, "a key file", nullptr};
// The limits in force for JSON documents (build's --max-json) and C headers
// of names (--max-header): mknt reads one command line per process, whose
// options set them before any input is read.
input_limit &json_limit();
input_limit &header_limit();

// "too large: SIZE, more than the N bytes mknt reads of KIND (OPTION N
// raises it)": size is how much there is ("3221225472 bytes"), when known.
std::string size_refusal(const input_limit &limit, std::string_view size);

// The whole content of a file, or of standard input for "-".  Fails with
// the file's name (or shown_as, when given: a file name that must not be
// repeated) and the system's reason when it cannot be read, and when it is
// longer than limit.most bytes (a regular file by its size, before anything
// is read); memory running out while it is read is a failure that names it.
std::vector<std::byte> read_input(const std::string &path, std::string_view shown_as,
                                  const input_limit &limit);
// A C header of names, within header_limit().
std::string read_text(const std::string &path);

// A file read a piece at a time, from its start or from an offset, so that
// nothing is read before it is asked for.  "-" is standard input.
class input_file {
public:
    explicit input_file(const std::string &path);  // fails when it cannot be opened
    input_file(const input_file &) = delete;
    input_file &operator=(const input_file &) = delete;
    ~input_file();

    const std::string &name() const { return name_; }
    // The bytes from the current position to the end, when the file is a
    // regular file (whose size is known); nullopt for pipes and devices.
    std::optional<std::uint64_t> remaining() const;
    // Moves past count bytes: false when the file ends first.
    bool skip(std::uint64_t count);
    // Reads up to count bytes into out; fewer only at the end of the file.
    std::size_t read(std::byte *out, std::size_t count);
    // The bytes left, most at most: for a regular file by its size; for a
    // pipe, only those that are there already (read without waiting for
    // more, so a writer that never closes holds nothing up), and then said
    // as at least that many; nullopt for anything else (a device may never
    // end) and for a pipe that holds none yet.
    struct rest_count {
        std::uint64_t bytes = 0;
        bool at_least = false;  // more may follow
    };
    std::optional<rest_count> count_rest(std::uint64_t most);

private:
    std::string name_;
    int fd_ = -1;
    bool regular_ = false;
    bool pipe_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;  // of a regular file
};

// The permissions of a file that write_output creates.
enum class file_mode {
    usual,        // those of the file it replaces, else 0666 less the umask
    keep_target,  // the same, said where replacing is the point (swap --in-place)
    owner_only,   // 0600, from the moment it exists: for keys
};

// Writes bytes to a file, or to standard output for "-".  A file is written
// to a temporary file in the same directory and renamed over the target
// once complete, so a failed write leaves no partial file behind, and
// SIGINT, SIGTERM or SIGHUP meanwhile removes the temporary before the
// signal ends the process.  An existing target keeps its permissions, and
// its owner and group where the process may set them; one the process may
// not write is refused, as the shell's ">" refuses it.  The target's name is
// replaced: other hard links to the old file keep the old bytes, and a
// symbolic link keeps pointing where it did, at the new file.  A device or
// a pipe given as the target is written through instead.
void write_output(const std::string &path, std::span<const std::byte> bytes,
                  file_mode how = file_mode::usual);
void write_output(const std::string &path, std::string_view text, file_mode how = file_mode::usual);

// Binary output is not written to a terminal, where it would garble the
// screen: a usage error ("get: the payload is binary, and standard output is
// a terminal: ...") when output is "-", standard output is a terminal and
// force is false.
void refuse_terminal(const char *command, const char *what, const std::string &output, bool force);

// The key for scrambled records: from key_file when given (16 raw bytes, or
// 32 hex digits with optional surrounding white space), else from the
// environment variable MKNT_KEY (32 hex digits), else none.  The key's
// bytes never appear in a message.
std::optional<ox::mkn::key> load_key(const std::string &key_file);

// A value of T read from p at any alignment, in host byte order.
template <class T>
T load(const std::byte *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint32_t load_u32(const std::byte *p) { return load<std::uint32_t>(p); }

// "what: <the C library's text for error>", for failures of system calls.
std::string system_reason(const char *what, int error);

// s without the white space (space, tab, newline, vertical tab, form feed,
// carriage return) at either end.
std::string_view trim(std::string_view s);

// "0x0000abcd".
std::string hex32(std::uint32_t value);
// Text for a message: cut after about most bytes (never inside a UTF-8
// sequence) and followed by its whole size, so that a value of megabytes
// does not make a line of megabytes.
std::string cut_text(std::string_view text, std::size_t most = 64);
// Bytes as lower-case hex digits, and back (nullopt for anything else).
std::string to_hex(std::span<const std::byte> bytes);
std::optional<std::vector<std::byte>> from_hex(std::string_view text);

}  // namespace mknt
