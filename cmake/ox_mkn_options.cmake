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
