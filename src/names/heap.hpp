// Where the name-table reader and the dump take their memory from.
//
// Every allocation of the reader and of the dump goes through a heap passed in
// by the caller of the internal functions, tagged with what it is for.  The
// exported entry points always pass the C runtime heap; the tags let a caller
// (the test suite) refuse one kind of allocation and check that the reader and
// the dump degrade the way they promise.  Nothing here is global or mutable.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace ox_mkn {

enum class heap_use : unsigned char {
    body_copy,     // private copy of an enumeration body
    table,         // a name table with its entries
    entry_name,    // the characters of one entry's name
    name_matcher,  // search state for the caller's enumeration name
    working_copy,  // descrambled copy of a record's payload (the dump's)
    check,         // the name checker's working arrays and message text
};

struct heap {
    void *(*allocate)(void *state, heap_use use, std::size_t size);  // null: no memory
    void (*release)(void *state, void *block);                       // block may be null
    void *state;
};

inline void *c_heap_allocate(void * /*state*/, heap_use /*use*/, std::size_t size) {
    return std::malloc(size);
}
inline void c_heap_release(void * /*state*/, void *block) { std::free(block); }

inline constexpr heap c_heap{c_heap_allocate, c_heap_release, nullptr};

}  // namespace ox_mkn
