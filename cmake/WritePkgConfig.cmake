# Runs at install time, where CMAKE_INSTALL_PREFIX is the prefix actually
# installed to (`cmake --install --prefix`, or CPack's), and writes lexmill.pc
# for it. Expects LEXMILL_PC_IN, LEXMILL_PC_OUT, LEXMILL_PC_LIBDIR,
# LEXMILL_PC_INCLUDEDIR (as GNUInstallDirs gives them), LEXMILL_PC_VERSION and
# LEXMILL_PC_DESCRIPTION, and LEXMILL_PC_REQUIRES (Requires, or
# Requires.private for a shared library, for its ICU).
set(LEXMILL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${LEXMILL_PC_${dir}}")
    set(LEXMILL_PC_${dir} "\${prefix}/${LEXMILL_PC_${dir}}")
  endif()
endforeach()
configure_file("${LEXMILL_PC_IN}" "${LEXMILL_PC_OUT}" @ONLY)
