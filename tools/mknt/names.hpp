// Record names from a C header, read the way the library's dump reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mknt {

class name_table {
public:
    // Reads the header file at path (may be "-"); enum_name is the caller's
    // own type name of the name enumeration, or empty.
    static name_table load(const std::string &path, const std::string &enum_name);
    name_table(name_table &&) noexcept;
    name_table &operator=(name_table &&) noexcept;
    ~name_table();

    // The name the header gives to a name id, when it gives one.
    std::optional<std::string> find(std::uint16_t id) const;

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

}  // namespace mknt
