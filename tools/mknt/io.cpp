#include "io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/core.h>

namespace mknt {

void fail(std::string_view file, std::string_view problem) {
    throw failure(status_bad_input, std::string(file) + ": " + std::string(problem));
}

void usage_error(std::string_view message) { throw failure(status_usage, std::string(message)); }

std::string display_name(const std::string &path, bool output) {
    if (path == "-") return output ? "standard output" : "standard input";
    return escaped(path);
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            out += fmt::format("\\x{:02x}", u);
        else
            out += c;
    }
    return out;
}

std::string system_reason(const char *what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

namespace {

// Reads everything from fd; the caller closes it.
std::vector<std::byte> read_all(int fd, const std::string &name, const input_limit &limit) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > limit.most)
        fail(name, size_refusal(limit, std::to_string(st.st_size) + " bytes"));
    std::vector<std::byte> out;
    std::byte chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) return out;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(name, system_reason("cannot read", errno));
        }
        if (out.size() + static_cast<std::size_t>(n) > limit.most)
            fail(name, size_refusal(limit, {}));
        try {
            out.insert(out.end(), chunk, chunk + n);
        } catch (const std::bad_alloc &) {
            fail(name, "out of memory after reading " + std::to_string(out.size()) + " bytes");
        }
    }
}

// Closes the descriptor on each way out, including a throw. Setting fd to -1 disarms it, which
// write_output does when it wants to close the file itself and see the result.
struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0) ::close(fd);
    }
};

void write_all(int fd, std::span<const std::byte> bytes, const std::string &name) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(name, system_reason("cannot write", errno));
        }
        // write may take only part of the bytes, so the loop goes on with the rest; an empty span
        // makes no call at all.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string size_refusal(const input_limit &limit, std::string_view size) {
    std::string text = "too large: " + (size.empty() ? "" : std::string(size) + ", ") +
                       "more than the " + std::to_string(limit.most) + " bytes mknt reads of " +
                       limit.kind;
    if (limit.option != nullptr) text += " (" + std::string(limit.option) + " N raises it)";
    return text;
}

input_limit &json_limit() {
    static input_limit limit{default_json_limit, "a JSON document", "--max-json"};
    return limit;
}

input_limit &header_limit() {
    static input_limit limit{default_header_limit, "a C header", "--max-header"};
    return limit;
}

std::vector<std::byte> read_input(const std::string &path, std::string_view shown_as,
                                  const input_limit &limit) {
    const std::string name = shown_as.empty() ? display_name(path) : std::string(shown_as);
    if (path == "-") return read_all(STDIN_FILENO, name, limit);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(name, system_reason("cannot open", errno));
    fd_closer closer{fd};
    return read_all(fd, name, limit);
}

input_file::input_file(const std::string &path) : name_(display_name(path)) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail(name_, system_reason("cannot open", errno));
    }
    struct stat st {};
    // If fstat fails, both flags stay false and the input is handled as a device: no known size,
    // and skip reads its way forward.
    if (::fstat(fd_, &st) == 0) {
        regular_ = S_ISREG(st.st_mode);
        pipe_ = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
        if (regular_) {
            size_ = static_cast<std::uint64_t>(st.st_size);
            // position_ is an absolute offset in the file, which skip relies on when it seeks. If
            // 100 bytes of a 300-byte standard input are already consumed, remaining() starts at
            // 200.
            const off_t at = ::lseek(fd_, 0, SEEK_CUR);  // standard input may stand anywhere
            position_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
        }
    }
}

input_file::~input_file() {
    if (fd_ > STDIN_FILENO) ::close(fd_);
}

std::optional<std::uint64_t> input_file::remaining() const {
    if (!regular_) return std::nullopt;
    // Reading a file that has grown since it was opened can carry position_ past size_; the test
    // gives 0 there instead of a wrapped unsigned difference.
    return position_ < size_ ? size_ - position_ : 0;
}

bool input_file::skip(std::uint64_t count) {
    if (regular_) {
        // Compares with what is left rather than adding count to position_, which could overflow
        // for a huge count. With size 100 and position 40, 60 lands on the end and 61 returns
        // false without moving.
        if (count > size_ - std::min(position_, size_)) return false;
        if (::lseek(fd_, static_cast<off_t>(position_ + count), SEEK_SET) < 0)
            fail(name_, system_reason("cannot seek", errno));
        position_ += count;
        return true;
    }
    std::byte chunk[65536];
    while (count > 0) {
        // What cannot be measured is skipped by reading and discarding, so a false result here has
        // consumed the input to its end.
        const std::size_t n =
            read(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof chunk)));
        if (n == 0) return false;
        count -= n;
    }
    return true;
}

std::size_t input_file::read(std::byte *out, std::size_t count) {
    std::size_t done = 0;
    // A pipe may deliver less than was asked for, so the loop continues until count is met or read
    // returns 0. Callers can therefore take a short result as the end.
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, count - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(name_, system_reason("cannot read", errno));
        }
        done += static_cast<std::size_t>(n);
    }
    position_ += done;
    return done;
}

std::optional<input_file::rest_count> input_file::count_rest(std::uint64_t most) {
    if (regular_) return rest_count{std::min(most, *remaining()), false};
    if (!pipe_) return std::nullopt;
    // What is there now, and no more than a megabyte of it: a writer that
    // keeps the pipe open, or one that never ends, delays nothing.
    constexpr std::uint64_t most_counted = std::uint64_t{1} << 20;
    std::uint64_t total = 0;
    bool ended = false;
    std::byte chunk[65536];
    while (total < std::min(most, most_counted)) {
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::min(most, most_counted) - total, sizeof chunk));
        const ssize_t n = ::read(fd_, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A failed read past the blob is only the end of the count.
            ended = n == 0;
            break;
        }
        total += static_cast<std::uint64_t>(n);
    }
    if (total == 0 && !ended) return std::nullopt;
    return rest_count{total, !ended && total < most};
}

std::string read_text(const std::string &path) {
    const std::vector<std::byte> bytes = read_input(path, {}, header_limit());
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

namespace {

// The temporary file being written, for the signal handler: a pointer to a
// name kept whole until it is cleared, read and unlinked with
// async-signal-safe calls only.
std::atomic<const char *> pending_temporary{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free);

extern "C" void remove_temporary(int signal_number) {
    if (const char *temporary = pending_temporary.load()) ::unlink(temporary);
    // Ended by the signal itself, as without the handler, once the handler
    // returns and the signal is no longer blocked.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Installs remove_temporary once, for each signal the process does not
// ignore: one ignored when mknt started (nohup, a background job) stays so.
void install_cleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : cleanup_signals) {
        struct sigaction old {};
        if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_temporary;
        sigemptyset(&action.sa_mask);
        for (const int other : cleanup_signals) sigaddset(&action.sa_mask, other);
        (void)::sigaction(signal_number, &action, nullptr);
    }
}

// The cleanup signals held back while a temporary comes into being or goes,
// so that the handler never sees a file without its name or a name without
// its file.
class signals_held {
public:
    signals_held() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal_number : cleanup_signals) sigaddset(&set, signal_number);
        (void)::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    signals_held(const signals_held &) = delete;
    signals_held &operator=(const signals_held &) = delete;
    ~signals_held() { (void)::sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_{};
};

// A name for the temporary beside real: real's own name and ".XXXXXX",
// with the name cut where the whole would be longer than the directory
// allows.
std::string temporary_pattern(const std::string &real) {
    const std::size_t slash = real.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : real.substr(0, slash + 1);
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const long name_max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    const std::size_t longest = name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX;
    constexpr std::size_t suffix = 7;  // ".XXXXXX"
    std::string name = real.substr(base);
    if (name.size() + suffix > longest) name.resize(longest > suffix ? longest - suffix : 1);
    return real.substr(0, base) + name + ".XXXXXX";
}

}  // namespace

void write_output(const std::string &path, std::span<const std::byte> bytes, file_mode how) {
    if (path == "-") {
        std::fflush(stdout);  // whatever stdio holds goes first
        write_all(STDOUT_FILENO, bytes, display_name(path, true));
        return;
    }
    const std::string shown = display_name(path, true);
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        // A device or a pipe (/dev/null, /dev/stdout, a fifo) is written
        // through; renaming a file over it would replace it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) fail(shown, system_reason("cannot open", errno));
        fd_closer closer{fd};
        write_all(fd, bytes, shown);
        closer.fd = -1;
        if (::close(fd) != 0) fail(shown, system_reason("cannot write", errno));
        return;
    }
    // A file the process may not write is refused as the shell refuses it,
    // though the directory would let it be replaced.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        fail(shown, system_reason("cannot write", errno));
    // A symbolic link keeps pointing where it did: its target is replaced.
    std::string real = path;
    if (exists) {
        if (char *resolved = ::realpath(path.c_str(), nullptr)) {
            real = resolved;
            std::free(resolved);
        }
    }
    mode_t mode = 0;
    if (how == file_mode::owner_only) {
        mode = 0600;
    } else if (exists) {
        mode = target.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    install_cleanup();
    std::string temporary = temporary_pattern(real);
    int fd = -1;
    {
        const signals_held held;
        fd = ::mkstemp(temporary.data());  // created 0600
        if (fd >= 0) pending_temporary.store(temporary.c_str());
    }
    if (fd < 0) fail(shown, system_reason("cannot create a file next to it", errno));
    try {
        fd_closer closer{fd};
        write_all(fd, bytes, shown);
        // The owner first: a change of owner clears the set-id bits, which
        // the mode then gives back.  Where the process may not give the
        // file away, the group alone, else neither.
        if (exists && (target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
            ::fchown(fd, target.st_uid, target.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), target.st_gid);
        if (::fchmod(fd, mode) != 0) fail(shown, system_reason("cannot set permissions", errno));
        closer.fd = -1;
        if (::close(fd) != 0) fail(shown, system_reason("cannot write", errno));
        const signals_held held;
        if (::rename(temporary.c_str(), real.c_str()) != 0)
            fail(shown, system_reason("cannot replace", errno));
        pending_temporary.store(nullptr);
    } catch (...) {
        const signals_held held;
        ::unlink(temporary.c_str());
        pending_temporary.store(nullptr);
        throw;
    }
}

void write_output(const std::string &path, std::string_view text, file_mode how) {
    write_output(path, std::as_bytes(std::span<const char>(text.data(), text.size())), how);
}

void refuse_terminal(const char *command, const char *what, const std::string &output, bool force) {
    if (force || output != "-" || ::isatty(STDOUT_FILENO) == 0) return;
    const bool dump = std::string_view(command) == "dump";  // it has no -o
    usage_error(
        std::string(command) + ": " + what + " is binary, and standard output is a terminal: " +
        (dump ? "redirect it, or give --force" : "give -o OUT, redirect it, or give --force"));
}

std::string_view trim(std::string_view s) {
    const char *space = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // The last search must succeed, since a non-space character was found. For "  ab\n", first is
    // 2 and the last is 3, giving length 2.
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

namespace {

std::optional<ox::mkn::key> key_from_hex(std::string_view text) {
    const std::optional<std::vector<std::byte>> bytes = from_hex(trim(text));
    // This size must agree with key::size(), the number of bytes copied below. White space between
    // digits is refused by from_hex, as only the ends are trimmed.
    if (!bytes || bytes->size() != 16) return std::nullopt;
    ox::mkn::key k{};
    std::memcpy(k.data(), bytes->data(), ox::mkn::key::size());
    return k;
}

}  // namespace

std::optional<ox::mkn::key> load_key(const std::string &key_file) {
    if (!key_file.empty()) {
        // The argument may be the key itself, typed in the wrong place: a
        // file that cannot be read is named by the option alone.
        const std::vector<std::byte> bytes = read_input(key_file, "--key-file", key_file_limit);
        if (bytes.size() == 16) {
            ox::mkn::key k{};
            std::memcpy(k.data(), bytes.data(), ox::mkn::key::size());
            return k;
        }
        const auto k = key_from_hex(
            std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        if (!k) fail(display_name(key_file), "a key file holds 16 raw bytes or 32 hex digits");
        return k;
    }
    const char *from_environment = std::getenv("MKNT_KEY");
    if (from_environment == nullptr || *from_environment == '\0') return std::nullopt;
    const auto k = key_from_hex(from_environment);
    if (!k) fail("MKNT_KEY", "the key must be 32 hex digits");
    return k;
}

std::string hex32(std::uint32_t value) { return fmt::format("0x{:08x}", value); }

std::string cut_text(std::string_view text, std::size_t most) {
    if (text.size() <= most + 16) return std::string(text);
    std::size_t end = most;
    // Back to the first byte of a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string to_hex(std::span<const std::byte> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::byte b : bytes) {
        const auto v = static_cast<unsigned>(b);
        out.push_back(digits[v >> 4]);
        out.push_back(digits[v & 15]);
    }
    return out;
}

std::optional<std::vector<std::byte>> from_hex(std::string_view text) {
    // An even length keeps index 2 * i + 1 within text below. Empty text passes and gives an empty
    // vector, not nullopt.
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::byte> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "7f", high is 7 and low is 15, giving 127. A "0x" prefix is refused, because digit
        // returns -1 for x.
        out[i] = static_cast<std::byte>(high * 16 + low);
    }
    return out;
}

}  // namespace mknt
