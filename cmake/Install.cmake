# Install rules for the program: the binary, its manual page and the README,
# in the places a Linux tool keeps them.
include(GNUInstallDirs)

install(TARGETS bitmend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian policy wants manual pages compressed, and man reads them either way,
# so the page is installed gzipped when gzip is at hand. -n leaves the name
# and time out of the gzip header: the same page always gives the same bytes.
set(BITMEND_MANPAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/bitmend.1)
find_program(BITMEND_GZIP gzip)
if(BITMEND_GZIP)
  set(BITMEND_MANPAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/man/bitmend.1.gz)
  add_custom_command(
    OUTPUT ${BITMEND_MANPAGE_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${BITMEND_MANPAGE} ${CMAKE_CURRENT_BINARY_DIR}/man/bitmend.1
    COMMAND ${BITMEND_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/bitmend.1
    DEPENDS ${BITMEND_MANPAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(bitmend_manpage ALL DEPENDS ${BITMEND_MANPAGE_GZ})
  install(FILES ${BITMEND_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${BITMEND_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
