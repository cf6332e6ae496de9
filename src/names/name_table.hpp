// Record names read out of C header text.
//
// The caller's header text names its record ids with an enumeration written
// in the typedef form, a body in braces followed by the type name:
//     typedef enum { GAIN = 7, LEVEL, } ox_mkn_dnid;
// read_name_table finds the last such declaration and turns its body into a
// table of names and values.  It is a tolerant reader of that one shape, not
// a C parser: it understands comments, commas, "=" and decimal values.
//
// Recognised type names, tried in this order at every position of the text
// (a name matches when the text there begins with it, so a suffix such as
// "_t" does not matter; the first name that matches decides):
//     ox_mkn_dfid, T3A_MknDataFormat_ID          data-format: never a table
//     the caller's name (when non-null, non-empty),
//     ox_mkn_dnid, T3A_MknDataName_ID            data-name
// A data-name match declares a table when the first character before it that
// is not white space is a "}" and some "{" precedes that brace.  The body runs
// from the nearest "{" before the "}" (braces are not paired; white space
// right after the "{" is skipped) up to the "}".  The last declaration in the
// text whose body could be copied gives the table.  Positions of the
// declaration and of every entry's tokens are kept in the table, so that tools
// can point at what the reader made of the text.
//
// Every function here runs in time linear in the length of its input, whatever
// the text holds.  None of them modifies its input or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "names/growable.hpp"
#include "names/heap.hpp"
#include "ox_mkn.h"

namespace ox_mkn {

// One enumerator, with where its tokens lie.  A null name stands for the
// empty name: an entry that had no token, or whose name could not be copied
// for lack of memory.  Positions are offsets into the header text (into the
// body for parse_enum_body); name_begin == name_end when there was no token,
// value_begin == value_end when the value is implicit.
struct name_entry {
    char *name;
    std::int32_t value;
    std::size_t name_begin, name_end;
    std::size_t value_begin, value_end;
};

}  // namespace ox_mkn

// The entries in declaration order, and the declaration they came from.  An
// empty table (count 0) is a table: it names nothing, so every record is
// unknown to it, unlike no table at all.  The entries follow the table in the
// same block.  This is the type the public header declares opaque.
struct ox_mkn_enum_table {
    ox_mkn::name_entry *entries;
    std::uint8_t count;
    ox_mkn_enum_declaration declaration;  // comma_count is set by parse_enum_body
};

namespace ox_mkn {

// What read_name_table works out besides the table.  The dump asks only for
// the table; the search for an earlier declaration continues the scan past
// the one that gives the table, so it is left to callers that report it.
enum class name_table_detail : unsigned char {
    table_only,
    with_earlier_declaration,
};

// The name table of header_text, or null when the text is null or empty, holds
// no data-name declaration, or memory ran out (see parse_enum_body).
// enum_name: the caller's own type name, or null or empty for none.
// A declaration whose body cannot be copied is passed over and the one before
// it is tried; memory for a table lacking gives null.  The table's
// declaration is filled in; its earlier-declaration fields only with
// name_table_detail::with_earlier_declaration (else they are 0).
ox_mkn_enum_table *read_name_table(const char *header_text, const char *enum_name,
                                   const heap &memory = c_heap,
                                   name_table_detail detail = name_table_detail::table_only);

// The same for the first length characters of text (a NUL among them is read
// as any other character): what read_name_table gives for a copy of that
// prefix, NUL-terminated.
ox_mkn_enum_table *read_name_table(const char *text, std::size_t length, const char *enum_name,
                                   const heap &memory, name_table_detail detail);

// Where a declaration lies, as read_name_table finds it; positions as in
// ox_mkn_enum_declaration.
struct declaration_site {
    std::size_t type_name, type_name_length;
    int type_name_kind;
    std::size_t open_brace, body_begin, close_brace;
};

// Appends every declaration read_name_table could take from the first length
// characters of text, the last in the text first, without reading their
// bodies: the first one appended is the one read_name_table takes (when
// memory for its body does not lack), and reading the text up to the end of
// any one's type name gives that one.  One pass, linear time.  False when
// *sites could not grow.
bool list_declarations(const char *text, std::size_t length, const char *enum_name,
                       const heap &memory, growable<declaration_site> *sites);

// What parse_enum_body made of a body.
enum class body_outcome : unsigned char {
    table,     // *table is the table
    no_table,  // no memory for the table: *table is null
    no_copy,   // no memory for the private copy of the body: *table is null
};

// Parses the length characters at body (the text between the braces, read
// only; it needs no terminator) into a table:
//  1. comments ("//" to the end of the line, "/*" to "*/", where the "*" of
//     the opener may begin the closer) become white space; a comment that is
//     not closed runs to the end of the body;
//  2. white space is dropped, "," and "=" become separators, and each ","
//     adds one to an 8-bit entry count (so 256 commas count 0);
//  3. count entries are made from the tokens in order: an entry is named by
//     the current token; when the next token begins with a decimal digit its
//     leading digits are the value (saturating at 2147483647) and the token
//     after that becomes current; otherwise the value is the previous one plus
//     one, modulo 2^32 (0 for the first entry) and the next token names the
//     next entry.  Entries past the last token have empty names.
// Positions are offsets from body; of the declaration only comma_count (the
// commas not reduced to 8 bits) is filled in, the rest is 0.
body_outcome parse_enum_body(const char *body, std::size_t length, ox_mkn_enum_table **table,
                             const heap &memory = c_heap);

// The name of the first entry, in table order, whose value is name_id; the
// empty string for an entry with an empty name; null when no entry has it.
const char *find_record_name(const ox_mkn_enum_table *table, std::uint16_t name_id);

// Releases the names and the table.  A null table is accepted.
void free_name_table(ox_mkn_enum_table *table, const heap &memory = c_heap);

// The number of entries; 0 for a null table.
std::size_t name_table_count(const ox_mkn_enum_table *table);

// Entry index as the public header describes it (name never null, implicit
// values flagged); false for a null table or out-parameter, or an index past
// the end, with *entry untouched.
bool name_table_entry(const ox_mkn_enum_table *table, std::size_t index, ox_mkn_enum_entry *entry);

// The table's declaration; false for a null table or out-parameter.
bool name_table_declaration(const ox_mkn_enum_table *table, ox_mkn_enum_declaration *declaration);

}  // namespace ox_mkn
