# The README's route into a virtual environment: a copy of the sources in
# WORK, `python3 -m venv --system-site-packages`, then pip builds the
# module with setup.py's CMake, fetching nothing; the environment's
# interpreter must then import it and find words. SOURCE is this tree,
# PYTHON the interpreter.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/source")
foreach(part CMakeLists.txt setup.py pyproject.toml cmake engine python)
  file(COPY "${SOURCE}/${part}" DESTINATION "${WORK}/source")
endforeach()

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

run(${PYTHON} -m venv --system-site-packages env)
run(env/bin/pip install --no-build-isolation --no-deps --no-index ./source)
run(env/bin/python -c "import lexmill, sys\nprint(lexmill.__file__.startswith(sys.prefix), lexmill.Parser().words('The quick brown fox.'))")
if(NOT output STREQUAL "True ['quick', 'brown', 'fox']\n")
  message(FATAL_ERROR "the environment's lexmill: ${output}")
endif()
