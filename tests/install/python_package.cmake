# Checks that the Python package goes where PYTHON finds it: from PREFIX,
# which `cmake --install --prefix` filled, as that prefix's user site
# (PYTHONUSERBASE, as for --prefix ~/.local); and, installed under /usr
# into the staging directory STAGE as a Debian package is, in a directory
# of PYTHON's own sys.path. Each time the package must import and find
# words. BUILD is the build tree.
function(check_import python_path user_base expected_dir)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PYTHONHOME
            PYTHONPATH=${python_path} PYTHONUSERBASE=${user_base}
            ${PYTHON} -c "import lexmill; print(lexmill.__file__); print(lexmill.Parser().words('The quick brown fox.'))"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "${expected_dir}/lexmill/__init__.py\n['quick', 'brown', 'fox']\n")
    message(FATAL_ERROR "import lexmill from ${expected_dir}: ${status}\n${output}")
  endif()
endfunction()

execute_process(COMMAND ${PYTHON} -E ${SITE_DIR} ${PREFIX} OUTPUT_VARIABLE site
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
check_import("" "${PREFIX}" "${PREFIX}/${site}")

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
                        ${CMAKE_COMMAND} --install ${BUILD} --component Python --prefix /usr
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE staged RELATIVE "${STAGE}" "${STAGE}/__init__.py")
list(FILTER staged INCLUDE REGEX "/lexmill/__init__.py$")
list(LENGTH staged count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the staged /usr install holds ${count} packages: ${staged}")
endif()
get_filename_component(package_dir "/${staged}" DIRECTORY)
get_filename_component(site_dir "${package_dir}" DIRECTORY)
execute_process(COMMAND ${PYTHON} -E -c "import sys; print('${site_dir}' in sys.path)"
                OUTPUT_VARIABLE on_path OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT on_path STREQUAL "True")
  message(FATAL_ERROR "${site_dir}, where /usr's package went, is not on ${PYTHON}'s sys.path")
endif()
check_import("${STAGE}${site_dir}" "${STAGE}/nowhere" "${STAGE}${site_dir}")
