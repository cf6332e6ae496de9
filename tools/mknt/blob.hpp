// Reading a blob file for mknt: the tests that make a file an MKNT blob,
// each with a message that says what is wrong and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ox_mkn.hpp"

namespace mknt {

struct loaded_blob {
    std::string name;              // the file's name in messages
    std::vector<std::byte> bytes;  // the file's bytes, in host byte order
    bool swapped = false;          // the file holds the opposite byte order

    // The blob: its first `size` bytes.  Bytes after it are not part of it.
    ox::mkn::blob_view view() const;
    std::uint32_t size() const;
};

// What makes these bytes no MKNT blob before any record is looked at: too
// short, a first word that is OX_MKN_MAGIC in neither byte order,
// a header size below 24 or past the end of the bytes.  nullopt when none.
std::optional<std::string> header_problem(std::span<const std::byte> bytes);
// The same from the first bytes only (up to 24) and the number of bytes
// there are in all, so that a blob's header is judged before the rest of
// the blob is read.
std::optional<std::string> header_problem(std::span<const std::byte> head, std::uint64_t available);

// The checksum rules of a readable blob, in host order in blob.  opposite:
// blob is the host-order conversion of a blob stored in the opposite byte
// order (loaded_blob::swapped).  The conversion keeps the byte sum of the
// records, but not the word sum of the whole blob, which is judged on the
// words as they were stored, in the order whose producer summed them.

// When the checksum holds by neither rule (the byte sum of its records, the
// word sum of the whole blob), what it is and what the sums are.
std::optional<std::string> checksum_problem(const ox::mkn::blob_view &blob, bool opposite);
// The rule or rules by which it holds, for check ("byte-sum checksum").
std::string checksum_rule(const ox::mkn::blob_view &blob, bool opposite);
// The word sum of the blob, its checksum word taken as zero.
std::uint32_t word_sum(const ox::mkn::blob_view &blob, bool opposite);
// What check asks of a readable blob beyond its header and its record chain:
// a checksum that holds by either rule, and ox_mkn_is_valid's approval.
// That function reads host order, so a blob converted from the opposite
// order is put to it only when its checksum is the byte sum, which holds in
// both orders alike.
std::optional<std::string> validation_problem(const ox::mkn::blob_view &blob, bool opposite);

// The first break of the record chain of an accepted blob, as "record K at
// offset O ..."; nullopt when the records tile the blob exactly.
std::optional<std::string> chain_problem(const ox::mkn::blob_view &blob);

// Where in a file a blob starts, and how many bytes from there may belong
// to it (--offset, --length).
struct input_range {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;  // nullopt: up to the end of the file
};

// Reads a file that must hold a readable MKNT blob: its header passes
// header_problem and its record chain chain_problem.  A blob in the opposite
// byte order is converted to host order (loaded_blob::swapped tells).
// Fails with "FILE: problem" otherwise.
loaded_blob load_blob(const std::string &path, const input_range &range = {});

// A blob read in the opposite byte order, converted again from its own bytes
// with the key (ox_mkn_change_endianness_with_key), so that the records
// scrambled under that key read back with their values.  Changes nothing for
// a blob read in host order.
void convert_with_key(loaded_blob &blob, const ox::mkn::key &key);
// The same for bytes already read, named name in messages.
loaded_blob load_blob_bytes(const std::string &name, std::vector<std::byte> bytes);

// The same tests on bytes already read; the result says what failed.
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
    // The bytes of the range after the blob, when they can be counted (a
    // regular file or a pipe; a device may never end).
    std::optional<std::uint64_t> after;
};
// Fails when the file cannot be opened or read, or holds nothing at the
// range's offset; a blob that is no blob is the verdict's problem.
blob_input read_blob(const std::string &path, const input_range &range);

}  // namespace mknt
