#include "scan.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "blob.hpp"
#include "io.hpp"
#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

constexpr std::uint32_t opposite_magic = __builtin_bswap32(mkn::magic);

// The first byte of a blob in host order and in the opposite order.
std::byte first_byte(std::uint32_t word) {
    std::byte b[4];
    std::memcpy(b, &word, sizeof b);
    return b[0];
}

// What the bytes at hand say of a candidate.
struct look {
    std::optional<found_blob> blob;  // a blob that holds
    std::size_t need = 0;            // nonzero: undecided until this many bytes are at hand
};

// Judges the candidate at the start of at.  complete: at runs to the end of
// the file; otherwise more bytes may follow, and a candidate that needs them
// is left undecided.  The record chain is walked on the stored words, in
// the candidate's own byte order, before anything is copied or summed: most
// false candidates end at their size word or their first record.
look judge_candidate(std::span<const std::byte> at, bool complete, std::uint64_t offset) {
    const std::size_t header = mkn::blob_header_size;
    if (at.size() < header) return {std::nullopt, complete ? 0 : header};
    const std::uint32_t first = load_u32(at.data());
    const bool opposite = first == opposite_magic;
    if (!opposite && first != mkn::magic) return {};
    auto word = [&](std::size_t at_offset) {
        const std::uint32_t v = load_u32(at.data() + at_offset);
        return opposite ? __builtin_bswap32(v) : v;
    };
    const std::uint32_t size = word(4);
    if (size < header || (complete && size > at.size())) return {};
    std::size_t next = header;
    while (next < size) {
        if (size - next < mkn::record_header_size) return {};
        if (next + mkn::record_header_size > at.size()) return {std::nullopt, next + 8};
        const std::uint32_t record = word(next);
        if (record < mkn::record_header_size || record > size - next) return {};
        next += record;
    }
    if (size > at.size()) return {std::nullopt, size};

    const std::span<const std::byte> candidate = at.first(size);
    host_verdict verdict;
    if (opposite) {
        std::vector<std::byte> copy(candidate.begin(), candidate.end());
        if (mkn::change_byte_order(copy) != mkn::errc::ok) return {};
        verdict = judge_host_blob(copy, true);
    } else {
        verdict = judge_host_blob(candidate, false);
    }
    if (verdict.problem) return {};
    return {found_blob{offset, size, opposite, verdict.records, verdict.checksum}, 0};
}

struct window_progress {
    std::size_t next;  // the first position not yet judged
    std::size_t need;  // nonzero: the candidate at next needs this many bytes from it
};

// Judges every position of window from `from` on whose header lies inside
// it, appending the blobs found (offsets counted from base).  Stops early at
// a candidate it cannot decide without more bytes.
//
// Candidates are found sixteen bytes at a time: one compare of each byte
// with the two possible first bytes of a blob, and the whole first word
// compared only where one of them stands.  The vector type compiles to SIMD
// compares where the target has them and to plain code elsewhere.
window_progress scan_window(std::span<const std::byte> window, std::size_t from, bool complete,
                            std::uint64_t base, std::vector<found_blob> &out) {
    using lanes = unsigned char __attribute__((vector_size(16)));
    const std::byte host_first = first_byte(mkn::magic);
    const std::byte opposite_first = first_byte(opposite_magic);
    lanes host_lanes;
    lanes opposite_lanes;
    std::memset(&host_lanes, static_cast<int>(host_first), sizeof host_lanes);
    std::memset(&opposite_lanes, static_cast<int>(opposite_first), sizeof opposite_lanes);

    const std::byte *data = window.data();
    const std::size_t limit =
        window.size() >= mkn::blob_header_size ? window.size() - mkn::blob_header_size + 1 : 0;
    // Judges position p when its first word is a magic.  false: undecided.
    window_progress stopped{0, 0};
    auto candidate = [&](std::size_t p) {
        const std::uint32_t first = load_u32(data + p);
        if (first != mkn::magic && first != opposite_magic) return true;
        const look l = judge_candidate(window.subspan(p), complete, base + p);
        if (l.need != 0) {
            stopped = {p, p + l.need};
            return false;
        }
        if (l.blob) out.push_back(*l.blob);
        return true;
    };

    std::size_t p = from;
    for (; p + sizeof(lanes) <= limit; p += sizeof(lanes)) {
        lanes v;
        std::memcpy(&v, data + p, sizeof v);
        const auto hits = (v == host_lanes) | (v == opposite_lanes);
        std::uint64_t half[2];
        std::memcpy(half, &hits, sizeof half);
        if ((half[0] | half[1]) == 0) continue;
        for (int h = 0; h < 2; ++h) {
            // Each lane that matched is 0xFF; lane k is byte k of the pair.
            std::uint64_t bits =
                std::endian::native == std::endian::big ? __builtin_bswap64(half[h]) : half[h];
            while (bits != 0) {
                const int lane = std::countr_zero(bits) / 8;
                bits &= ~(std::uint64_t{0xFF} << (8 * lane));
                if (!candidate(p + static_cast<std::size_t>(8 * h + lane))) return stopped;
            }
        }
    }
    for (; p < limit; ++p) {
        if (data[p] != host_first && data[p] != opposite_first) continue;
        if (!candidate(p)) return stopped;
    }
    return {std::max(limit, from), 0};
}

struct fd_owner {
    int fd;
    bool owned;
    ~fd_owner() {
        if (owned) ::close(fd);
    }
};

}  // namespace

host_verdict judge_host_blob(std::span<const std::byte> bytes, bool opposite) {
    host_verdict verdict;
    if (bytes.size() < mkn::blob_header_size || load_u32(bytes.data()) != mkn::magic) {
        verdict.problem = "no host-order blob header";
        return verdict;
    }
    verdict.problem = header_problem(bytes);
    if (verdict.problem) return verdict;
    // The order of check's tests, with its functions.
    const mkn::blob_view view(bytes.first(load_u32(bytes.data() + 4)));
    verdict.problem = chain_problem(view);
    if (!verdict.problem) verdict.problem = validation_problem(view, opposite);
    if (verdict.problem) return verdict;
    verdict.records = view.walk().records;
    verdict.checksum = checksum_rule(view, opposite);
    return verdict;
}

std::optional<found_blob> blob_at(std::span<const std::byte> rest, std::uint64_t offset) {
    return judge_candidate(rest, true, offset).blob;
}

std::vector<found_blob> scan_bytes(std::span<const std::byte> bytes) {
    std::vector<found_blob> out;
    (void)scan_window(bytes, 0, true, 0, out);
    return out;
}

std::vector<found_blob> scan_stream(const read_function &read, std::size_t chunk_size) {
    chunk_size = std::max<std::size_t>(chunk_size, 64);
    std::vector<found_blob> out;
    std::vector<std::byte> buffer(chunk_size);
    std::size_t length = 0;  // bytes of buffer that hold the stream from base on
    std::uint64_t base = 0;
    bool end = false;
    auto fill = [&](std::size_t want) {
        while (!end && length < want) {
            // Grown with what arrives, not to what a candidate claims: a
            // false one may claim gigabytes of a stream that ends sooner.
            if (buffer.size() < want && buffer.size() - length < chunk_size)
                buffer.resize(std::min(want, std::max(length + chunk_size, 2 * length)));
            const std::size_t n =
                read(std::span<std::byte>(buffer.data() + length, buffer.size() - length));
            if (n == 0) end = true;
            length += n;
        }
    };
    fill(chunk_size);
    std::size_t from = 0;
    for (;;) {
        const window_progress progress =
            scan_window(std::span<const std::byte>(buffer.data(), length), from, end, base, out);
        from = progress.next;
        if (progress.need != 0) {
            fill(progress.need);
            continue;
        }
        if (end) return out;
        // Keep the positions not yet judged (fewer than a header's length),
        // and give back what a long candidate made the buffer hold.
        std::memmove(buffer.data(), buffer.data() + from, length - from);
        length -= from;
        base += from;
        from = 0;
        if (buffer.size() > 2 * chunk_size) {
            buffer.resize(chunk_size);
            buffer.shrink_to_fit();
        }
        fill(length + chunk_size);
    }
}

scan_report scan_file(const std::string &path) {
    scan_report report;
    report.file = display_name(path);
    const bool standard_input = path == "-";
    const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(report.file, system_reason("cannot open", errno));
    const fd_owner owner{fd, !standard_input};
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(report.file, system_reason("cannot read", errno));
    if (!standard_input && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= std::numeric_limits<std::size_t>::max()) {
        const auto length = static_cast<std::size_t>(st.st_size);
        void *map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            ::madvise(map, length, MADV_SEQUENTIAL);
            struct unmapper {
                void *map;
                std::size_t length;
                ~unmapper() { ::munmap(map, length); }
            } const unmap{map, length};
            report.length = length;
            report.blobs =
                scan_bytes(std::span<const std::byte>(static_cast<std::byte *>(map), length));
            return report;
        }
    }
    // A pipe, a device, standard input, or a file that cannot be mapped.
    const read_function read = [&](std::span<std::byte> into) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(fd, into.data(), into.size());
            if (n >= 0) {
                report.length += static_cast<std::uint64_t>(n);
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) fail(report.file, system_reason("cannot read", errno));
        }
    };
    report.blobs = scan_stream(read);
    return report;
}

std::string scan_text(const scan_report &report) {
    std::string out;
    for (const found_blob &b : report.blobs) {
        out += fmt::format("{}: offset {} (0x{:x}): {} bytes, {} byte order, {} records, {}\n",
                           report.file, b.offset, b.offset, b.size,
                           b.opposite ? "opposite" : "host", b.records, b.checksum);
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
        j["checksum"] = b.checksum;
        blobs.push_back(std::move(j));
    }
    nlohmann::ordered_json j;
    j["file"] = report.file;
    j["length"] = report.length;
    j["blobs"] = std::move(blobs);
    return j;
}

int scan(const scan_options &options) {
    bool failed = false;
    bool found = false;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const std::string &path : options.files) {
        scan_report report;
        try {
            report = scan_file(path);
        } catch (const failure &f) {
            std::fflush(stdout);
            fmt::print(stderr, "mknt: {}\n", f.what());
            failed = true;
            continue;
        }
        found = found || !report.blobs.empty();
        if (options.as_json) {
            files.push_back(scan_json(report));
        } else {
            fmt::print(stdout, "{}", scan_text(report));
        }
    }
    if (options.as_json) {
        fmt::print(stdout, "{}\n", files.dump(2));
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("standard output", std::string("cannot write: ") + std::strerror(errno));
    return failed || !found ? status_bad_input : 0;
}

}  // namespace mknt
