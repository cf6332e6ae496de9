# Tests that need a build of their own.  Included by tests/CMakeLists.txt.

# Allocation failures: the test binary interposes the C heap functions at
# link time (--wrap), so the library's calls to them reach the test's
# wrappers.  It links the static library, whose objects' references are the
# ones rewritten; the shared library and the rest of the suite are untouched.
set(OX_MKN_ALLOC_TEST ${CMAKE_CURRENT_SOURCE_DIR}/alloc_failure_test.cpp)
get_target_property(OX_MKN_UNIT_SOURCES ox_mkn_tests SOURCES)
list(REMOVE_ITEM OX_MKN_UNIT_SOURCES ${OX_MKN_ALLOC_TEST})
set_property(TARGET ox_mkn_tests PROPERTY SOURCES ${OX_MKN_UNIT_SOURCES})

add_executable(ox_mkn_alloc_tests ${OX_MKN_ALLOC_TEST})
target_include_directories(ox_mkn_alloc_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ox_mkn_alloc_tests PRIVATE ox_mkn_internal GTest::gtest_main)
target_link_options(ox_mkn_alloc_tests PRIVATE
  -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free)
ox_mkn_strict_warnings(ox_mkn_alloc_tests)
add_test(NAME alloc_failure COMMAND ox_mkn_alloc_tests)
