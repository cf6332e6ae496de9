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

# Coverage report of the library's sources: `cmake --build --preset coverage
# --target coverage_report` runs the whole suite from zeroed counters and
# prints gcovr's line and branch summary of src/.  It is for reading, not a
# gate: no percentage is enforced.
if(OX_MKN_COVERAGE)
  find_program(OX_MKN_GCOVR gcovr REQUIRED)
  add_custom_target(coverage_report
    COMMAND find ${CMAKE_BINARY_DIR} -name "*.gcda" -delete
    COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${CMAKE_BINARY_DIR} --output-on-failure
    COMMAND ${OX_MKN_GCOVR} --root ${PROJECT_SOURCE_DIR} --filter ${PROJECT_SOURCE_DIR}/src/
            --object-directory ${CMAKE_BINARY_DIR} --exclude-unreachable-branches
            --print-summary
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    USES_TERMINAL
    COMMENT "Running the tests and summarising the coverage of src/")
  add_dependencies(coverage_report ox_mkn_tests ox_mkn_alloc_tests ox_mkn_cpp_api_tests
                   ox_mkn_c_api_test)
endif()

# The fuzz targets' seed corpora and regression inputs, replayed as ordinary
# tests (see fuzz/README.md).
include(${PROJECT_SOURCE_DIR}/fuzz/replay.cmake)

# Many threads on one shared blob beside threads with contexts of their own:
# a program of its own, so that the tsan preset can run it alone and the unit
# binary stays single-threaded.
set(OX_MKN_THREADS_TEST ${CMAKE_CURRENT_SOURCE_DIR}/threads_test.cpp)
get_target_property(OX_MKN_UNIT_SOURCES ox_mkn_tests SOURCES)
list(REMOVE_ITEM OX_MKN_UNIT_SOURCES ${OX_MKN_THREADS_TEST})
set_property(TARGET ox_mkn_tests PROPERTY SOURCES ${OX_MKN_UNIT_SOURCES})

find_package(Threads REQUIRED)
add_executable(ox_mkn_threads_test ${OX_MKN_THREADS_TEST})
target_include_directories(ox_mkn_threads_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ox_mkn_threads_test PRIVATE ox_mkn GTest::gtest_main Threads::Threads)
target_compile_features(ox_mkn_threads_test PRIVATE cxx_std_20)
ox_mkn_strict_warnings(ox_mkn_threads_test)
add_test(NAME threads COMMAND ox_mkn_threads_test)

# The differential test of the front ends on a generated corpus.
add_subdirectory(differential)
