# The wheel built from a copy of the sources in WORK as setup.py says,
# with pip and nothing fetched (setuptools and wheel from Debian): exactly
# one wheel in WORK/wheels, for PYTHON, declaring the extra "dask" that
# brings distributed. SOURCE is this tree.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/source")
foreach(part CMakeLists.txt README.md setup.py pyproject.toml cmake engine python tools)
  file(COPY "${SOURCE}/${part}" DESTINATION "${WORK}/source")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PYTHONHOME
                        --unset=LEXMILL_CMAKE_BUILD PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1
                        ${PYTHON} -m pip wheel --no-build-isolation --no-deps --no-index
                        --wheel-dir "${WORK}/wheels" "${WORK}/source"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pip wheel: ${status}\n${output}")
endif()

execute_process(COMMAND ${PYTHON} -c "import sys, sysconfig; print(f'cp{sys.version_info[0]}{sys.version_info[1]}', sysconfig.get_platform().replace('-', '_'))"
                OUTPUT_VARIABLE tag OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE " " ";" tag "${tag}")
list(GET tag 0 abi)
list(GET tag 1 platform)
file(GLOB wheels RELATIVE "${WORK}/wheels" "${WORK}/wheels/*")
if(NOT wheels STREQUAL "lexmill-${VERSION}-${abi}-${abi}-${platform}.whl")
  message(FATAL_ERROR "pip made ${wheels}, not lexmill-${VERSION}-${abi}-${abi}-${platform}.whl")
endif()
execute_process(COMMAND ${PYTHON} -c "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('lexmill-${VERSION}.dist-info/METADATA').decode())" "${WORK}/wheels/${wheels}"
                OUTPUT_VARIABLE metadata COMMAND_ERROR_IS_FATAL ANY)
foreach(line "Provides-Extra: dask" "Requires-Dist: distributed ; extra == 'dask'")
  string(FIND "${metadata}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the wheel's METADATA lacks '${line}':\n${metadata}")
  endif()
endforeach()
