// The {fmt} formatters of the C++ layer in either include order: this file
// includes ox_mkn.hpp before {fmt} and then ox_mkn_fmt.hpp; fmt_first.cpp,
// a translation unit of its own, includes {fmt} first and ox_mkn.hpp alone.
#include "ox_mkn.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ox_mkn_fmt.hpp"

namespace mkn = ox::mkn;

std::string formatted_with_fmt_first(mkn::errc e, mkn::format f);

TEST(CppFmt, FormattersInEitherIncludeOrder) {
    EXPECT_EQ(formatted_with_fmt_first(mkn::errc::not_found, mkn::format::s16),
              "no such record|   s16");
    EXPECT_EQ(fmt::format("{}|{:<8}|{}", mkn::errc::wrong_key, mkn::format::character,
                          static_cast<mkn::format>(42)),
              "the key's id is not the record's key id|char    |42");  // the table's spelling of an
                                                                       // id without a name

    auto s = *mkn::store::create(64);
    const std::int16_t v[3] = {1, 2, 3};
    ASSERT_EQ(s.add(7, v), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    EXPECT_EQ(fmt::format("{}", *blob.records().begin()), "s16 name 7 at 24: 3 elements");
}

// A result formats as its value, with the value's options, or as its error.
TEST(CppFmt, ResultsFormatAsTheirValueOrError) {
    auto s = *mkn::store::create(64);
    const std::int16_t v[3] = {1, 2, 3};
    ASSERT_EQ(s.add(7, v), mkn::errc::ok);
    const mkn::blob_view blob = s.prepare();
    std::int16_t out[2];
    EXPECT_EQ(fmt::format("{:04}", blob.read(7, out)), "0002");
    EXPECT_EQ(fmt::format("{:04}", blob.read(8, out)), "error: no such record");
    EXPECT_EQ(fmt::format("[{:>12}]", blob.find(mkn::format::s16, 7)),
              "[s16 name 7 at 24: 3 elements]");
    float floats[1];
    EXPECT_EQ(fmt::format("{}", blob.read(7, floats)),
              "error: the element type does not match the record's format");
    EXPECT_EQ(fmt::format("{}", mkn::result<std::string>("text")), "text");
}
