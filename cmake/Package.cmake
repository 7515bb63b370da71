# The Debian package: `cpack -G DEB` in a build directory makes
# bitmend_VERSION_ARCH.deb from the install rules of Install.cmake.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bitmend)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "bitmend maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair of the known sample drop-outs in rips of Vandrel 2")
set(CPACK_PACKAGE_DESCRIPTION
    "bitmend repairs WAVE, FLAC and WavPack rips of the album Vandrel 2. Its\n"
    "pressing has a known fault: short runs of one to five consecutive samples\n"
    "in one channel lie exactly 16384 below the true waveform. bitmend\n"
    "recognises the track by the length of the recording and finds those runs\n"
    "with fixed pattern detectors made for this album's tracks. It adds 16384\n"
    "back to each run (bit-exact), logs every repair with its time and writes\n"
    "the repaired copy beside the input. A FLAC copy keeps every tag, picture\n"
    "and cue sheet of the input; a WavPack copy (a hybrid one with its\n"
    "correction file) keeps every block without a repair and every tag. A\n"
    "whole-disc image (WAVE, raw, FLAC or WavPack) is repaired track by track\n"
    "through its cue sheet, beside it or embedded in a FLAC or WavPack image.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# There is no mailing list or home page behind the project: the address is
# one that says so, and the package names no Homepage.
set(BITMEND_MAINTAINER "bitmend developers <bitmend@users.noreply.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BITMEND_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) reads the libraries the binary links and the
# versions of the symbols it uses; CPack needs `file` to find the binary.
# Without them the libraries it links are named by hand, at the versions
# dpkg-shlibdeps gives for a build with GCC 12 on Debian 12.
find_program(BITMEND_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(BITMEND_FILE file)
if(BITMEND_DPKG_SHLIBDEPS AND BITMEND_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libflac12 (>= 1.3.0), libgcc-s1 (>= 3.0), libnettle8, libstdc++6 (>= 11), libwavpack1 (>= 5.0.0)")
endif()

# Debian wants two files beside the README: the licence in its
# machine-readable copyright format, the text taken from LICENSE (indented
# by one space, an empty line written as " ."), and the package's changelog,
# gzipped as the manual page is. The package is native (its version has no
# Debian revision: it is made from this tree, not from a separate upstream
# release), and a native package's changelog is changelog.gz.
set(BITMEND_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BITMEND_LICENSE})
file(READ ${BITMEND_LICENSE} BITMEND_LICENSE_TEXT)
string(FIND "${BITMEND_LICENSE_TEXT}" "Permission is hereby granted" BITMEND_PERMISSION_AT)
string(SUBSTRING "${BITMEND_LICENSE_TEXT}" ${BITMEND_PERMISSION_AT} -1 BITMEND_LICENSE_TEXT)
string(STRIP "${BITMEND_LICENSE_TEXT}" BITMEND_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" BITMEND_LICENSE_TEXT "${BITMEND_LICENSE_TEXT}")
string(REPLACE "\n" "\n " BITMEND_LICENSE_TEXT "${BITMEND_LICENSE_TEXT}")
set(BITMEND_DEBIAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${BITMEND_DEBIAN_DIR}/copyright @ONLY)
install(FILES ${BITMEND_DEBIAN_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(BITMEND_GZIP)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${BITMEND_DEBIAN_DIR}/changelog
                 @ONLY)
  set(BITMEND_CHANGELOG_GZ ${BITMEND_DEBIAN_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${BITMEND_CHANGELOG_GZ}
    COMMAND ${BITMEND_GZIP} -9nkf ${BITMEND_DEBIAN_DIR}/changelog
    DEPENDS ${BITMEND_DEBIAN_DIR}/changelog
    COMMENT "Compressing the package changelog"
    VERBATIM)
  add_custom_target(bitmend_changelog ALL DEPENDS ${BITMEND_CHANGELOG_GZ})
  install(FILES ${BITMEND_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# A source package leaves out the builds (their demo rips alone are hundreds
# of megabytes) and the repository.
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/")

include(CPack)

# The package as a user gets it: built, unpacked, its program run and its
# manual page checked; and the same for a plain `cmake --install`. The
# sanitizer builds are left out: their binary needs the sanitizer runtimes,
# and a package is made from a release build.
if(BITMEND_TESTS AND NOT BITMEND_SANITIZE)
  add_test(NAME package_installs
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_package.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                   $<IF:$<BOOL:${BITMEND_HARDENED}>,ON,OFF>)
  set_tests_properties(package_installs PROPERTIES TIMEOUT 900)
endif()
