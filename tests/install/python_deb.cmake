# The README's recipe for the Debian package: python3-lexmill as CPack
# makes it from the build tree BUILD (with CPACK_CONFIG) into WORK. Its
# control fields must depend on PYTHON's version of python3 and recommend
# python3-distributed; what it holds, unpacked, must import and find
# words under PYTHON from Debian's place for packages; and, where apt-get
# is at hand, a simulated `apt-get install ./python3-lexmill_*.deb` must
# find what it needs on this system.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND cpack --config "${CPACK_CONFIG}" -B "${WORK}"
                WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack: ${status}\n${output}")
endif()
file(GLOB deb "${WORK}/python3-lexmill_*.deb")
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} python3-lexmill packages: ${deb}")
endif()

function(field name expected)
  execute_process(COMMAND dpkg-deb --field "${deb}" ${name} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT value MATCHES "${expected}")
    message(FATAL_ERROR "python3-lexmill's ${name}: '${value}', not matching '${expected}'")
  endif()
endfunction()
execute_process(COMMAND ${PYTHON} -c "import sys; print(f'{sys.version_info[0]}.{sys.version_info[1]}')"
                OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
field(Depends "python3 \\(>= ${version}\\)")
field(Recommends "^python3-distributed$")

execute_process(COMMAND dpkg-deb --extract "${deb}" "${WORK}/root" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONHOME
          PYTHONPATH=${WORK}/root/usr/lib/python3/dist-packages
          ${PYTHON} -c "import lexmill; print(lexmill.__file__); print(lexmill.Parser().words('The quick brown fox.'))"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "${WORK}/root/usr/lib/python3/dist-packages/lexmill/__init__.py\n['quick', 'brown', 'fox']\n")
  message(FATAL_ERROR "the package's lexmill: ${status}\n${output}")
endif()

find_program(apt_get apt-get)
if(apt_get)
  execute_process(COMMAND ${apt_get} install --simulate --no-install-recommends "${deb}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output MATCHES "\nInst python3-lexmill ")
    message(FATAL_ERROR "apt-get install --simulate ${deb}: ${status}\n${output}")
  endif()
endif()
