// Record names from a C header, read the way the library's dump reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ox_mkn.h"

namespace mknt {

// Where record names come from, as every command that takes --names gets it.
struct names_option {
    std::string header;     // --names: the C header file (may be "-"); empty: no names
    std::string enum_name;  // --enum: the caller's own type name of the enumeration, or empty
    bool strict = false;    // --strict-names: a warning about the names is an error
};

class name_table {
public:
    // Reads the header file names.header.
    static name_table load(const names_option &names);
    name_table(name_table &&other) noexcept;
    name_table &operator=(name_table &&other) noexcept;
    ~name_table();

    // The name the header gives to a name id, when it gives one.
    std::optional<std::string> find(std::uint16_t id) const;
    // The name id of the first entry named name whose value is a name id.
    std::optional<std::uint16_t> id_of(std::string_view name) const;
    // The value of the first entry named name, name id or not.
    std::optional<std::int32_t> value_of(std::string_view name) const;

    // The library's table, for ox_mkn_write_json; null when the text has none.
    const ox_mkn_enum_table *table() const;

    // The text and enumeration name, for ox_mkn_print_record.
    const char *text() const { return text_.c_str(); }
    const char *enum_name() const { return enum_name_.empty() ? nullptr : enum_name_.c_str(); }

private:
    struct parsed;
    name_table(std::string text, std::string enum_name);
    std::string text_;
    std::string enum_name_;
    std::unique_ptr<parsed> table_;
};

// The table --names gives, or nullopt without --names (--enum and
// --strict-names alone are usage errors).
std::optional<name_table> load_names(const names_option &names);

// A record asked for by its name id, or (with --names) by its name.
struct record_name {
    std::optional<std::uint16_t> id;
    std::string name;  // the name, when it was given by name
    bool given() const { return id || !name.empty(); }
};

// The name id of a record asked for by --name: the id itself, or the value
// the header's table gives the name.  Fails when the table has no such entry.
std::uint16_t resolve(const record_name &name, const std::optional<name_table> &table,
                      const names_option &names);

}  // namespace mknt
