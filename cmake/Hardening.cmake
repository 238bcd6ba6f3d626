# Debian's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on: stack protector, fortified functions, format checks,
# full RELRO with immediate binding; and position-independent executables.
# The build type keeps choosing optimisation and debug information.  Not in
# the sanitizer and fuzzing builds, whose runtimes stand in for the checked
# functions.
option(DKR7_HARDEN "Build with Debian's hardening flags (dpkg-buildflags)" ON)
set(DKR7_HARDENED OFF)  # whether they are in this build (the install tests ask)
if(NOT DKR7_HARDEN OR DKR7_SANITIZE OR DKR7_FUZZ)
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags (Debian's dpkg-dev) gives the hardening flags; "
                      "install it, or configure with -DDKR7_HARDEN=OFF")
endif()
foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${_kind}
                  OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${_kind} failed")
  endif()
  separate_arguments(_flags UNIX_COMMAND "${_flags}")
  # Optimisation and debug information are the build type's; the prefix map
  # names the folder dpkg-buildflags ran in.
  list(FILTER _flags EXCLUDE REGEX "^-(g|O[0-9sz]?|ffile-prefix-map=.*)$")
  set(_${_kind} ${_flags})
endforeach()

# Fortified functions need optimisation; the Debug build has none.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${_CPPFLAGS}>" ${_CXXFLAGS})
add_link_options(${_LDFLAGS})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
set(DKR7_HARDENED ON)
string(JOIN " " _all ${_CPPFLAGS} ${_CXXFLAGS} ${_LDFLAGS})
message(STATUS "Hardening flags: ${_all}, position-independent executables")
