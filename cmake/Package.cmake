# The Debian package: `cpack -G DEB` in a build directory makes
# bitmend_VERSION_ARCH.deb from the install rules of Install.cmake.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bitmend)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "bitmend maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair of the known sample drop-outs in rips of Vandrel 2")
set(CPACK_PACKAGE_DESCRIPTION
    "bitmend repairs WAVE and FLAC rips of the album Vandrel 2. Its pressing\n"
    "has a known fault: short runs of one to five consecutive samples in one\n"
    "channel lie exactly 16384 below the true waveform. bitmend recognises the\n"
    "track by the length of the recording, finds those runs with fixed pattern\n"
    "detectors, adds 16384 back (bit-exact), logs every repair with its time and\n"
    "writes the repaired copy beside the input; a FLAC copy keeps every tag,\n"
    "picture and cue sheet of the input.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "bitmend maintainers")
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
      "libc6 (>= 2.34), libflac12 (>= 1.3.0), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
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
                   ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(package_installs PROPERTIES TIMEOUT 900)
endif()
