# Debian packages built by CPack from the install components:
#   liblexmill-dev  Development: headers, the library, the CMake package and
#                   lexmill.pc
#   lexmill         Programs: the lexmill command and the wordlist window,
#                   their manual pages, wordlist's menu entry and icon
#   liblexmill0     Library: the shared library, only when BUILD_SHARED_LIBS
#   python3-lexmill Python: the Python package lexmill, only with LEXMILL_PYTHON;
#                   Recommends python3-distributed, for lexmill.dask
# Built with scripts/package; dpkg-shlibdeps (dpkg-dev) works out what the
# programs need at run time, Qt's libraries among them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lexmill)
set(CPACK_PACKAGE_VENDOR "The Lexmill developers")
set(CPACK_PACKAGE_CONTACT "The Lexmill developers <lexmill@lexmill.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Each package's description begins with a summary line of its own, which
# CPack would otherwise precede with the project's.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(lexmill_library_package liblexmill${PROJECT_VERSION_MAJOR})
set(CPACK_COMPONENTS_ALL Development Programs)
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL Library)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Library)
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS Library)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${lexmill_library_package})
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "${PROJECT_DESCRIPTION} - shared library
The TLexmill word-extraction engine, which reads a file, a short string or a
NUL-terminated text and hands out its words one at a time.")
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # The programs link the library of this same build, which no installed
  # package provides yet.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/engine)
endif()

if(LEXMILL_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL Python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-lexmill)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The extension is built for this one version of the interpreter.
  math(EXPR python_next_minor "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), \
python3 (<< ${Python_VERSION_MAJOR}.${python_next_minor})")
  # lexmill.dask, word frequencies on a Dask cluster, needs distributed;
  # the module does without.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-distributed)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "${PROJECT_DESCRIPTION} - Python module
The TLexmill word-extraction engine from Python: lexmill.Parser takes the
words out of texts and files (lists, counts, Counters, spans, byte ranges of
files, an iterator in bounded memory), with the GIL released while it scans;
lexmill.dask counts the words of many files on a Dask cluster.")
  if(BUILD_SHARED_LIBS)
    set(CPACK_COMPONENT_PYTHON_DEPENDS Library)
  endif()
endif()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liblexmill-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# A program built against the static library links ICU too.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libicu-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${PROJECT_DESCRIPTION} - development files
The TLexmill word-extraction engine for C++20 programs: headers, the library,
a CMake package (find_package(Lexmill CONFIG), target lexmill::lexmill) and
a pkg-config file (lexmill).")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME lexmill)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${PROJECT_DESCRIPTION} - programs
lexmill prints the words of texts one a line, for shell pipelines; wordlist
is a Qt window that lists the words of a text file or of a typed line with
their number and the progress through the text.")

include(CPack)
