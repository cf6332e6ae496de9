// Finding MKNT blobs inside larger files: memory images, captures, firmware.
//
// A blob is reported at an offset when the bytes from there on are what
// `mknt check --offset` accepts, which is what the library's finder
// (ox_mkn_find_blob) reports: the tool only feeds it the file, one window
// at a time, in memory bounded by the window and the longest candidate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mknt {

// A blob that holds: where it starts, and what check says of it.
struct found_blob {
    std::uint64_t offset = 0;  // from the start of the file
    std::uint32_t size = 0;    // the header's size: the blob's length
    bool opposite = false;     // stored in the opposite byte order
    std::uint32_t records = 0;
    std::string checksum;  // the rule by which it holds, as check says it

    friend bool operator==(const found_blob &, const found_blob &) = default;
};

// Every offset of bytes, the whole of a file, where a blob starts, in
// increasing order.  Blobs may overlap (a blob stored inside a record of
// another is reported too).
std::vector<found_blob> scan_bytes(std::span<const std::byte> bytes);

// The same for a stream read piece by piece: read fills a part of the span
// it is given and returns how many bytes it wrote, 0 at the end.  The finder
// sees windows of window_size bytes, longer ones only while a candidate
// needs them (grown at least twofold each time, so that no byte is judged
// more than a few times): memory holds a few windows plus the longest
// candidate, and the finder's working memory for them.  stream_end: the
// stream's length when it is known (a regular file's size), told to the
// finder so that a candidate claiming more than the stream holds is refuted
// at once and costs no memory; nothing past it is read (bytes appended to a
// file after it was opened are not scanned).
// With most_blobs, the scan ends once it has found that many (0: no limit).
using read_function = std::function<std::size_t(std::span<std::byte>)>;
std::vector<found_blob> scan_stream(const read_function &read,
                                    std::size_t window_size = std::size_t{1} << 20,
                                    std::optional<std::uint64_t> stream_end = std::nullopt,
                                    std::size_t most_blobs = 0);

// The read function scan_file uses on an open file: fails with the file's
// name when a read fails, and when a regular file ends before `expected`
// bytes (its size when it was opened: it was truncated while it was read).
// count: the bytes read so far.
read_function file_reader(int fd, const std::string &name, std::optional<std::uint64_t> expected,
                          std::uint64_t &count);

// The blobs of one file, as scan reports them.
struct scan_report {
    std::string file;          // its name in messages
    std::uint64_t offset = 0;  // where the scan started
    std::uint64_t length = 0;  // the bytes scanned from there
    bool limited = false;      // the scan stopped at settings.most_blobs
    std::vector<found_blob> blobs;
};

// What of a file scan_file reads, and how much it reports.
struct scan_settings {
    std::uint64_t offset = 0;             // where the scan starts (--offset)
    std::optional<std::uint64_t> length;  // the most bytes it reads from there (--length)
    std::size_t most_blobs = 0;           // --limit: the most blobs reported; 0: all
    // A progress line on standard error for a long input (at least
    // progress_from bytes, or of unknown length), where standard error is a
    // terminal.
    bool progress = false;
    std::uint64_t progress_from = std::uint64_t{256} << 20;
};

// Scans a file (or standard input for "-"), regular or not, as a stream:
// nothing is mapped, so a file that shrinks meanwhile is a failure with a
// message, not a crash.  Offsets are the file's, from its start.  A regular
// file's size when it was opened is the stream's length (unless it is 0, as a
// kernel's file may say), so its memory is a 1 MiB window and what the
// candidates that fit in the file need.  Fails with mknt::failure when it
// cannot be read or holds nothing at the offset.
scan_report scan_file(const std::string &path, const scan_settings &settings = {});

// One line per blob: "FILE: offset 4096 (0x1000): 168 bytes, host byte
// order, 6 records, byte-sum checksum".
std::string scan_text(const scan_report &report);
// {"file", "offset", "length", "blobs": [{"offset", "size", "byte_order", "records",
// "checksum"}]}, the checksum rule as checksum_rule_name gives it.
nlohmann::ordered_json scan_json(const scan_report &report);

}  // namespace mknt
