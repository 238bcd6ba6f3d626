# What `make install` (cmake --install, DESTDIR honoured) puts where, and the
# Debian package `make package` builds from it.

foreach(program dkr7test dkr7demo pciscan)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# dkr7test finds it relative to itself when the current directory has none.
install(FILES ${PROJECT_SOURCE_DIR}/help.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/dkr7)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A lab's burn-in: the service template (an instance per board) and its
# nightly timer, where systemd looks for the units of this prefix.
install(FILES ${PROJECT_SOURCE_DIR}/systemd/dkr7-burnin@.service
              ${PROJECT_SOURCE_DIR}/systemd/dkr7-burnin@.timer
        DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "DKR7-PCI suite maintainers <dkr7@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programs for the OLVEX DKR7-PCI discrete-signal board")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "dkr7test, a full-screen program that finds the boards, shows and sets every\n"
       "register and runs the loopback self-test; dkr7demo, a console interrupt demo;\n"
       "pciscan, a lister of the maker's PCI boards. All three also run on a built-in\n"
       "simulated PC. The programs speak Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on the shared libraries from the binaries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_STRIP_FILES ON)
# Only the programs and their files: not the test tools.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
