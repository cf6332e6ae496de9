// {fmt} included before ox_mkn.hpp, which then brings its formatters on
// its own (ox_mkn_fmt.hpp is not named here).
#include <fmt/format.h>

#include <string>

#include "ox_mkn.hpp"

std::string formatted_with_fmt_first(ox::mkn::errc e, ox::mkn::format f) {
    return fmt::format("{}|{:>6}", e, f);
}
