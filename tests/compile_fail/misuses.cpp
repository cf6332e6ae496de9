// The misuses of the C++ layer that must not compile, one per OX_CASE_*
// macro (tests/compile_fail/run.cmake compiles each alone and expects a
// failure).  Without any of them the file is the same code used right, and
// must compile: a case fails for its own line, not for the file.
#include <cstdint>
#include <span>
#include <vector>

#include "ox_mkn.hpp"

namespace mkn = ox::mkn;

namespace {

mkn::store make_store() { return *mkn::store::create(64); }

enum class wide_name : int { gain = 7 };
enum class short_name : std::uint16_t { gain = 7 };

}  // namespace

int main() {
    mkn::store s = make_store();
    const double values[2] = {1, 2};
    const mkn::key key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    (void)s.add(short_name::gain, values);
    (void)s.add_raw(mkn::format::f64, 2, std::span<const double>(values));
    const mkn::blob_view view = s.prepare();
    (void)view.values<double>(7, key);
    const std::vector<std::byte> kept = s.copy_bytes();
    const mkn::blob_view of_kept(kept);  // a view of a container that is kept
    const mkn::blob_view of_span{std::span<const std::byte>(kept)};
    double into[2];
    std::vector<double> into_vector(2);
    (void)of_kept.read(7, std::span(into));  // a span of fixed extent
    (void)of_kept.read(7, into_vector);
    (void)of_span.read(7, into, key);
    std::uint8_t byte = 9;
    const mkn::key from_bytes{byte, byte, byte, byte, byte, byte, byte, byte,
                              byte, byte, byte, byte, byte, byte, byte, 255};
    (void)from_bytes;
    ox_mkn_uninit(s.release());
    (void)mkn::blob(std::vector<std::byte>(24)).take();

#if defined(OX_CASE_prepare_on_temporary)
    // The view would outlive the store it borrows from.
    for (const mkn::record &r : make_store().prepare().records()) (void)r;
#elif defined(OX_CASE_view_of_temporary_blob)
    const mkn::blob_view dangling = mkn::blob(std::vector<std::byte>(24)).view();
    (void)dangling;
#elif defined(OX_CASE_short_key)
    const mkn::key short_key{1, 2, 3};
    (void)short_key;
#elif defined(OX_CASE_key_as_pointer)
    (void)view.values<double>(7, &key);
#elif defined(OX_CASE_discarded_release)
    s.release();
#elif defined(OX_CASE_discarded_result)
    s.add(1, values);
#elif defined(OX_CASE_add_raw_size_mismatch)
    (void)s.add_raw(mkn::format::f32, 2, std::span<const double>(values));
#elif defined(OX_CASE_wide_enum_name)
    (void)s.add(wide_name::gain, values);
#elif defined(OX_CASE_view_of_copied_bytes)
    // The vector dies at the end of the statement.
    const mkn::blob_view dangling(s.copy_bytes());
    (void)dangling;
#elif defined(OX_CASE_view_of_taken_bytes)
    const mkn::blob_view dangling(s.copy_blob().take());
    (void)dangling;
#elif defined(OX_CASE_read_into_temporary)
    // The values read would be lost with the vector.
    (void)view.read(7, std::vector<double>(2));
#elif defined(OX_CASE_key_byte_too_large)
    const mkn::key wide{0x3a1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    (void)wide;
#elif defined(OX_CASE_key_byte_negative)
    const mkn::key negative{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -2};
    (void)negative;
#elif defined(OX_CASE_key_byte_of_int_variable)
    // Not a constant, so not checked when compiling: a std::uint8_t says the range.
    int wide_byte = 0x3a1;
    const mkn::key unchecked{wide_byte, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    (void)unchecked;
#elif defined(OX_CASE_bool_elements)
    const bool flags[2] = {true, false};
    (void)s.add(3, flags);
#endif
    return 0;
}
