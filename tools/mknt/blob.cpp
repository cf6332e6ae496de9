#include "blob.hpp"

#include <algorithm>
#include <new>

#include "io.hpp"

namespace mkn = ox::mkn;

namespace mknt {

namespace {

bool printable(std::span<const std::byte> magic) {
    return std::all_of(magic.begin(), magic.end(), [](std::byte b) {
        const auto c = static_cast<unsigned char>(b);
        return c >= 0x20 && c <= 0x7E;
    });
}

// The first word of the record the problem lies at, in the blob's order:
// its size, for the message.
std::uint32_t record_size_at(const ox_mkn_inspection &inspection,
                             std::span<const std::byte> bytes) {
    const std::uint32_t at = inspection.problem_offset;
    if (bytes.size() < 4 || at > bytes.size() - 4) return 0;
    const std::uint32_t word = load_u32(bytes.data() + at);
    return inspection.byte_order == ox_mkn_order_opposite ? __builtin_bswap32(word) : word;
}

}  // namespace

ox_mkn_inspection inspect(std::span<const std::byte> bytes) {
    ox_mkn_inspection out{};
    out.struct_size = sizeof out;
    // A blob is at most 2^32 - 1 bytes long: what lies beyond cannot be part of it.
    const ox_mkn_buffer b{
        const_cast<std::byte *>(bytes.data()),
        static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX))};
    if (ox_mkn_inspect(&b, &out) != ox_mkn_ok)
        fail("mknt", "the library cannot describe the bytes");
    return out;
}

bool readable(const ox_mkn_inspection &inspection) {
    return inspection.problem == ox_mkn_problem_none ||
           inspection.problem == ox_mkn_problem_checksum;
}

std::string problem_message(const ox_mkn_inspection &inspection, std::span<const std::byte> bytes,
                            std::optional<std::uint64_t> available) {
    std::string text = ox_mkn_problem_text(inspection.problem);
    const std::uint64_t there = available.value_or(inspection.length);
    const std::string end = std::to_string(inspection.size);
    const std::string record = "record " + std::to_string(inspection.record_count + 1) +
                               " at offset " + std::to_string(inspection.problem_offset) + ": ";
    switch (inspection.problem) {
    case ox_mkn_problem_empty:
        return "not an MKNT blob: " + text;
    case ox_mkn_problem_short_header:
        return "not an MKNT blob: " + text + ": " + std::to_string(there) + " bytes";
    case ox_mkn_problem_no_magic: {
        // Either order is read on either host, so the message names both.
        const std::span<const std::byte> magic =
            bytes.first(std::min<std::size_t>(4, bytes.size()));
        const std::string start =
            printable(magic)
                ? "it starts with \"" +
                      std::string(reinterpret_cast<const char *>(magic.data()), magic.size()) +
                      "\", and an MKNT blob with \"MKNT\" (little-endian) or \"TNKM\" (big-endian)"
                : "it starts with the bytes " + to_hex(magic) + ", not \"MKNT\" or \"TNKM\"";
        return "not an MKNT blob: " + text + ": " + start;
    }
    case ox_mkn_problem_size_below_header:
        return text + ": " + end + " bytes";
    case ox_mkn_problem_size_beyond_bytes:
        return "truncated: " + text + ": " + end + ", and there are only " + std::to_string(there);
    case ox_mkn_problem_short_tail:
        return record + text + ": " + std::to_string(inspection.size - inspection.problem_offset) +
               " before the blob's end at " + end;
    case ox_mkn_problem_zero_size:
        return record + text;
    case ox_mkn_problem_undersized:
        return record + text + ": size " + std::to_string(record_size_at(inspection, bytes));
    case ox_mkn_problem_overrun:
        return record + text + ": size " + std::to_string(record_size_at(inspection, bytes)) +
               ", and the blob ends at " + end;
    case ox_mkn_problem_checksum:
        return text + ": it is " + hex32(inspection.checksum) + ", the byte sum " +
               hex32(inspection.byte_sum) + ", the word sum " + hex32(inspection.word_sum);
    default:
        return text;
    }
}

std::string checksum_rule_text(std::uint32_t rule) {
    switch (rule) {
    case ox_mkn_checksum_both:
        return "byte-sum and word-sum checksums";
    case ox_mkn_checksum_byte_sum:
        return "byte-sum checksum";
    case ox_mkn_checksum_word_sum:
        return "word-sum checksum";
    default:
        return "no checksum rule";
    }
}

mkn::blob_view loaded_blob::view() const {
    return mkn::blob_view(bytes.data(), std::min<std::size_t>(bytes.size(), size()));
}

std::optional<std::string> checksum_problem(const loaded_blob &blob) {
    if (blob.inspection.problem != ox_mkn_problem_checksum) return std::nullopt;
    return problem_message(blob.inspection, {});
}

blob_verdict examine(std::string name, std::vector<std::byte> bytes) {
    blob_verdict verdict{std::nullopt, loaded_blob{std::move(name), std::move(bytes)}};
    loaded_blob &blob = verdict.blob;
    blob.inspection = inspect(blob.bytes);
    if (!readable(blob.inspection)) {
        verdict.problem = problem_message(blob.inspection, blob.bytes);
        return verdict;
    }
    if (blob.inspection.byte_order == ox_mkn_order_opposite) {
        blob.opposite_order = true;
        // Records that tile the blob always convert.
        if (mkn::change_byte_order(std::span(blob.bytes).first(blob.size())) != mkn::errc::ok)
            verdict.problem = "in the opposite byte order, and the library cannot convert it";
    }
    return verdict;
}

void convert_with_key(loaded_blob &blob, const mkn::key &key) {
    if (!blob.opposite_order) return;
    // The plain conversion is its own inverse: back to the file's bytes first.
    const std::span<std::byte> bytes = std::span(blob.bytes).first(blob.size());
    if (mkn::change_byte_order(bytes) != mkn::errc::ok ||
        mkn::change_byte_order(bytes, key) != mkn::errc::ok)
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
    const auto refused = [&](std::string problem) {
        return blob_input{blob_verdict{std::move(problem), loaded_blob{name, {}}}, std::nullopt};
    };
    // An offset at the end of the file and one past it are the same problem,
    // and so worded alike.
    const std::string nothing_at = "nothing at offset " + std::to_string(range.offset);
    if (range.offset != 0 && !in.skip(range.offset)) return refused(nothing_at);
    if (range.length == std::uint64_t{0}) return refused("nothing to read: --length 0");
    const std::uint64_t limit = range.length.value_or(UINT64_MAX);
    std::optional<std::uint64_t> known = in.remaining();
    if (known) known = std::min(*known, limit);

    std::vector<std::byte> bytes(std::min<std::uint64_t>(limit, mkn::blob_header_size));
    bytes.resize(in.read(bytes.data(), bytes.size()));
    if (bytes.empty() && range.offset != 0) return refused(nothing_at);
    // The header alone says whether to read on: a size larger than the file
    // holds is refused before any memory is taken for it.
    const ox_mkn_inspection head = inspect(bytes);
    if (head.problem != ox_mkn_problem_size_beyond_bytes && !readable(head))
        return refused(problem_message(head, bytes));
    const std::uint32_t size = head.size;
    if (known && size > *known) return refused(problem_message(head, bytes, *known));

    if (known) {
        try {
            bytes.resize(size);
        } catch (const std::bad_alloc &) {
            fail(name, "out of memory for its " + std::to_string(size) + " bytes");
        }
        bytes.resize(mkn::blob_header_size +
                     in.read(bytes.data() + mkn::blob_header_size, size - mkn::blob_header_size));
    } else {
        // A pipe or a device: read in pieces, so that memory follows what
        // actually arrives.
        constexpr std::size_t piece = 1 << 20;
        const std::uint64_t want = std::min<std::uint64_t>(size, limit);
        while (bytes.size() < want) {
            const std::size_t at = bytes.size();
            try {
                bytes.resize(at + std::min<std::uint64_t>(piece, want - at));
            } catch (const std::bad_alloc &) {
                fail(name, "out of memory after " + std::to_string(at) + " of its " +
                               std::to_string(size) + " bytes");
            }
            const std::size_t got = in.read(bytes.data() + at, bytes.size() - at);
            bytes.resize(at + got);
            if (got == 0) break;
        }
    }
    if (bytes.size() < size) return refused(problem_message(head, bytes, bytes.size()));
    const auto after = in.count_rest(limit - size);
    return blob_input{examine(name, std::move(bytes)), after};
}

loaded_blob load_blob(const std::string &path, const input_range &range) {
    blob_input input = read_blob(path, range);
    if (input.verdict.problem) fail(input.verdict.blob.name, *input.verdict.problem);
    return std::move(input.verdict.blob);
}

}  // namespace mknt
