// Comparing two blobs record by record.
//
// Records are matched by data format and name id; when a pair occurs more
// than once in a blob, its first occurrence in one is matched with its first
// in the other, its second with the second, and so on, in chain order.  Both
// blobs are compared in host byte order, so byte order alone is no
// difference.  A numeric record's differences are listed by element index
// with the old and the new value; a character record's as its old and new
// text.  A scrambled record is compared by its stored bytes, unless the key
// it was scrambled under is given: then by its descrambled values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "blob.hpp"
#include "ox_mkn.hpp"

namespace mknt {

// One element's value: a signed or an unsigned integer, or a real number
// (floats and the fixed-point formats).
using element_value = std::variant<std::int64_t, std::uint64_t, double>;

struct element_difference {
    std::uint32_t index = 0;
    std::optional<element_value> old_value;  // nullopt: past the old record's end
    std::optional<element_value> new_value;  // nullopt: past the new record's end
};

// A record as one side of a difference sees it.
struct record_side {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint8_t key_id = 0;
    std::uint32_t elements = 0;  // whole elements of its format
};

enum class record_change : std::uint8_t { added, removed, changed };

// How a changed record's contents were compared.
enum class compared_as : std::uint8_t {
    values,        // whole elements of its format, descrambled where needed
    text,          // a character record, descrambled where needed
    stored_bytes,  // byte by byte as stored: a side is scrambled under a key not given
};

struct record_difference {
    record_change change = record_change::changed;
    ox::mkn::format format = ox::mkn::format::none;
    std::uint16_t name_id = 0;
    std::uint32_t occurrence = 1;       // 2: the pair's second record in chain order
    std::optional<record_side> before;  // absent for an added record
    std::optional<record_side> after;   // absent for a removed record
    // The record is its blob's filler (the library's ox_mkn_inspection
    // tells which), on each side that has it.
    bool filler = false;
    std::optional<std::string> name;  // its name in the table of --names, if any (JSON)
    // For a changed record:
    compared_as compared = compared_as::values;
    std::vector<element_difference> elements;       // the first differences, up to the cap
    std::uint32_t more = 0;                         // differences past the cap
    std::optional<std::string> old_text, new_text;  // compared_as::text, when they differ
    bool tail_differs = false;                      // bytes after the last whole element differ
};

struct header_difference {
    std::string field;  // "size", "version1", "version2", "flags", "checksum"
    std::uint32_t old_value = 0;
    std::uint32_t new_value = 0;
};

struct diff_result {
    std::vector<header_difference> header;
    std::vector<record_difference> records;  // removed and changed in the old chain's order,
                                             // then added in the new chain's order
    bool equal() const { return header.empty() && records.empty(); }
};

// Compares two readable host-order blobs: the library's comparison
// (ox_mkn_diff), its entries gathered here.  key, when given, descrambles the
// records scrambled under it.  At most cap element differences are kept per
// record; the others are counted in `more`.  A blob the library refuses is a
// failure of status 2.
diff_result diff_blobs(const ox::mkn::blob_view &before, const ox::mkn::blob_view &after,
                       const ox::mkn::key *key, std::size_t cap = 8);

// The text mknt diff prints, written by the library (ox_mkn_write_diff) over
// the same comparison: records labelled by names when a table is given.
// Fails as diff_blobs does.
std::string diff_text(const ox::mkn::blob_view &before, const ox::mkn::blob_view &after,
                      const ox_mkn_enum_table *names, const ox::mkn::key *key, std::size_t cap = 8);
// {"equal", "header": [...], "records": [...]}.
nlohmann::ordered_json diff_json(const diff_result &result);

}  // namespace mknt
