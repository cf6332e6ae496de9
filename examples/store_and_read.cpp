// The C example's job in C++: build a blob of both sections with a scrambled
// record, keep a copy of it, then walk its records and read them back, the
// scrambled one with its key.  Built without exceptions and RTTI: the C++
// layer needs neither.
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

// Names: an enumeration with a 16-bit underlying type.
enum class name : std::uint16_t { gain = 7, levels = 8, label = 9, offset = 10 };

// The blob outlives the store that built it: a copy, owned by the caller.
static mkn::result<mkn::blob> build(const mkn::key &key) {
    auto created = mkn::store::create(256, 256);
    if (!created) return created.error();
    mkn::store store = std::move(*created);

    const std::vector<std::int16_t> gain = {1, -2, 300};
    const double levels[] = {0.25, 1.5, -3.0, 1e6};
    const mkn::q16_16 offset[] = {mkn::q16_16(1.5), mkn::q16_16(-0.25)};
    for (mkn::errc e : {store.add(name::gain, gain), store.add(name::label, "left channel"),
                        store.add(name::offset, offset),
                        store.add(name::levels, levels, mkn::section::second, key)}) {
        if (e != mkn::errc::ok) return e;
    }
    return store.copy_blob();
}

int main() {
    static const mkn::key key = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16,
                                 0x70, 0xc9, 0x2f, 0x84, 0xd3, 0x6b, 0x05, 0xfe};
    const auto built = build(key);
    if (!built) {
        std::fprintf(stderr, "cannot build the blob: %s\n", mkn::error_text(built.error()));
        return 1;
    }
    const mkn::blob_view blob = built->view();
    std::printf("blob: %zu bytes, %s\n", blob.bytes().size(),
                blob.is_valid() ? "valid" : "INVALID");

    // The records the store held (the filler between the sections is not
    // one), once the whole chain is known to be well formed.
    const auto records = blob.checked_records();
    if (!records) {
        std::fprintf(stderr, "cannot list the records: %s\n", mkn::error_text(records.error()));
        return 1;
    }
    for (const mkn::record &r : *records) {
        const std::string_view format = mkn::format_name(r.data_format);
        std::printf("  offset %3" PRIu32 "  name %5u  %-6.*s x %" PRIu32 "%s\n", r.offset,
                    unsigned{r.name_id}, static_cast<int>(format.size()), format.data(),
                    r.element_count(), r.scrambled() ? "  (scrambled)" : "");
    }

    // Typed reads: the scrambled record comes back plain with its key, and
    // says so without it.
    std::printf("LEVELS without the key: %s\n",
                mkn::error_text(blob.values<double>(name::levels).error()));
    const auto back = blob.values<double>(name::levels, key);
    if (!back) {
        std::fprintf(stderr, "cannot read LEVELS: %s\n", mkn::error_text(back.error()));
        return 1;
    }
    std::printf("LEVELS:");
    for (double v : *back) std::printf(" %g", v);
    std::printf("\nOFFSET:");
    for (mkn::q16_16 v : blob.values<mkn::q16_16>(name::offset).value())
        std::printf(" %g", v.to_double());
    std::printf("\n");
    return *back == std::vector<double>{0.25, 1.5, -3.0, 1e6} ? 0 : 1;
}
