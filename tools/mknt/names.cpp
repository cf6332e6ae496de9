#include "names.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <vector>

#include "io.hpp"
#include "name_check.hpp"
#include "ox_mkn.h"
#include "report.hpp"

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
    // --enum chooses the last declaration of that name: the library, which
    // takes the last declaration it accepts, is handed the text up to the end
    // of that one, so every command (dump included) reads the same table.
    // Positions stay those of the whole text.
    name_table table(text.substr(0, chosen_declaration_end(text, names.enum_name)),
                     names.enum_name);
    // The table stays the library's; where C reads the header otherwise, say so.
    const std::vector<name_warning> warnings =
        check_names(text, table.table_->table, names.enum_name);
    const std::string file = display_name(names.header);
    for (const name_warning &w : warnings)
        warn(w.line == 0 ? file : fmt::format("{}:{}", file, w.line), w.message);
    if (names.strict && !warnings.empty())
        fail(file, "--strict-names: " + count_of(warnings.size(), "warning") + " about the names");
    return table;
}

const ox_mkn_enum_table *name_table::table() const { return table_->table; }

std::optional<std::string> name_table::find(std::uint16_t id) const {
    if (table_->table == nullptr) return std::nullopt;
    const char *name = ox_mkn_find_record_name(table_->table, id);
    if (name == nullptr) return std::nullopt;
    return std::string(name);
}

std::optional<name_table> load_names(const names_option &names) {
    if (names.header.empty()) {
        if (!names.enum_name.empty()) usage_error("--enum needs --names HEADER");
        if (names.strict) usage_error("--strict-names needs --names HEADER");
        return std::nullopt;
    }
    return name_table::load(names);
}

std::uint16_t resolve(const record_name &name, const std::optional<name_table> &table,
                      const names_option &names) {
    if (name.id) return *name.id;
    if (!table) usage_error("--name " + name.name + ": a name needs --names HEADER");
    if (const auto id = table->id_of(name.name)) return *id;
    if (const auto value = table->value_of(name.name))
        fail(display_name(names.header),
             "its table of names gives " + name.name + " the value " + std::to_string(*value) +
                 ", which is no name id (0 to 65535): no record is named by it");
    fail(display_name(names.header), "its table of names has no entry " + name.name);
}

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

std::optional<std::int32_t> name_table::value_of(std::string_view name) const {
    const std::size_t count = ox_mkn_name_table_count(table_->table);
    for (std::size_t i = 0; i < count; ++i) {
        ox_mkn_enum_entry entry{};
        if (ox_mkn_name_table_entry(table_->table, i, &entry) == ox_mkn_ok && entry.name == name)
            return entry.value;
    }
    return std::nullopt;
}

}  // namespace mknt
