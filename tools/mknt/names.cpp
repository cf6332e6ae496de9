#include "names.hpp"

#include "io.hpp"
#include "ox_mkn.h"

namespace mknt {

// The library's reader, the one its dump uses, so that list and json name
// records exactly as dump does.
struct name_table::parsed {
    ox_mkn_enum_table *table = nullptr;
    ~parsed() { ox_mkn_free_name_table(table); }
};

name_table::name_table(std::string text, std::string enum_name)
    : text_(std::move(text)), enum_name_(std::move(enum_name)), table_(std::make_unique<parsed>()) {
    table_->table = ox_mkn_read_name_table(text_.c_str(), this->enum_name());
}

name_table::name_table(name_table &&) noexcept = default;
name_table &name_table::operator=(name_table &&) noexcept = default;
name_table::~name_table() = default;

name_table name_table::load(const names_option &names) {
    std::string text = read_text(names.header);
    // The header text is a C string for the library: it ends at a NUL byte.
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return name_table(std::move(text), names.enum_name);
}

std::optional<std::string> name_table::find(std::uint16_t id) const {
    if (table_->table == nullptr) return std::nullopt;
    const char *name = ox_mkn_find_record_name(table_->table, id);
    if (name == nullptr) return std::nullopt;
    return std::string(name);
}

}  // namespace mknt

namespace mknt {

std::optional<std::uint16_t> name_table::id_of(std::string_view name) const {
    const std::size_t count = ox_mkn_name_table_count(table_->table);
    for (std::size_t i = 0; i < count; ++i) {
        ox_mkn_enum_entry entry{};
        if (ox_mkn_name_table_entry(table_->table, i, &entry) == ox_mkn_ok && entry.name == name &&
            entry.value >= 0 && entry.value <= 0xFFFF)
            return static_cast<std::uint16_t>(entry.value);
    }
    return std::nullopt;
}

}  // namespace mknt
