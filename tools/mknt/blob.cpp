#include "blob.hpp"

#include <cstring>

#include "io.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

std::uint32_t load_u32(const std::byte *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool printable(std::span<const std::byte> magic) {
    for (std::byte b : magic) {
        const auto c = static_cast<unsigned char>(b);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

mkn::blob_view loaded_blob::view() const { return mkn::blob_view(bytes.data(), size()); }

std::uint32_t loaded_blob::size() const {
    return bytes.size() < mkn::blob_header_size ? 0 : load_u32(bytes.data() + 4);
}

std::optional<std::string> header_problem(std::span<const std::byte> bytes) {
    if (bytes.empty()) return "empty, not an MKNT blob";
    if (bytes.size() < mkn::blob_header_size)
        return "too short for an MKNT blob: " + std::to_string(bytes.size()) +
               " bytes, and its header alone takes 24";
    const std::span<const std::byte> magic = bytes.first(4);
    const std::uint32_t first_word = load_u32(bytes.data());
    const bool host = first_word == mkn::magic;
    const bool opposite = first_word == __builtin_bswap32(mkn::magic);
    if (!host && !opposite) {
        if (printable(magic))
            return "wrong magic \"" + std::string(reinterpret_cast<const char *>(magic.data()), 4) +
                   "\": an MKNT blob starts with \"MKNT\"";
        return "not an MKNT blob: it starts with the bytes " + to_hex(magic) + ", not \"MKNT\"";
    }
    std::uint32_t size = load_u32(bytes.data() + 4);
    if (opposite) size = __builtin_bswap32(size);
    if (size < mkn::blob_header_size)
        return "the header gives a blob size of " + std::to_string(size) +
               " bytes, less than the header itself";
    if (size > bytes.size())
        return "truncated: the header gives a blob size of " + std::to_string(size) +
               " bytes, but there are only " + std::to_string(bytes.size());
    return std::nullopt;
}

std::optional<std::string> chain_problem(const mkn::blob_view &blob) {
    const mkn::chain_summary walk = blob.walk();
    const std::string where =
        "record " + std::to_string(walk.records + 1) + " at offset " + std::to_string(walk.offset);
    const std::string end = std::to_string(blob.header() ? blob.header()->size : 0);
    switch (walk.end) {
    case mkn::chain_end::complete:
        return std::nullopt;
    case mkn::chain_end::not_accepted:
        return "not a readable MKNT blob";
    case mkn::chain_end::short_tail:
        return where + ": only " + std::to_string(blob.header()->size - walk.offset) +
               " bytes are left before the end of the blob at " + end +
               ", too few for a record header";
    case mkn::chain_end::zero_size:
        return where + " has size 0";
    case mkn::chain_end::undersized:
        return where + " has size " + std::to_string(walk.size) +
               ", smaller than its own 8-byte header";
    case mkn::chain_end::overruns:
        return where + " has size " + std::to_string(walk.size) +
               ", which reaches past the end of the blob at " + end;
    }
    return "unreadable record chain";
}

blob_verdict examine(std::string name, std::vector<std::byte> bytes) {
    blob_verdict verdict{header_problem(bytes), loaded_blob{std::move(name), std::move(bytes)}};
    if (verdict.problem) return verdict;
    loaded_blob &blob = verdict.blob;
    if (load_u32(blob.bytes.data()) == __builtin_bswap32(mkn::magic)) {
        blob.swapped = true;
        if (mkn::change_byte_order(blob.bytes) != mkn::errc::ok) {
            verdict.problem =
                "in the opposite byte order, and its record chain breaks before the end, so it "
                "cannot be converted";
            return verdict;
        }
    }
    verdict.problem = chain_problem(blob.view());
    return verdict;
}

loaded_blob load_blob_bytes(const std::string &name, std::vector<std::byte> bytes) {
    blob_verdict verdict = examine(name, std::move(bytes));
    if (verdict.problem) fail(name, *verdict.problem);
    return std::move(verdict.blob);
}

loaded_blob load_blob(const std::string &path) {
    return load_blob_bytes(display_name(path), read_input(path));
}

}  // namespace mknt
