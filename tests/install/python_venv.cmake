# The README's recipes for a virtual environment: `python3 -m venv ENV`
# (with SYSTEM_SITE, `--system-site-packages`), then
# `ENV/bin/pip install --no-index WHEEL` with the wheel in WHEELS, nothing
# fetched. The environment's interpreter must then import lexmill from the
# environment and find words; lexmill.dask must count a file on a local
# cluster where the environment sees Debian's distributed, and say what it
# needs where it does not. WORK is a directory of the test's own.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(GLOB wheel "${WHEELS}/lexmill-*.whl")

function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PYTHONHOME
                          PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1 ${ARGN}
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${status}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

if(SYSTEM_SITE)
  run(${PYTHON} -m venv --system-site-packages env)
else()
  run(${PYTHON} -m venv env)
endif()
run(env/bin/pip install --no-index "${wheel}")
run(env/bin/python -c "import lexmill, sys\nprint(lexmill.__file__.startswith(sys.prefix), lexmill.Parser().words('The quick brown fox.'))")
if(NOT output STREQUAL "True ['quick', 'brown', 'fox']\n")
  message(FATAL_ERROR "the environment's lexmill: ${output}")
endif()

file(WRITE "${WORK}/text.txt" "Cats chase dogs; dogs chase cats. Cats nap.")
if(SYSTEM_SITE)
  run(env/bin/python -m lexmill.dask --workers 1 text.txt)
  if(NOT output STREQUAL "3\tcats\n2\tchase\n2\tdogs\n1\tnap\n")
    message(FATAL_ERROR "the environment's lexmill.dask: ${output}")
  endif()
else()
  run(env/bin/python -c "try:\n    import lexmill.dask\nexcept ModuleNotFoundError as e:\n    print(e)")
  if(NOT output MATCHES "^lexmill.dask needs Dask's distributed \\(No module named '[a-z]+'\\): Debian's python3-distributed, or pip install 'lexmill\\[dask\\]'\n$")
    message(FATAL_ERROR "lexmill.dask without distributed: ${output}")
  endif()
endif()
