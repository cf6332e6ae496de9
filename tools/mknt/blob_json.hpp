// A blob as a JSON document, and a blob built from one with the store API.
//
// The document describes what the store needs to produce the same bytes:
// the header words, each section's capacity and its records in chain order
// (format, name id, key id, values), and the free tail of section 1 that the
// filler record covers.  Values are decoded by format: integers, floats and
// fixed point as numbers, characters as a string.  A record whose bytes
// numbers cannot carry exactly (a scrambled record read without its key, a
// NaN, a payload that is not whole elements, characters that are not UTF-8)
// carries its stored bytes as hex in "stored" instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "blob.hpp"
#include "io.hpp"
#include "names.hpp"
#include "ox_mkn.hpp"

namespace mknt {

using json = nlohmann::ordered_json;

// The version of the document, its "mknt_json" field.
inline constexpr int json_version = 1;

// The document of a readable blob, as the library writes it
// (ox_mkn_write_json).  With a key, records scrambled under it also carry
// their plain values.
std::string blob_json_text(const loaded_blob &blob, const name_table *names,
                           const std::optional<ox::mkn::key> &key);
// The same document parsed.
json blob_to_json(const loaded_blob &blob, const name_table *names,
                  const std::optional<ox::mkn::key> &key);

// How deep a document that build reads may nest, in arrays and objects: a
// document of mknt json nests 5 levels (document, section, records, record,
// values), and the limit is checked before the parser descends, so that no
// nesting, however deep, exhausts the stack.
inline constexpr std::size_t json_depth_limit = 64;

// The text of a document as build reads it, parsed: at most limit.most
// bytes long and json_depth_limit deep (with depth, a smaller limit), without a
// NUL byte or anything else after the document, and without a key given
// twice in an object.  Fails with "name: ..." and, where it helps, the
// line and column or the JSON path: "not JSON" for a syntax error, a
// number too large for a double by its path.
json parse_document(std::string_view text, const std::string &name, const input_limit &limit,
                    std::size_t depth = json_depth_limit);

// Builds the blob a document describes, through a store context and
// ox_mkn_prepare, so the bytes are the library's own.  name is the
// document's name in messages; failures name the record at fault.
// Every field is known, "mknt_json" is json_version, and a record's
// "values" and "stored" (when it has both) agree; a header "size" or
// "checksum" that the built blob does not have is refused when the store
// cannot make the original again (a word-sum checksum), else a checksum
// that no longer holds after an edit is put in warnings (when not null).
// A fixed-point value its format cannot hold exactly, and a record's
// "offset" that is not where it is built (ignored), go into checks.warnings
// (when not null); under checks.exact the value is refused instead.
struct build_checks {
    bool exact = false;
    std::vector<std::string> *warnings = nullptr;
};
std::vector<std::byte> json_to_blob(const json &document, const std::string &name,
                                    const std::optional<ox::mkn::key> &key,
                                    const build_checks &checks = {});

// A key whose key id is the given one (1 to 255).  build uses it to store a
// record's scrambled bytes unchanged when the record's own key is not at
// hand: scrambling T(stored) with it gives back the stored bytes.
ox::mkn::key key_with_id(std::uint8_t id);

}  // namespace mknt
