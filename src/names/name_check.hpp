// The names header as C reads it, compared with the name table.
//
// The name table is read with a small set of rules (decimal values only, an
// enumerator counts only when a comma follows it, the entry count wraps at
// 256, ...).  read_names keeps that table and says where it differs from C:
// it lexes the whole text as C does (comments, literals, preprocessor lines),
// chooses the declaration C sees, reads its body again the way C does
// (enumerators split at top-level commas, initializers evaluated with
// read_c_constant) and compares it, enumerator by enumerator, with the
// table's entries, matched through the positions the table reports.
//
// Memory: working arrays linear in the text, all from the caller's heap; a
// shortage is ox_mkn_no_memory.  Time linear in the text (each enumerator is
// compared with at most the table's 255 entries).  No recursion.
#pragma once

#include <cstddef>

#include "names/heap.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

// ox_mkn_read_names, with the memory it takes (see the public header).
ox_mkn_result read_names(const char *header_text, std::size_t length, const char *type_name,
                         ox_mkn_enum_table **table, std::size_t *prefix_end,
                         ox_mkn_name_warning_fn warn, void *context, const heap &memory = c_heap);

}  // namespace ox_mkn
