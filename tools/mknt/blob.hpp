// Reading a blob file for mknt.  Whether bytes are a blob, in which byte
// order, with which checksum rule and why not is the library's answer
// (ox_mkn_inspect); this file reads the bytes, asks, and words the answer
// with the numbers a reader needs to find the fault.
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

// A problem the library found, in a message: the library's text for its
// kind with the numbers that locate it ("record 3 at offset 54: <text>: its
// size is 200, and the blob ends at 168").  bytes: the bytes inspected (a
// record's size is read from them); available: how many bytes there are in
// all, when only the first of them were inspected.
std::string problem_message(const ox_mkn_inspection &inspection, std::span<const std::byte> bytes,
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
    // The library's description of the bytes as read, before any
    // conversion: sums and rules in the blob's own byte order.
    ox_mkn_inspection inspection{};

    // The blob: its first `size` bytes.  Bytes after it are not part of it.
    ox::mkn::blob_view view() const;
    std::uint32_t size() const { return inspection.size; }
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
// order is converted to host order (loaded_blob::opposite_order tells).  Fails with
// "FILE: problem" otherwise.
loaded_blob load_blob(const std::string &path, const input_range &range = {});

// A blob read in the opposite byte order, converted again from its own bytes
// with the key (ox_mkn_change_endianness_with_key), so that the records
// scrambled under that key read back with their values.  Changes nothing for
// a blob read in host order.
void convert_with_key(loaded_blob &blob, const ox::mkn::key &key);
// The same for bytes already read, named name in messages.
loaded_blob load_blob_bytes(const std::string &name, std::vector<std::byte> bytes);

// Bytes already read, inspected and, when readable, converted to host
// order.  problem: why they are not readable, nullopt when they are.
struct blob_verdict {
    std::optional<std::string> problem;
    loaded_blob blob;
};
blob_verdict examine(std::string name, std::vector<std::byte> bytes);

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
blob_input read_blob(const std::string &path, const input_range &range);

}  // namespace mknt
