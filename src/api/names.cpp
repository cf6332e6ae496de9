// Entry points of the reader of record names in header text.  They read the
// way the dump reads, with the same functions, and also look for the
// declaration that the one giving the table replaced.
#include <cstddef>
#include <cstdint>

#include "names/heap.hpp"
#include "names/name_check.hpp"
#include "names/name_table.hpp"
#include "ox_mkn.h"

extern "C" {

// Exports the reader of record names under C names. A table comes from read_name_table as the
// return value or from read_names through an out pointer, is then queried by the find, count,
// entry and declaration calls, and goes to free_name_table last. This first call also fixes two
// choices a C caller does not see: the heap functions used and the search for an earlier
// declaration.
OX_MKN_API ox_mkn_enum_table *ox_mkn_read_name_table(const char *header_text,
                                                     const char *enum_name) {
    return ox_mkn::read_name_table(header_text, enum_name, ox_mkn::c_heap,
                                   ox_mkn::name_table_detail::with_earlier_declaration);
}

OX_MKN_API const char *ox_mkn_find_record_name(const ox_mkn_enum_table *table,
                                               std::uint16_t name_id) {
    return ox_mkn::find_record_name(table, name_id);
}

OX_MKN_API void ox_mkn_free_name_table(ox_mkn_enum_table *table) { ox_mkn::free_name_table(table); }

OX_MKN_API std::size_t ox_mkn_name_table_count(const ox_mkn_enum_table *table) {
    return ox_mkn::name_table_count(table);
}

// The inner function answers only yes or no, so every refusal reaches the caller as
// ox_mkn_bad_argument.
OX_MKN_API std::int32_t ox_mkn_name_table_entry(const ox_mkn_enum_table *table, std::size_t index,
                                                ox_mkn_enum_entry *entry) {
    return ox_mkn::name_table_entry(table, index, entry) ? ox_mkn_ok : ox_mkn_bad_argument;
}

OX_MKN_API std::int32_t ox_mkn_name_table_declaration(const ox_mkn_enum_table *table,
                                                      ox_mkn_enum_declaration *declaration) {
    return ox_mkn::name_table_declaration(table, declaration) ? ox_mkn_ok : ox_mkn_bad_argument;
}

// Takes the length of the text and returns a status, which leaves the table to come back through
// the pointer argument.
OX_MKN_API std::int32_t ox_mkn_read_names(const char *header_text, std::size_t length,
                                          const char *type_name, ox_mkn_enum_table **table,
                                          std::size_t *prefix_end, ox_mkn_name_warning_fn warn,
                                          void *context) {
    return ox_mkn::read_names(header_text, length, type_name, table, prefix_end, warn, context);
}

}  // extern "C"
