#include "scanner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fmt/core.h>

#include "blob.hpp"
#include "io.hpp"
#include "ox_mkn.hpp"
#include "report.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

found_blob from_library(const ox_mkn_found_blob &b) {
    return found_blob{b.offset, b.size, b.byte_order == ox_mkn_order_opposite, b.record_count,
                      checksum_rule_text(b.checksum_rule)};
}

// The finder's result codes as the tool's failures.
void check_code(std::int32_t code) {
    if (code == ox_mkn_no_memory) throw std::bad_alloc();
    if (code != ox_mkn_ok)
        fail("mknt",
             std::string("the library's finder refused a window: ") + ox_mkn_result_name(code));
}

struct finder_owner {
    ox_mkn_finder *finder = ox_mkn_finder_create();
    finder_owner() {
        if (finder == nullptr) throw std::bad_alloc();
    }
    finder_owner(const finder_owner &) = delete;
    finder_owner &operator=(const finder_owner &) = delete;
    ~finder_owner() { ox_mkn_finder_free(finder); }
};

struct fd_owner {
    int fd;
    bool owned;
    ~fd_owner() {
        if (owned) ::close(fd);
    }
};

}  // namespace

std::vector<found_blob> scan_bytes(std::span<const std::byte> bytes) {
    const mkn::result<std::vector<mkn::found_blob>> found = mkn::find_blobs(bytes);
    if (!found) {
        if (found.error() == mkn::errc::no_memory) throw std::bad_alloc();
        fail("mknt", "the library's finder failed: " + found.error_code().message());
    }
    std::vector<found_blob> out;
    out.reserve(found->size());
    for (const mkn::found_blob &b : *found) out.push_back(from_library(b));
    return out;
}

std::vector<found_blob> scan_stream(const read_function &read, std::size_t window_size,
                                    std::optional<std::uint64_t> stream_end,
                                    std::size_t most_blobs) {
    // No window longer than a descriptor holds; that is longer than any blob.
    constexpr std::uint64_t most_window = UINT32_MAX;
    window_size = std::clamp<std::size_t>(window_size, 64, most_window);
    const finder_owner owner;
    std::vector<found_blob> out;
    std::vector<std::byte> buffer;
    std::uint64_t base = 0;  // the stream offset of buffer's first byte
    std::size_t length = 0;  // bytes of buffer that hold the stream from base on
    // The stream's length when told (UINT64_MAX: not known); nothing past
    // it is read.
    const std::uint64_t told = stream_end.value_or(UINT64_MAX);
    check_code(ox_mkn_finder_set_stream_end(owner.finder, told));
    bool end = told == 0;
    // Reads on until length bytes are at hand or the stream ends.  The
    // buffer grows with what arrives, not to what a candidate claims: a
    // false one may claim gigabytes of a stream that ends sooner.
    const auto fill = [&](std::size_t want) {
        while (!end && length < want) {
            if (buffer.size() - length < window_size && buffer.size() < want)
                buffer.resize(std::min(want, std::max(length + window_size, 2 * length)));
            const std::uint64_t room =
                std::min<std::uint64_t>(buffer.size() - length, told - base - length);
            const std::size_t n =
                read(std::span<std::byte>(buffer.data() + length, static_cast<std::size_t>(room)));
            length += n;
            if (n == 0 || base + length == told) end = true;
        }
    };
    fill(window_size);
    std::uint64_t from = 0;
    ox_mkn_found_blob found[256];
    for (;;) {
        const ox_mkn_buffer window{buffer.data(), static_cast<std::uint32_t>(length)};
        ox_mkn_find_status status{};
        check_code(ox_mkn_find_blob(owner.finder, &window, base, from, end ? ox_mkn_find_last : 0,
                                    found, std::size(found), &status));
        for (std::uint32_t i = 0; i < status.count; ++i) out.push_back(from_library(found[i]));
        if (most_blobs != 0 && out.size() >= most_blobs) {
            out.resize(most_blobs);
            return out;
        }
        from = status.resume;
        if (status.state == ox_mkn_find_done) return out;
        if (status.state != ox_mkn_find_window) continue;  // more: the same window again
        if (end) fail("mknt", "the library's finder asked for bytes after the end of the stream");
        // The next window starts at resume with the bytes kept from there
        // on.  It holds what the candidate there needs, and at least twice
        // the bytes kept, as the finder asks for linear total time.
        const std::size_t kept = static_cast<std::size_t>(base + length - status.resume);
        std::memmove(buffer.data(), buffer.data() + (length - kept), kept);
        base = status.resume;
        length = kept;
        const std::uint64_t needed = status.need_end > base ? status.need_end - base : 0;
        const auto next = static_cast<std::size_t>(std::min<std::uint64_t>(
            most_window, std::max<std::uint64_t>({window_size, needed, 2 * std::uint64_t{kept}})));
        // Give back what a long candidate made the buffer hold.
        if (buffer.size() > 2 * std::max(next, window_size)) {
            buffer.resize(std::max(next, length));
            buffer.shrink_to_fit();
        }
        fill(next);
    }
}

read_function file_reader(int fd, const std::string &name, std::optional<std::uint64_t> expected,
                          std::uint64_t &count) {
    return [fd, name, expected, &count](std::span<std::byte> into) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(fd, into.data(), into.size());
            if (n > 0) {
                count += static_cast<std::uint64_t>(n);
                return static_cast<std::size_t>(n);
            }
            if (n == 0) {
                // Ending early is truncation only when the file says so: a
                // file of the kernel's may give fewer bytes than its size.
                struct stat st {};
                if (expected && count < *expected && ::fstat(fd, &st) == 0 &&
                    static_cast<std::uint64_t>(st.st_size) < *expected)
                    fail(name, "it was truncated while it was scanned, from " +
                                   std::to_string(*expected) + " bytes to " +
                                   std::to_string(st.st_size) +
                                   ": the scan cannot tell which blobs it held");
                return 0;
            }
            if (errno != EINTR) fail(name, system_reason("cannot read", errno));
        }
    };
}

namespace {

// Moves past count bytes of fd: by seeking in a regular file, else by
// reading.  False when the file ends first.
bool skip_bytes(int fd, bool regular, std::uint64_t count, const std::string &name) {
    if (count == 0) return true;
    if (regular) {
        struct stat st {};
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0 || ::fstat(fd, &st) != 0) fail(name, system_reason("cannot seek", errno));
        if (static_cast<std::uint64_t>(st.st_size) - static_cast<std::uint64_t>(at) <= count)
            return false;
        if (::lseek(fd, static_cast<off_t>(count), SEEK_CUR) < 0)
            fail(name, system_reason("cannot seek", errno));
        return true;
    }
    std::byte chunk[65536];
    while (count > 0) {
        const ssize_t n = ::read(
            fd, chunk, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof chunk)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(name, system_reason("cannot read", errno));
        if (n == 0) return false;
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// "\rmknt: FILE: scanned 512 MiB of 3072 MiB" on standard error, every
// 64 MiB, and the line cleared at the end.
class progress_line {
public:
    progress_line(const std::string &file, std::optional<std::uint64_t> total)
        : file_(file), total_(total) {}
    progress_line(const progress_line &) = delete;
    progress_line &operator=(const progress_line &) = delete;
    ~progress_line() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    void at(std::uint64_t count) {
        constexpr std::uint64_t step = std::uint64_t{64} << 20;
        if (count < next_) return;
        next_ = count - count % step + step;
        std::fflush(stdout);
        if (total_)
            std::fprintf(stderr, "\rmknt: %s: scanned %llu MiB of %llu MiB", file_.c_str(),
                         static_cast<unsigned long long>(count >> 20),
                         static_cast<unsigned long long>(*total_ >> 20));
        else
            std::fprintf(stderr, "\rmknt: %s: scanned %llu MiB", file_.c_str(),
                         static_cast<unsigned long long>(count >> 20));
        std::fflush(stderr);
        shown_ = true;
    }

private:
    std::string file_;
    std::optional<std::uint64_t> total_;
    std::uint64_t next_ = std::uint64_t{64} << 20;
    bool shown_ = false;
};

}  // namespace

scan_report scan_file(const std::string &path, const scan_settings &settings) {
    scan_report report;
    report.file = display_name(path);
    report.offset = settings.offset;
    const bool standard_input = path == "-";
    const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(report.file, system_reason("cannot open", errno));
    const fd_owner owner{fd, !standard_input};
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(report.file, system_reason("cannot read", errno));
    // A regular file read from its start has a length to reach; a pipe, a
    // device or standard input (which may have been read from already) ends
    // where it ends.
    const bool regular = S_ISREG(st.st_mode);
    const bool from_start = regular && ::lseek(fd, 0, SEEK_CUR) == 0;
    if (!skip_bytes(fd, regular, settings.offset, report.file))
        fail(report.file, "nothing at offset " + std::to_string(settings.offset));
    // The bytes a regular file read from its start holds from the offset on,
    // within the length: the count it must reach.
    std::optional<std::uint64_t> expected;
    if (from_start) {
        expected = static_cast<std::uint64_t>(st.st_size) - settings.offset;
        if (settings.length) expected = std::min(*expected, *settings.length);
    }
    if (regular) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A file of the kernel's may say 0 and hold more: its size tells nothing.
    const std::optional<std::uint64_t> told = expected && st.st_size > 0 ? expected : std::nullopt;
    std::uint64_t count = 0;
    const read_function from_file = file_reader(fd, report.file, expected, count);
    const std::uint64_t most = settings.length.value_or(UINT64_MAX);
    std::optional<progress_line> progress;
    if (settings.progress && ::isatty(STDERR_FILENO) != 0 &&
        (!expected || *expected >= settings.progress_from))
        progress.emplace(report.file, expected);
    const read_function read = [&](std::span<std::byte> into) -> std::size_t {
        if (count >= most) return 0;
        const std::size_t n = from_file(into.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), most - count))));
        if (progress) progress->at(count);
        return n;
    };
    report.blobs = scan_stream(read, std::size_t{1} << 20, told, settings.most_blobs);
    report.limited = settings.most_blobs != 0 && report.blobs.size() == settings.most_blobs;
    for (found_blob &b : report.blobs) b.offset += settings.offset;
    report.length = count;
    return report;
}

std::string scan_text(const scan_report &report) {
    std::string out;
    for (const found_blob &b : report.blobs) {
        out += fmt::format("{}: offset {} (0x{:x}): {} bytes, {} byte order, {}, {}\n", report.file,
                           b.offset, b.offset, b.size, b.opposite ? "opposite" : "host",
                           count_of(b.records, "record"), b.checksum);
    }
    return out;
}

nlohmann::ordered_json scan_json(const scan_report &report) {
    nlohmann::ordered_json blobs = nlohmann::ordered_json::array();
    for (const found_blob &b : report.blobs) {
        nlohmann::ordered_json j;
        j["offset"] = b.offset;
        j["size"] = b.size;
        j["byte_order"] = b.opposite ? "opposite" : "host";
        j["records"] = b.records;
        // The rule whose words check uses are the blob's.
        std::uint32_t rule = 0;
        for (const std::uint32_t r :
             {ox_mkn_checksum_byte_sum, ox_mkn_checksum_word_sum, ox_mkn_checksum_both})
            if (checksum_rule_text(r) == b.checksum) rule = r;
        j["checksum"] = checksum_rule_name(rule);
        blobs.push_back(std::move(j));
    }
    nlohmann::ordered_json j;
    j["file"] = report.file;
    j["offset"] = report.offset;
    j["length"] = report.length;
    j["blobs"] = std::move(blobs);
    return j;
}

}  // namespace mknt
