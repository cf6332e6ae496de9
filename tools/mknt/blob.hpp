// Reading a blob file for mknt.  Whether bytes are a blob, in which byte
// order, with which checksum rule and why not is the library's answer
// (ox_mkn_inspect), and so are the words for a fault with the numbers that
// locate it (ox_mkn_problem_message) and the host-order copy of a blob in
// the opposite order (ox_mkn_open_blob); this file reads the bytes and asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io.hpp"
#include "ox_mkn.hpp"

namespace mknt {

// The library's description of bytes (ox_mkn_inspect).
ox_mkn_inspection inspect(std::span<const std::byte> bytes);

// The library's message for the problem of bytes (ox_mkn_problem_message):
// the text of its kind with the numbers that locate it ("record 3 at offset
// 54: <text>: size 200, and the blob ends at 168").  available: how many
// bytes there are in all, when bytes holds only the first of them.
std::string problem_message(std::span<const std::byte> bytes,
                            std::optional<std::uint64_t> available = std::nullopt);

// The rule or rules by which a checksum holds, as check says it
// ("byte-sum checksum").
std::string checksum_rule_text(std::uint32_t rule);

// True when the library reads records from the blob: every problem but the
// checksum's comes before the records are whole.
bool readable(const ox_mkn_inspection &inspection);

struct loaded_blob {
    std::string name;              // the file's name in messages
    std::vector<std::byte> bytes;  // the file's bytes, in host byte order
    bool opposite_order = false;   // the file holds the opposite byte order
    // A blob in the opposite order: the file's own bytes (its size bytes),
    // as the library converted them once into `bytes`; empty otherwise.
    std::vector<std::byte> stored{};
    // A blob in the opposite order opened with a key: the records converted
    // under a key id other than the key's.
    std::uint32_t other_keys = 0;
    // The library's description of the bytes as read, before any
    // conversion: sums and rules in the blob's own byte order.
    ox_mkn_inspection inspection{};

    // The blob: its first `size` bytes.  Bytes after it are not part of it.
    ox::mkn::blob_view view() const;
    std::uint32_t size() const { return inspection.size; }
    // The blob as the file holds it, in its own byte order.
    std::span<const std::byte> own_order_bytes() const;
};

// When the checksum holds by neither rule, the message that says so.
std::optional<std::string> checksum_problem(const loaded_blob &blob);

// Where in a file a blob starts, and how many bytes from there may belong
// to it (--offset, --length).
struct input_range {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;  // nullopt: up to the end of the file
};

// Reads a file that must hold a readable MKNT blob (readable(): its checksum
// may fail, which the commands warn about).  A blob in the opposite byte
// order is converted to host order once (loaded_blob::opposite_order
// tells), with the key when one is given, so that the records scrambled
// under it read back with their values (ox_mkn_open_blob).  Fails with
// "FILE: problem" otherwise.
loaded_blob load_blob(const std::string &path, const input_range &range = {},
                      const ox::mkn::key *key = nullptr);
// The same for bytes already read, named name in messages.
loaded_blob load_blob_bytes(const std::string &name, std::vector<std::byte> bytes);

// Bytes already read, inspected and, when readable, converted to host
// order (with key, when not null).  problem: why they are not readable,
// nullopt when they are.
struct blob_verdict {
    std::optional<std::string> problem;
    loaded_blob blob;
};
blob_verdict examine(std::string name, std::vector<std::byte> bytes,
                     const ox::mkn::key *key = nullptr);

// A blob read from a file as check reads it: the header first (24 bytes),
// then as many bytes as it claims, and only when the file holds them, so
// that memory stays within the blob's own size.
struct blob_input {
    blob_verdict verdict;
    // The bytes of the range after the blob, when they can be counted
    // without waiting (input_file::count_rest).
    std::optional<input_file::rest_count> after;
};
// Fails when the file cannot be opened or read, or holds nothing at the
// range's offset; a blob that is no blob is the verdict's problem.
blob_input read_blob(const std::string &path, const input_range &range,
                     const ox::mkn::key *key = nullptr);

}  // namespace mknt
