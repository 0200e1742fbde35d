# Installs the build tree BUILD into a fresh PREFIX, as
# `cmake --install BUILD --prefix PREFIX`, and checks that every file in
# EXPECTED (paths under PREFIX, separated by |) arrived, that lexmill.pc names this
# prefix, that the headers under INCLUDE_DIR are those of EXPECTED alone
# and show nothing of the processor (no intrinsics, no compiler builtins),
# and, where the tools are at hand, that lexmill.pc and the desktop entry
# pass their validators.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

string(REPLACE "|" ";" expected "${EXPECTED}")
set(missing "")
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    list(APPEND missing "${path}")
  endif()
endforeach()
if(missing)
  file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
  list(JOIN missing "\n  " missing)
  list(JOIN installed "\n  " installed)
  message(FATAL_ERROR "not installed:\n  ${missing}\ninstalled:\n  ${installed}")
endif()

file(GLOB_RECURSE headers RELATIVE "${PREFIX}" "${PREFIX}/${INCLUDE_DIR}/*")
foreach(header IN LISTS headers)
  if(NOT header IN_LIST expected)
    message(FATAL_ERROR "installed, but not a public header: ${header}")
  endif()
  file(STRINGS "${PREFIX}/${header}" internals REGEX "intrin\\.h|__builtin|__m128|__m256|__attribute__")
  if(internals)
    message(FATAL_ERROR "${header} shows the processor: ${internals}")
  endif()
endforeach()

file(STRINGS "${PREFIX}/${PC_FILE}" prefix_line REGEX "^prefix=")
if(NOT prefix_line STREQUAL "prefix=${PREFIX}")
  message(FATAL_ERROR "lexmill.pc has '${prefix_line}', not prefix=${PREFIX}")
endif()

foreach(check IN ITEMS "pkgconf;--validate;${PREFIX}/${PC_FILE}"
                       "desktop-file-validate;${PREFIX}/${DESKTOP_FILE}")
  list(POP_FRONT check tool)
  find_program(tool_path NAMES ${tool} NO_CACHE)
  if(tool_path)
    execute_process(COMMAND ${tool_path} ${check} RESULT_VARIABLE status
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # pkgconf reads the packages lexmill.pc requires too, ICU's among them,
    # and warns of what it finds in those: theirs to mend, not ours.
    string(REGEX REPLACE "[^\n]*/icu-[a-z0-9]+\\.pc:[^\n]*\n?" "" output "${output}")
    if(NOT status EQUAL 0 OR NOT output STREQUAL "")
      message(FATAL_ERROR "${tool} ${check}: ${status}\n${output}")
    endif()
  endif()
  unset(tool_path)
endforeach()
