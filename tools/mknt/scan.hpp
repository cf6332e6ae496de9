// Finding MKNT blobs inside larger files: memory images, captures, firmware.
//
// A blob is reported at an offset when the bytes from there on are what
// `mknt check --offset` accepts: a first word that is OX_MKN_MAGIC in either
// byte order, a size within the rest of the file, records that tile the blob
// exactly and a checksum that holds by either rule.  The candidates are found
// by comparing whole words only where the magic's first byte stands, and each
// one is rejected at its first break, its record chain walked before any sum
// is taken, so a file without blobs is read at the speed of memory.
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

// What check asks of bytes that start with a host-order blob header, with
// check's own functions (blob.hpp): the library's walk tiles the first
// `size` bytes exactly, a checksum rule holds and ox_mkn_is_valid accepts
// them (validation_problem).  bytes may go on past the blob.  opposite: the
// bytes are the host-order conversion of a blob stored in the opposite
// order, whose word sum is judged in that order.
struct host_verdict {
    std::optional<std::string> problem;  // nullopt: a valid blob
    std::uint32_t records = 0;
    std::string checksum;  // the rule that holds ("byte-sum checksum")
};
host_verdict judge_host_blob(std::span<const std::byte> bytes, bool opposite);

// The blob that starts at the first byte of rest, the rest of a file, in
// either byte order (a blob in the opposite order is judged on a converted
// private copy; rest is only read).  nullopt when check would refuse it.
std::optional<found_blob> blob_at(std::span<const std::byte> rest, std::uint64_t offset = 0);

// Every offset of bytes, the whole of a file, where blob_at finds a blob, in
// increasing order.  Blobs may overlap (a blob stored inside a record of
// another is reported too).
std::vector<found_blob> scan_bytes(std::span<const std::byte> bytes);

// The same for a stream read piece by piece: read fills a part of the span
// it is given and returns how many bytes it wrote, 0 at the end.  Memory holds
// one chunk plus, while a candidate is being judged, the bytes it claims.
using read_function = std::function<std::size_t(std::span<std::byte>)>;
std::vector<found_blob> scan_stream(const read_function &read,
                                    std::size_t chunk_size = std::size_t{1} << 20);

// The blobs of one file, as scan reports them.
struct scan_report {
    std::string file;  // its name in messages
    std::uint64_t length = 0;
    std::vector<found_blob> blobs;
};

// Scans a file (or standard input for "-"): a regular file is mapped
// read-only, anything else read as a stream.  Fails with mknt::failure when
// it cannot be read.
scan_report scan_file(const std::string &path);

// One line per blob: "FILE: offset 4096 (0x1000): 168 bytes, host byte
// order, 6 records, byte-sum checksum".
std::string scan_text(const scan_report &report);
// {"file", "length", "blobs": [{"offset", "size", "byte_order", "records",
// "checksum"}]}.
nlohmann::ordered_json scan_json(const scan_report &report);

struct scan_options {
    std::vector<std::string> files;
    bool as_json = false;
};
// Prints the blobs of every file.  Returns 0 when every file was read and
// some file holds a blob, 1 when none holds one or a file could not be read
// (reported on standard error; the others are still scanned).
int scan(const scan_options &options);

}  // namespace mknt
