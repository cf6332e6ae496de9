# Compiler settings shared by every target of the project.

# The project's warnings.  They are not made errors here, so that a newer
# compiler's new warning does not break the build of whoever embeds or
# packages the library; the presets and CI turn them into errors with
# CMAKE_COMPILE_WARNING_AS_ERROR.
#
# GCC 12's -Wrestrict reports a false overlap inside libstdc++'s inlined
# std::string concatenation at -O3 (a known fault of that release, fixed in
# GCC 13); the C++ code of the tests and the tool concatenates strings freely,
# so that one warning is off there for GCC before 13.  The library's own
# objects (the *_objects targets) use no std::string and keep it.
function(ox_mkn_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(NOT target MATCHES "_objects$")
    target_compile_options(${target} PRIVATE
      $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  endif()
endfunction()

# Applies the sanitizers chosen with OX_MKN_SANITIZE to the whole build, so
# that the library, the tests and the tools are instrumented alike.
if(OX_MKN_SANITIZE)
  add_compile_options(-fsanitize=${OX_MKN_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${OX_MKN_SANITIZE})
endif()

# A package that the tool, the tests or the benchmarks need, but the library
# does not: found, or configure stops with the Debian package that brings it
# and the option that builds without it, instead of CMake's generic "Could
# not find ...Config.cmake".  A macro, so that the package's variables and
# targets are the caller's.
#   ox_mkn_require_package(PACKAGE DEBIAN_PACKAGE OPTION [find_package arguments...])
macro(ox_mkn_require_package ox_mkn_package ox_mkn_debian ox_mkn_option)
  find_package(${ox_mkn_package} ${ARGN} QUIET)
  if(NOT ${ox_mkn_package}_FOUND)
    ox_mkn_missing_package(${ox_mkn_package} ${ox_mkn_debian} ${ox_mkn_option})
  endif()
endmacro()

function(ox_mkn_missing_package package debian option)
  message(FATAL_ERROR
    "${package} was not found, and ${option} needs it.\n"
    "Install it (Debian: apt-get install ${debian}), or configure with -D${option}=OFF.\n"
    "The library alone needs nothing: -DOX_MKN_BUILD_TOOLS=OFF -DOX_MKN_BUILD_TESTS=OFF.")
endfunction()
