/*
 * Turns a C header into a lookup between record names and name ids. load_names checks the option
 * combination and calls name_table::load, which has the library report its warnings and the end of
 * the chosen declaration, then builds the table from the text cut at that end. The text, the
 * enumeration name and the parsed table stay together, so text() and table() describe the same
 * declaration. resolve then uses the table to turn a --name argument into an id.
 */
#include "names.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "io.hpp"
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
    // The method is called through this because the parameter of the same name hides it and has
    // already been moved from. It also turns an empty name into null.
    table_->table = ox_mkn_read_name_table(text_.c_str(), this->enum_name());
}

// Defaulted here, where parsed is a complete type, since unique_ptr must be able to delete it. A
// moved-from object holds a null table_, which the lookups dereference, so it may only be assigned
// to or destroyed.
name_table::name_table(name_table &&) noexcept = default;
name_table &name_table::operator=(name_table &&) noexcept = default;
name_table::~name_table() = default;

name_table name_table::load(const names_option &names) {
    const std::string text = read_text(names.header);
    // The library chooses the declaration (--enum: the last one of that name
    // that C sees) and says where C reads the header otherwise.  Every
    // command reads the same table, the dump included: the library is handed
    // the text up to the end the reader gives.  Positions stay those of the
    // whole text.
    struct collected {
        std::vector<std::pair<std::size_t, std::string>> warnings;
    } sink;
    // Captures nothing, so that it converts to a plain function pointer; the sink comes in through
    // context.
    const auto keep = [](void *context, const ox_mkn_name_warning *w) -> int {
        static_cast<collected *>(context)->warnings.emplace_back(
            w->line, std::string(w->message, w->message_length));
        return 0;
    };
    ox_mkn_enum_table *read = nullptr;
    std::size_t prefix_end = 0;
    const std::string file = display_name(names.header);
    const ox_mkn_result result = ox_mkn_read_names(
        text.data(), text.size(), names.enum_name.empty() ? nullptr : names.enum_name.c_str(),
        &read, &prefix_end, keep, &sink);
    if (result == ox_mkn_no_memory) fail(file, "out of memory reading the names");
    // Only the warnings and prefix_end are wanted from this read. The constructor below parses the
    // prefix again, which ties the table to the text it keeps.
    ox_mkn_free_name_table(read);
    name_table table(text.substr(0, prefix_end), names.enum_name);
    for (const auto &[line, message] : sink.warnings)
        warn(line == 0 ? file : fmt::format("{}:{}", file, line), message);
    // Tested after the loop, so a strict run still shows every warning before it fails.
    if (names.strict && !sink.warnings.empty())
        fail(file,
             "--strict-names: " + count_of(sink.warnings.size(), "warning") + " about the names");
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

// An id wins over a name. value_of is asked only to choose the message: an entry with value 70000
// is passed over by id_of but found by value_of, so the user learns that the name exists and its
// value does not fit.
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

// An entry out of range does not end the search: with X = -1 followed by X = 5, the result is 5,
// while value_of gives -1.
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
