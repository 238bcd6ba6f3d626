# Run by CPack after its staging install, before it makes the .deb: each
# program is stripped as Debian's dh_strip does, and its debug information
# goes to PACKAGE-dbgsym_VERSION_ARCH.ddeb beside the .deb, under
# /usr/lib/debug/.build-id/ where gdb looks for it.
set(_name ${CPACK_PACKAGE_NAME})
set(_version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(_root ${CPACK_TOPLEVEL_DIRECTORY}/${_name}-dbgsym)
file(REMOVE_RECURSE ${_root})

file(GLOB _programs ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*)
set(_ids)
set(_files)
foreach(_program ${_programs})
  execute_process(COMMAND readelf -n ${_program} OUTPUT_VARIABLE _notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT _notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${_program} has no build ID")
  endif()
  list(APPEND _ids ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
  set(_file usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  list(APPEND _files ${_file})
  get_filename_component(_dir ${_root}/${_file} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections ${_program}
                          ${_root}/${_file} COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${_root}/${_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${_program}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND objcopy --add-gnu-debuglink=${_root}/${_file} ${_program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The package around them: its documentation folder is the main package's,
# as in Debian's own -dbgsym packages.
file(MAKE_DIRECTORY ${_root}/usr/share/doc ${_root}/DEBIAN)
file(CREATE_LINK ${_name} ${_root}/usr/share/doc/${_name}-dbgsym SYMBOLIC)
set(_md5sums "")
set(_kib 0)
foreach(_file ${_files})
  file(MD5 ${_root}/${_file} _sum)
  string(APPEND _md5sums "${_sum}  ${_file}\n")
  file(SIZE ${_root}/${_file} _size)
  math(EXPR _kib "${_kib} + (${_size} + 1023) / 1024")
endforeach()
file(WRITE ${_root}/DEBIAN/md5sums "${_md5sums}")
list(JOIN _ids " " _ids)
file(WRITE ${_root}/DEBIAN/control
     "Package: ${_name}-dbgsym\n"
     "Source: ${_name}\n"
     "Version: ${_version}\n"
     "Architecture: ${_arch}\n"
     "Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}\n"
     "Installed-Size: ${_kib}\n"
     "Depends: ${_name} (= ${_version})\n"
     "Section: debug\n"
     "Priority: optional\n"
     "Auto-Built-Package: debug-symbols\n"
     "Build-Ids: ${_ids}\n"
     "Description: debug symbols for ${_name}\n")
set(_ddeb ${CPACK_PACKAGE_DIRECTORY}/${_name}-dbgsym_${_version}_${_arch}.ddeb)
execute_process(COMMAND dpkg-deb --root-owner-group --build ${_root} ${_ddeb} OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
message(NOTICE "CPack: - debug information: ${_ddeb}")
