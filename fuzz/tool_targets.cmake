# The fuzz target of the tool's reader: blob_json (a JSON document to blob
# bytes, as mknt build reads it).  The tool's code needs exceptions, nlohmann-json and {fmt},
# so it is compiled here apart from the library's fuzz objects (which have
# neither exceptions nor RTTI), with the same coverage instrumentation and
# sanitizers, and linked with them.  Each NAME is fuzz/NAME_fuzz.cpp; its
# seeds are in fuzz/tool_seeds/NAME/.  Included from fuzz/CMakeLists.txt.
set(OX_MKN_TOOL_FUZZ_TARGETS blob_json)

set(OX_MKN_TOOL_OPTION OX_MKN_BUILD_FUZZ)
include(${PROJECT_SOURCE_DIR}/tools/packages.cmake)
list(TRANSFORM MKNT_SHARED_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tools/ OUTPUT_VARIABLE
     mknt_fuzz_sources)
add_library(mknt_fuzz_core STATIC ${mknt_fuzz_sources})
target_include_directories(mknt_fuzz_core PUBLIC ${PROJECT_SOURCE_DIR}/tools/mknt
                           ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(mknt_fuzz_core PUBLIC nlohmann_json::nlohmann_json fmt::fmt-header-only)
target_compile_options(mknt_fuzz_core PRIVATE -fsanitize=fuzzer-no-link ${OX_MKN_FUZZ_SANITIZERS})
ox_mkn_strict_warnings(mknt_fuzz_core)

foreach(name IN LISTS OX_MKN_TOOL_FUZZ_TARGETS)
  add_executable(fuzz_${name} ${name}_fuzz.cpp $<TARGET_OBJECTS:ox_mkn_fuzz_objects>)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(fuzz_${name} PRIVATE mknt_fuzz_core)
  target_compile_options(fuzz_${name} PRIVATE ${OX_MKN_FUZZ_SANITIZERS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${OX_MKN_FUZZ_SANITIZERS})
  ox_mkn_strict_warnings(fuzz_${name})
endforeach()
