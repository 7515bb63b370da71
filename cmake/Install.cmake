# Install rules for the program.
include(GNUInstallDirs)
install(TARGETS bitmend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
