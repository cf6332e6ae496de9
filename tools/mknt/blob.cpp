#include "blob.hpp"

#include <algorithm>
#include <cstring>

#include "io.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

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
    return header_problem(bytes.first(std::min<std::size_t>(bytes.size(), mkn::blob_header_size)),
                          bytes.size());
}

std::optional<std::string> header_problem(std::span<const std::byte> bytes,
                                          std::uint64_t available) {
    if (available == 0) return "empty, not an MKNT blob";
    if (available < mkn::blob_header_size)
        return "too short for an MKNT blob: " + std::to_string(available) +
               " bytes, and its header alone takes 24";
    const std::span<const std::byte> magic = bytes.first(4);
    const std::uint32_t first_word = load_u32(bytes.data());
    const bool host = first_word == mkn::magic;
    const bool opposite = first_word == __builtin_bswap32(mkn::magic);
    // Either order is read on either host, so the message names both.
    if (!host && !opposite) {
        if (printable(magic))
            return "wrong magic \"" + std::string(reinterpret_cast<const char *>(magic.data()), 4) +
                   "\": an MKNT blob starts with \"MKNT\" (little-endian) or \"TNKM\" (big-endian)";
        return "not an MKNT blob: it starts with the bytes " + to_hex(magic) +
               ", not \"MKNT\" or \"TNKM\"";
    }
    std::uint32_t size = load_u32(bytes.data() + 4);
    if (opposite) size = __builtin_bswap32(size);
    if (size < mkn::blob_header_size)
        return "the header gives a blob size of " + std::to_string(size) +
               " bytes, less than the header itself";
    if (size > available)
        return "truncated: the header gives a blob size of " + std::to_string(size) +
               " bytes, but there are only " + std::to_string(available);
    return std::nullopt;
}

namespace {

struct sums {
    std::uint32_t checksum, byte_sum, word_sum;
};

sums checksums(const mkn::blob_view &blob, bool opposite) {
    const ox_mknt_header h = *blob.header();
    const auto *data = reinterpret_cast<const std::uint8_t *>(blob.bytes().data());
    return {h.checksum, ox_mkn_get_8bit_checksum(data + 24, h.size - 24), word_sum(blob, opposite)};
}

}  // namespace

std::uint32_t word_sum(const mkn::blob_view &blob, bool opposite) {
    const ox_mknt_header h = *blob.header();
    const std::span<const std::byte> bytes = blob.bytes().first(h.size);
    if (!opposite) return ox_mkn_get_32bit_checksum(bytes.data(), h.size) - h.checksum;
    // The stored bytes again (the conversion is its own inverse), each word
    // reversed, so that this host's sum reads them as their producer did;
    // 1 to 3 trailing bytes are a word zero-padded at its end in either order.
    // (A readable blob converts back: its record chain is whole.)
    std::vector<std::byte> stored(bytes.begin(), bytes.end());
    (void)mkn::change_byte_order(stored);
    stored.resize((stored.size() + 3) / 4 * 4);
    for (std::size_t at = 0; at < stored.size(); at += 4)
        std::reverse(stored.begin() + static_cast<std::ptrdiff_t>(at),
                     stored.begin() + static_cast<std::ptrdiff_t>(at + 4));
    return ox_mkn_get_32bit_checksum(stored.data(), static_cast<std::uint32_t>(stored.size())) -
           h.checksum;
}

std::optional<std::string> checksum_problem(const mkn::blob_view &blob, bool opposite) {
    const sums s = checksums(blob, opposite);
    if (s.byte_sum == s.checksum || s.word_sum == s.checksum) return std::nullopt;
    return "checksum " + hex32(s.checksum) + " matches neither the byte sum of its records (" +
           hex32(s.byte_sum) + ") nor the word sum of the blob (" + hex32(s.word_sum) + ")";
}

std::optional<std::string> validation_problem(const mkn::blob_view &blob, bool opposite) {
    if (auto problem = checksum_problem(blob, opposite)) return problem;
    const bool asked = !opposite || checksums(blob, opposite).byte_sum == blob.header()->checksum;
    if (asked && !blob.is_valid()) return "rejected by ox_mkn_is_valid";
    return std::nullopt;
}

std::string checksum_rule(const mkn::blob_view &blob, bool opposite) {
    const sums s = checksums(blob, opposite);
    const bool by_bytes = s.byte_sum == s.checksum;
    const bool by_words = s.word_sum == s.checksum;
    if (by_bytes && by_words) return "byte-sum and word-sum checksums";
    if (by_bytes) return "byte-sum checksum";
    if (by_words) return "word-sum checksum";
    return "no checksum rule";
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

void convert_with_key(loaded_blob &blob, const mkn::key &key) {
    if (!blob.swapped) return;
    // The plain conversion is its own inverse: back to the file's bytes first.
    if (mkn::change_byte_order(blob.bytes) != mkn::errc::ok ||
        mkn::change_byte_order(blob.bytes, key) != mkn::errc::ok)
        fail(blob.name, "cannot convert it with the key");
}

loaded_blob load_blob_bytes(const std::string &name, std::vector<std::byte> bytes) {
    blob_verdict verdict = examine(name, std::move(bytes));
    if (verdict.problem) fail(name, *verdict.problem);
    return std::move(verdict.blob);
}

blob_input read_blob(const std::string &path, const input_range &range) {
    input_file in(path);
    const std::string &name = in.name();
    if (range.offset != 0 && !in.skip(range.offset))
        fail(name, "--offset " + std::to_string(range.offset) + " is past its end");
    const std::uint64_t limit = range.length.value_or(UINT64_MAX);
    std::optional<std::uint64_t> known = in.remaining();
    if (known) known = std::min(*known, limit);
    const auto refused = [&](std::string problem) {
        return blob_input{blob_verdict{std::move(problem), loaded_blob{name, {}}}, std::nullopt};
    };

    std::vector<std::byte> bytes(std::min<std::uint64_t>(limit, mkn::blob_header_size));
    bytes.resize(in.read(bytes.data(), bytes.size()));
    if (bytes.empty() && range.offset != 0)
        return refused("nothing at offset " + std::to_string(range.offset));
    if (bytes.size() < mkn::blob_header_size) return refused(*header_problem(bytes, bytes.size()));
    // The header alone says whether to read on: a size larger than the file
    // holds is refused before any memory is taken for it.
    if (auto problem = header_problem(bytes, UINT64_MAX)) return refused(*problem);
    std::uint32_t size = load_u32(bytes.data() + 4);
    if (load_u32(bytes.data()) != mkn::magic) size = __builtin_bswap32(size);
    if (known && size > *known) return refused(*header_problem(bytes, *known));

    if (known) {
        bytes.resize(size);
        bytes.resize(mkn::blob_header_size +
                     in.read(bytes.data() + mkn::blob_header_size, size - mkn::blob_header_size));
    } else {
        // A pipe or a device: read in pieces, so that memory follows what
        // actually arrives.
        constexpr std::size_t piece = 1 << 20;
        const std::uint64_t want = std::min<std::uint64_t>(size, limit);
        while (bytes.size() < want) {
            const std::size_t at = bytes.size();
            bytes.resize(at + std::min<std::uint64_t>(piece, want - at));
            const std::size_t got = in.read(bytes.data() + at, bytes.size() - at);
            bytes.resize(at + got);
            if (got == 0) break;
        }
    }
    if (bytes.size() < size)
        return refused(
            *header_problem(std::span(bytes).first(mkn::blob_header_size), bytes.size()));
    const std::optional<std::uint64_t> after = in.count_rest(limit - size);
    return blob_input{examine(name, std::move(bytes)), after};
}

loaded_blob load_blob(const std::string &path, const input_range &range) {
    blob_input input = read_blob(path, range);
    if (input.verdict.problem) fail(input.verdict.blob.name, *input.verdict.problem);
    return std::move(input.verdict.blob);
}

}  // namespace mknt
