# Compiler settings shared by every target of the project.

# The project's warnings.  They are not made errors here, so that a newer
# compiler's new warning does not break the build of whoever embeds or
# packages the library; the presets and CI turn them into errors with
# CMAKE_COMPILE_WARNING_AS_ERROR.
function(ox_mkn_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Applies the sanitizers chosen with OX_MKN_SANITIZE to the whole build, so
# that the library, the tests and the tools are instrumented alike.
if(OX_MKN_SANITIZE)
  add_compile_options(-fsanitize=${OX_MKN_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${OX_MKN_SANITIZE})
endif()
