# Configures, builds and runs the consumer project SOURCE in BINARY against
# the Lexmill installed in PREFIX, found with FIND_WITH (cmake or
# pkg-config) and nowhere else, and compares what it prints with EXPECTED.
file(REMOVE_RECURSE "${BINARY}")

# ICU, which a static Lexmill brings with it, is found where the system
# keeps it; that the Lexmill found is the prefix's is checked below.
set(only_prefix -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF
                -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
if(FIND_WITH STREQUAL "pkg-config")
  execute_process(COMMAND pkg-config --variable pc_path pkg-config
                  OUTPUT_VARIABLE system_pc_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig:${system_pc_path}")
  unset(ENV{PKG_CONFIG_PATH})
  # pkg-config itself is still to be found on the system.
  set(only_prefix "")
endif()

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step} failed (${status}):\n${out}")
  endif()
endfunction()

run(configure "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${PREFIX}
    -DLEXMILL_FIND_WITH=${FIND_WITH} ${only_prefix})

if(FIND_WITH STREQUAL "cmake")
  file(STRINGS "${BINARY}/CMakeCache.txt" found REGEX "^Lexmill_DIR:")
  string(REGEX REPLACE "^[^=]*=" "" found "${found}")
  cmake_path(IS_PREFIX PREFIX "${found}" NORMALIZE inside)
  if(NOT inside)
    message(FATAL_ERROR "found Lexmill in ${found}, not under ${PREFIX}")
  endif()
endif()

run(build "${CMAKE_COMMAND}" --build "${BINARY}")

execute_process(COMMAND "${BINARY}/consumer" RESULT_VARIABLE status OUTPUT_VARIABLE output)
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "consumer exited ${status}, printing:\n${output}\ninstead of:\n${expected}")
endif()
