# The packages the tool's code needs beside the library and the command
# line: nlohmann-json, and {fmt} header-only, so that nothing more is needed
# at run time or in a cross build.  Included by tools/CMakeLists.txt and by
# the fuzz targets of the tool's readers (fuzz/tool_targets.cmake), each in
# its own folder (imported targets are the folder's).  OX_MKN_TOOL_OPTION is
# the option that needs them, named when one is missing.
ox_mkn_require_package(nlohmann_json nlohmann-json3-dev ${OX_MKN_TOOL_OPTION} 3 CONFIG)
# A cross build sees no package file of the build machine's {fmt} (it lies in
# the build machine's library folder), only its headers, which is all the
# header-only form needs.
find_package(fmt CONFIG QUIET)
if(NOT TARGET fmt::fmt-header-only)
  find_path(OX_MKN_FMT_INCLUDE_DIR fmt/format.h)
  if(NOT OX_MKN_FMT_INCLUDE_DIR)
    ox_mkn_missing_package(fmt libfmt-dev ${OX_MKN_TOOL_OPTION})
  endif()
  add_library(fmt::fmt-header-only INTERFACE IMPORTED)
  set_target_properties(fmt::fmt-header-only PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OX_MKN_FMT_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()

# The tool's sources that neither the command line nor a command needs
# (no CLI11), relative to tools/.
set(MKNT_SHARED_SOURCES
  mknt/blob.cpp mknt/blob_json.cpp mknt/compare.cpp mknt/io.cpp
  mknt/names.cpp mknt/numbers.cpp mknt/report.cpp mknt/scanner.cpp)
