# What `make install` (cmake --install, DESTDIR honoured) puts where; the
# Debian package (cmake/Package.cmake) is built from the same.  The manual
# pages and the bash completion are installed by man/ and completion/.  A new
# kind of file gets a section of its own.

# The programs.  `make install` strips them; the package keeps their debug
# information in a package of its own.
install(TARGETS dkr7test dkr7demo pciscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# dkr7test finds it relative to itself when the current directory has none.
install(FILES ${PROJECT_SOURCE_DIR}/help.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/dkr7)

# Documentation, and who holds the rights (machine-readable).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A lab's burn-in: the service template (an instance per board) and its
# nightly timer, where systemd looks for the units of this prefix.
install(FILES ${PROJECT_SOURCE_DIR}/systemd/dkr7-burnin@.service
              ${PROJECT_SOURCE_DIR}/systemd/dkr7-burnin@.timer
        DESTINATION lib/systemd/system)
