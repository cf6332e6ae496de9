# The compile-fail table: compiles misuses.cpp once as it is, which must
# succeed, then once for each case below, which must fail with a diagnostic
# matching the case's pattern (so that it fails for the misuse, not for a
# typo).  cmake -DCXX=<compiler> -DINCLUDE=<include dir> -DSOURCE=<misuses.cpp> -P run.cmake
set(cases
  "prepare_on_temporary|delete"
  "view_of_temporary_blob|delete"
  "short_key|key"
  "key_as_pointer|values"
  "discarded_release|release|nodiscard|unused"
  "discarded_result|nodiscard|unused"
  "add_raw_size_mismatch|element_size_does_not_match_format"
  "wide_enum_name|16-bit underlying type"
  "bool_elements|add"
  "view_of_copied_bytes|delete"
  "view_of_taken_bytes|delete"
  "read_into_temporary|element_output"
  "key_byte_too_large|key_byte_out_of_range"
  "key_byte_negative|key_byte_out_of_range"
  "key_byte_of_int_variable|constant|consteval|immediate")

function(compile out_var)
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${INCLUDE} ${ARGN} ${SOURCE}
    RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_var}_code ${code} PARENT_SCOPE)
  set(${out_var}_output "${output}" PARENT_SCOPE)
endfunction()

compile(base)
if(NOT base_code EQUAL 0)
  message(FATAL_ERROR "misuses.cpp without a case does not compile:\n${base_output}")
endif()

set(failures "")
foreach(entry IN LISTS cases)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} name)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${entry}" ${after} -1 pattern)
  compile(case -DOX_CASE_${name})
  if(case_code EQUAL 0)
    string(APPEND failures "  ${name}: compiles\n")
  elseif(NOT case_output MATCHES "${pattern}")
    string(APPEND failures "  ${name}: fails, but without \"${pattern}\":\n${case_output}\n")
  else()
    message(STATUS "${name}: refused")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "misuses that must not compile:\n${failures}")
endif()
