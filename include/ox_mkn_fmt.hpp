/*
 * ox_mkn_fmt.hpp - {fmt} formatters for the C++ layer (ox_mkn.hpp).
 *
 * fmt::format("{}", x) for ox::mkn::format, errc and record gives the text
 * of to_string(x), with the options of a string ("{:>8}"); for a
 * result<T> with a value, the value as T's formatter writes it (with T's
 * options), and for one without, "error: " and its errc's text.  This
 * header includes <fmt/core.h> and ox_mkn.hpp, so it works in any order
 * with them; ox_mkn.hpp includes it itself when {fmt} came first.
 */
#ifndef OX_MKN_FMT_HPP
#define OX_MKN_FMT_HPP

#include <fmt/core.h>

#include <string_view>

#include "ox_mkn.hpp"

#if defined(__cplusplus) && __cplusplus >= 202002L

template <>
struct fmt::formatter<ox::mkn::format> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(ox::mkn::format value, Context &ctx) const {
        return fmt::formatter<std::string_view>::format(ox::mkn::to_string(value), ctx);
    }
};
template <>
struct fmt::formatter<ox::mkn::errc> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(ox::mkn::errc value, Context &ctx) const {
        return fmt::formatter<std::string_view>::format(ox::mkn::error_text(value), ctx);
    }
};
template <>
struct fmt::formatter<ox::mkn::record> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const ox::mkn::record &value, Context &ctx) const {
        return fmt::formatter<std::string_view>::format(ox::mkn::to_string(value), ctx);
    }
};
template <class T, class Char>
struct fmt::formatter<ox::mkn::result<T>, Char> : fmt::formatter<T, Char> {
    template <class Context>
    auto format(const ox::mkn::result<T> &r, Context &ctx) const {
        if (r.has_value()) return fmt::formatter<T, Char>::format(*r, ctx);
        return fmt::format_to(ctx.out(), "error: {}", ox::mkn::error_text(r.error()));
    }
};

#endif /* C++20 */
#endif /* OX_MKN_FMT_HPP */
