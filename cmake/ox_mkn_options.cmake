# Compiler settings shared by every target of the project.

function(ox_mkn_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Applies the sanitizers chosen with OX_MKN_SANITIZE to the whole build, so
# that the library, the tests and the tools are instrumented alike.
if(OX_MKN_SANITIZE)
  add_compile_options(-fsanitize=${OX_MKN_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${OX_MKN_SANITIZE})
endif()
