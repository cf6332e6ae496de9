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

// The first break of the record chain of an accepted blob, as "record K at
// offset O ..."; nullopt when the records tile the blob exactly.
std::optional<std::string> chain_problem(const ox::mkn::blob_view &blob);

// Reads a file that must hold a readable MKNT blob: its header passes
// header_problem and its record chain chain_problem.  A blob in the opposite
// byte order is converted to host order (loaded_blob::swapped tells).
// Fails with "FILE: problem" otherwise.
loaded_blob load_blob(const std::string &path);
// The same for bytes already read, named name in messages.
loaded_blob load_blob_bytes(const std::string &name, std::vector<std::byte> bytes);

// The same tests on bytes already read; the result says what failed.
struct blob_verdict {
    std::optional<std::string> problem;
    loaded_blob blob;
};
blob_verdict examine(std::string name, std::vector<std::byte> bytes);

}  // namespace mknt
