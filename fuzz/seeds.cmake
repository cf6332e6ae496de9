# fuzz_make_seeds, the program that writes every fuzz target's seed corpus
# (fuzz_make_seeds DIRECTORY).  Included by fuzz/CMakeLists.txt and by
# fuzz/replay.cmake; the first of them defines it.
include_guard(GLOBAL)

add_executable(fuzz_make_seeds ${PROJECT_SOURCE_DIR}/fuzz/make_seeds.cpp)
target_include_directories(fuzz_make_seeds PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
target_link_libraries(fuzz_make_seeds PRIVATE ox_mkn_internal)
ox_mkn_strict_warnings(fuzz_make_seeds)
