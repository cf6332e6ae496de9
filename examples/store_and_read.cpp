// The C example's job in C++: build a blob of both sections with a scrambled
// record, then walk its records and read them back.  Built without
// exceptions and RTTI: the C++ layer needs neither.
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

enum : std::uint16_t { GAIN = 7, LEVELS = 8, LABEL = 9 };

int main() {
    static const mkn::key key = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x48, 0xbd, 0x16,
                                 0x70, 0xc9, 0x2f, 0x84, 0xd3, 0x6b, 0x05, 0xfe};
    auto created = mkn::store::create(256, 256);
    if (!created) {
        std::fprintf(stderr, "cannot create a store: %s\n", created.error_code().message().c_str());
        return 1;
    }
    mkn::store store = std::move(*created);

    const std::vector<std::int16_t> gain = {1, -2, 300};
    const double levels[] = {0.25, 1.5, -3.0, 1e6};
    for (mkn::errc e : {store.add(GAIN, gain), store.add(LABEL, std::string_view("left channel")),
                        store.add(LEVELS, levels, mkn::section::second, &key)}) {
        if (e != mkn::errc::ok) {
            std::fprintf(stderr, "cannot add a record: %s\n", make_error_code(e).message().c_str());
            return 1;
        }
    }

    const mkn::blob_view blob = store.prepare();  // borrowed from the store
    std::printf("blob: %zu bytes, %s\n", blob.bytes().size(),
                blob.is_valid() ? "valid" : "INVALID");
    for (const mkn::record &r : blob.records()) {
        const std::string_view format = mkn::format_name(r.data_format);
        std::printf("  offset %3" PRIu32 "  name %5u  %-5.*s x %" PRIu32 "%s\n", r.offset,
                    unsigned{r.name_id}, static_cast<int>(format.size()), format.data(),
                    r.element_count(), r.scrambled() ? "  (scrambled)" : "");
    }

    // Typed reads: the scrambled record comes back plain with the key.
    const auto back = blob.values<double>(LEVELS, &key);
    if (!back) {
        std::fprintf(stderr, "cannot read LEVELS: %s\n", back.error_code().message().c_str());
        return 1;
    }
    std::printf("LEVELS:");
    for (double v : *back) std::printf(" %g", v);
    std::printf("\n");
    return *back == std::vector<double>(std::begin(levels), std::end(levels)) ? 0 : 1;
}
