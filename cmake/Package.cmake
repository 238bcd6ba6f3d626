# The Debian package `make package` builds with CPack: what Install.cmake
# installs and the files only a Debian package carries (component debian,
# left out of `make install`).

# Who ships the package: its Maintainer field and the changelog's sign-off.
# The default is the address of the programs' author box (app/contact.h);
# whoever ships the programs sets both.
set(DKR7_MAINTAINER "DKR7-PCI development group <support@example.org>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")
if(NOT DKR7_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "DKR7_MAINTAINER must read 'Name <user@host.domain>', "
                      "not '${DKR7_MAINTAINER}'")
endif()

# The package's version: the project's, with the Debian revision of the
# changelog's first entry.
set(_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})
file(STRINGS ${_changelog} _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^${PROJECT_NAME} \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "${_changelog}: the first line must read "
                      "'${PROJECT_NAME} (VERSION-REVISION) ...', not '${_top}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${_changelog} starts with version ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: give the new version an entry")
endif()
set(DKR7_DEBIAN_REVISION ${CMAKE_MATCH_2})

set(_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${_changelog} ${_dir}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${_dir}/changelog.Debian.gz
                   COMMAND gzip -9 -n -f -k changelog.Debian
                   DEPENDS ${_dir}/changelog.Debian
                   WORKING_DIRECTORY ${_dir} VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${_dir}/changelog.Debian.gz)
install(FILES ${_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME}
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DKR7_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DKR7_MAINTAINER})
set(CPACK_PACKAGE_CONTACT ${DKR7_MAINTAINER})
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
# The programs stripped, their debug information in
# PACKAGE-dbgsym_VERSION_ARCH.ddeb beside the .deb (cmake/Dbgsym.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/Dbgsym.cmake)
# Everything installed (not the test tools, which have no install rules),
# and the Debian-only files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                 "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
