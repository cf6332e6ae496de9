// The tool's JSON-to-blob reader (mknt build) on any text: a document that
// does not parse, or that json_to_blob refuses with a message, is fine; a
// document it accepts must give a blob the library calls valid, and that
// blob must come back byte for byte through the document the library writes
// of it (ox_mkn_write_json, as mknt json writes it) and json_to_blob again,
// under --exact and without a warning (every value of that document is held
// exactly and every offset is where the record lands).  Any other exception
// is a finding: the tool would report it without naming the field at fault.
//
// The text is read as build reads it (parse_document), within a size and a
// depth limit: a document it accepts is the one the plain parser gives, no
// deeper than the depth limit and no longer than the size limit; one it
// refuses is one the plain parser refuses, or one past a limit, with a NUL,
// or with a key given twice.
//
// Input: the document's text.  Its length picks the reading's options, so
// that every mutation explores them: even lengths read with a key (the
// demo's, under which its scrambled record was stored), odd ones without;
// one length in three refuses inexact fixed-point values (--exact); one in
// four reads within a depth limit of 3 to 7, one in five within half its
// length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "blob.hpp"
#include "blob_json.hpp"
#include "io.hpp"
#include "ox_mkn.hpp"
#include "support/check.hpp"

namespace {

const ox::mkn::key demo_key = {0x6d, 0x6b, 0x6e, 0x74, 0x2d, 0x64, 0x65, 0x6d,
                               0x6f, 0x2d, 0x6b, 0x65, 0x79, 0x2d, 0x30, 0x31};

// How deep a parsed value nests, in arrays and objects (a scalar: 0).
std::size_t depth_of(const mknt::json &value) {
    std::size_t deepest = 0;
    if (value.is_array() || value.is_object())
        for (const mknt::json &element : value) deepest = std::max(deepest, depth_of(element));
    return value.is_array() || value.is_object() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::size_t depth = size % 4 == 1 ? 3 + size % 5 : mknt::json_depth_limit;
    const mknt::input_limit limit{size % 5 == 2 ? size / 2 : mknt::default_json_limit,
                                  "a JSON document", "--max-json"};
    const mknt::json plain = mknt::json::parse(text, nullptr, false);
    const bool within = size <= limit.most && std::memchr(text.data(), 0, size) == nullptr &&
                        !plain.is_discarded() && depth_of(plain) <= depth;
    mknt::json document;
    try {
        document = mknt::parse_document(text, "fuzz.json", limit, depth);
    } catch (const mknt::failure &f) {
        FUZZ_CHECK(!within || std::strstr(f.what(), " is given twice in one object") != nullptr,
                   "a document within the limits refused: %s", f.what());
        return 0;
    }
    FUZZ_CHECK(within, "a document past a limit (%zu bytes, most %zu; depth limit %zu) accepted",
               size, static_cast<std::size_t>(limit.most), depth);
    FUZZ_CHECK(document == plain, "the document read differs from the plain parser's");
    const std::optional<ox::mkn::key> key =
        size % 2 == 0 ? std::optional<ox::mkn::key>(demo_key) : std::nullopt;
    std::vector<std::string> warnings;
    std::vector<std::byte> blob;
    try {
        blob = mknt::json_to_blob(document, "fuzz.json", key, {size % 3 == 0, &warnings});
    } catch (const mknt::failure &) {
        return 0;  // refused with a message
    }

    const ox_mkn_inspection inspection = mknt::inspect(blob);
    FUZZ_CHECK(inspection.problem == ox_mkn_problem_none, "built blob of %zu bytes: problem %u",
               blob.size(), inspection.problem);

    std::string again_text;
    try {
        again_text = mknt::blob_json_text(mknt::load_blob_bytes("built", blob), nullptr, key);
    } catch (const mknt::failure &f) {
        FUZZ_CHECK(false, "the built blob has no document: %s", f.what());
    }
    const mknt::json again = mknt::json::parse(again_text, nullptr, false);
    FUZZ_CHECK(!again.is_discarded(), "the library's document is not JSON:\n%s",
               again_text.c_str());
    std::vector<std::string> again_warnings;
    std::vector<std::byte> rebuilt;
    try {
        rebuilt = mknt::json_to_blob(again, "again.json", key, {true, &again_warnings});
    } catch (const mknt::failure &f) {
        FUZZ_CHECK(false, "the library's document is refused: %s\n%s", f.what(),
                   again_text.c_str());
    }
    FUZZ_CHECK(again_warnings.empty(), "the library's document gives a warning: %s\n%s",
               again_warnings.front().c_str(), again_text.c_str());
    FUZZ_CHECK(rebuilt == blob, "json -> blob -> json -> blob: %zu bytes, then %zu, differ\n%s",
               blob.size(), rebuilt.size(), again_text.c_str());
    return 0;
}
