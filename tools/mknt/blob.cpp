/*
 * Turns the bytes of a file, or bytes already in memory, into a loaded_blob in host byte order,
 * leaving each judgement of them to the library. load_blob goes through read_blob, which reads the
 * header, decides whether to read on and passes the bytes to examine; load_blob_bytes enters at
 * examine. Up to there a refusal travels as the verdict's problem, and the two load functions turn
 * it into a failure. The inspection is taken before any conversion, so size() and the sums
 * describe the bytes as read.
 */
#include "blob.hpp"

#include <algorithm>
#include <new>

#include "io.hpp"

namespace mkn = ox::mkn;

namespace mknt {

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

std::string problem_message(std::span<const std::byte> bytes,
                            std::optional<std::uint64_t> available) {
    const ox_mkn_buffer b{
        const_cast<std::byte *>(bytes.data()),
        static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX))};
    // A result equal to the buffer's size counts as cut off, since no room was left for the
    // terminator. A message of 128 characters gives n = 128, the buffer grows to 129, and the
    // second call's 128 is below that, so the text is cut to 128 and returned.
    std::string text(128, '\0');
    for (;;) {
        const std::size_t n =
            ox_mkn_problem_message(&b, available.value_or(0), text.data(), text.size());
        if (n < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(n + 1);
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

// The smaller of the two lengths keeps the view inside the vector when a refused blob claims more
// than it has.
mkn::blob_view loaded_blob::view() const {
    return mkn::blob_view(bytes.data(), std::min<std::size_t>(bytes.size(), size()));
}

std::span<const std::byte> loaded_blob::own_order_bytes() const {
    // examine has already cut stored to the blob's size.
    if (opposite_order) return stored;
    return std::span(bytes).first(std::min<std::size_t>(bytes.size(), size()));
}

std::optional<std::string> checksum_problem(const loaded_blob &blob) {
    // Any other problem gives nullopt too, so nullopt alone does not mean that the blob is
    // readable.
    if (blob.inspection.problem != ox_mkn_problem_checksum) return std::nullopt;
    // The sums in the message are the blob's own order's.
    return problem_message(blob.own_order_bytes());
}

blob_verdict examine(std::string name, std::vector<std::byte> bytes, const mkn::key *key) {
    blob_verdict verdict{std::nullopt, loaded_blob{std::move(name), std::move(bytes)}};
    loaded_blob &blob = verdict.blob;
    blob.inspection = inspect(blob.bytes);
    if (!readable(blob.inspection)) {
        verdict.problem = problem_message(blob.bytes);
        return verdict;
    }
    if (blob.inspection.byte_order == ox_mkn_order_opposite) {
        // One conversion, by the library, into a host-order copy; the file's
        // bytes are kept for what needs them in their own order.
        blob.opposite_order = true;
        // Bytes after the blob go before the swap, so that stored and the converted copy both have
        // exactly size() bytes.
        blob.bytes.resize(blob.size());
        blob.stored = std::move(blob.bytes);
        blob.bytes.assign(blob.stored.size(), std::byte{0});
        const ox_mkn_buffer in{blob.stored.data(), static_cast<std::uint32_t>(blob.stored.size())};
        // A second inspection takes the library's report here, so that blob.inspection keeps
        // describing the bytes before conversion.
        ox_mkn_inspection opened{};
        opened.struct_size = sizeof opened;
        if (ox_mkn_open_blob(&in, key != nullptr ? key->data() : nullptr, blob.bytes.data(),
                             static_cast<std::uint32_t>(blob.bytes.size()), &opened,
                             &blob.other_keys) != ox_mkn_ok)
            verdict.problem = "in the opposite byte order, and the library cannot open it";
    }
    return verdict;
}

loaded_blob load_blob_bytes(const std::string &name, std::vector<std::byte> bytes) {
    blob_verdict verdict = examine(name, std::move(bytes));
    if (verdict.problem) fail(name, *verdict.problem);
    return std::move(verdict.blob);
}

blob_input read_blob(const std::string &path, const input_range &range, const mkn::key *key) {
    input_file in(path);
    const std::string &name = in.name();
    const auto refused = [&](std::string problem) {
        return blob_input{blob_verdict{std::move(problem), loaded_blob{name, {}}}, std::nullopt};
    };
    // An offset at the end of the file and one past it are the same problem,
    // and so worded alike.
    const std::string nothing_at = "nothing at offset " + std::to_string(range.offset);
    if (range.offset != 0 && !in.skip(range.offset)) return refused(nothing_at);
    // Only an explicit 0 matches: an absent length compares unequal.
    if (range.length == std::uint64_t{0}) return refused("nothing to read: --length 0");
    const std::uint64_t limit = range.length.value_or(UINT64_MAX);
    std::optional<std::uint64_t> known = in.remaining();
    // From here known is the count within the range: 1000 bytes left with a length of 200 give
    // 200.
    if (known) known = std::min(*known, limit);

    std::vector<std::byte> bytes(std::min<std::uint64_t>(limit, mkn::blob_header_size));
    bytes.resize(in.read(bytes.data(), bytes.size()));
    // An empty read at offset 0 goes on to inspect, and the library words that problem.
    if (bytes.empty() && range.offset != 0) return refused(nothing_at);
    // The header alone says whether to read on: a size larger than the file
    // holds is refused before any memory is taken for it.
    const ox_mkn_inspection head = inspect(bytes);
    // With only the header read, a size beyond the bytes is the expected answer for a blob that
    // has records, so it alone passes among the unreadable ones.
    if (head.problem != ox_mkn_problem_size_beyond_bytes && !readable(head))
        return refused(problem_message(bytes));
    const std::uint32_t size = head.size;
    if (known && size > *known) return refused(problem_message(bytes, *known));

    if (known) {
        try {
            bytes.resize(size);
        } catch (const std::bad_alloc &) {
            fail(name, "out of memory for its " + std::to_string(size) + " bytes");
        }
        // Cut to what arrived, so that a file that ends early is caught by the size check below.
        bytes.resize(mkn::blob_header_size +
                     in.read(bytes.data() + mkn::blob_header_size, size - mkn::blob_header_size));
    } else {
        // A pipe or a device: read in pieces, so that memory follows what
        // actually arrives.
        constexpr std::size_t piece = 1 << 20;
        // When the length is below the blob's size, reading stops there and the size check refuses
        // the blob.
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
            // A short read only starts another round; a read of nothing is the end, and without
            // this break the loop would not finish.
            if (got == 0) break;
        }
    }
    if (bytes.size() < size) return refused(problem_message(bytes));
    // This cannot wrap: no more than limit bytes were read, and at least size of them arrived.
    const auto after = in.count_rest(limit - size);
    return blob_input{examine(name, std::move(bytes), key), after};
}

loaded_blob load_blob(const std::string &path, const input_range &range, const mkn::key *key) {
    blob_input input = read_blob(path, range, key);
    if (input.verdict.problem) fail(input.verdict.blob.name, *input.verdict.problem);
    return std::move(input.verdict.blob);
}

}  // namespace mknt
