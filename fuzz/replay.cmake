# Every fuzz target's seed corpus, and the regression inputs kept in
# fuzz/regressions/<target>/, replayed through a plain main() in the ordinary
# test builds, so they run natively, in the cross builds and under the sanitizers.
# Included from tests/extra.cmake.
set(OX_MKN_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
include(${OX_MKN_FUZZ_DIR}/targets.cmake)

include(${OX_MKN_FUZZ_DIR}/seeds.cmake)

# The seeds are written at build time, so that every replay test finds them
# however the tests are run (ctest, or each under memcheck on its own).
set(OX_MKN_FUZZ_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/fuzz_seeds)
add_custom_command(OUTPUT ${OX_MKN_FUZZ_SEEDS}.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${OX_MKN_FUZZ_SEEDS}
  COMMAND fuzz_make_seeds ${OX_MKN_FUZZ_SEEDS}
  COMMAND ${CMAKE_COMMAND} -E touch ${OX_MKN_FUZZ_SEEDS}.stamp
  DEPENDS fuzz_make_seeds
  COMMENT "Writing the fuzz seed corpora")
add_custom_target(fuzz_seed_corpora ALL DEPENDS ${OX_MKN_FUZZ_SEEDS}.stamp)

foreach(name IN LISTS OX_MKN_FUZZ_TARGETS)
  add_executable(fuzz_replay_${name} ${OX_MKN_FUZZ_DIR}/${name}_fuzz.cpp
                 ${OX_MKN_FUZZ_DIR}/replay_main.cpp)
  target_include_directories(fuzz_replay_${name} PRIVATE ${OX_MKN_FUZZ_DIR}
                             ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_replay_${name} PRIVATE ox_mkn_internal)
  ox_mkn_strict_warnings(fuzz_replay_${name})
  set(inputs ${OX_MKN_FUZZ_SEEDS}/${name})
  # Seeds kept in the tree (taken from the tests) besides the generated ones.
  if(IS_DIRECTORY ${OX_MKN_FUZZ_DIR}/tool_seeds/${name})
    list(APPEND inputs ${OX_MKN_FUZZ_DIR}/tool_seeds/${name})
  endif()
  if(IS_DIRECTORY ${OX_MKN_FUZZ_DIR}/regressions/${name})
    list(APPEND inputs ${OX_MKN_FUZZ_DIR}/regressions/${name})
  endif()
  add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay_${name} ${inputs})
endforeach()
target_sources(fuzz_replay_c_constant PRIVATE ${OX_MKN_FUZZ_DIR}/c_constants.c)
