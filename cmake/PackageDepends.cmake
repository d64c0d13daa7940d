# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it makes the Debian package: the shared
# libraries the bundle's ELF programs and modules link (dpkg-shlibdeps, run once as CPack runs it)
# join the Depends field after the packages the programs run or load by name
# (CPACK_DEBIAN_PACKAGE_DEPENDS), where CPack puts them. CPack's own scan
# (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) starts a `file` process for each of the package's several
# hundred files to find the same few programs; the bundle is installed as the build left it, so its
# ELF files are found here by their first bytes.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_MORVEX_BUNDLE_DIR)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_MORVEX_BUNDLE_DIR}/*")
  list(FILTER files EXCLUDE REGEX "/\\.debug/")  # not installed
  set(elf_files)
  foreach(file ${files})
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${file}")
    endif()
  endforeach()
  if(NOT elf_files)
    message(FATAL_ERROR "PackageDepends: no program in ${CPACK_MORVEX_BUNDLE_DIR}: build the tree first")
  endif()
  # dpkg-shlibdeps wants a package's debian/control (empty will do) where it runs.
  set(scratch "${CPACK_MORVEX_SHLIBDEPS_DIR}")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}/debian" "${scratch}/DEBIAN")
  file(WRITE "${scratch}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps --ignore-missing-info -O ${elf_files}
    WORKING_DIRECTORY "${scratch}" OUTPUT_VARIABLE shlibs RESULT_VARIABLE result ERROR_VARIABLE errors
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REMOVE_RECURSE "${scratch}")
  if(NOT result EQUAL 0 OR NOT shlibs MATCHES "Depends=.")
    message(FATAL_ERROR "PackageDepends: dpkg-shlibdeps failed (${result}): ${errors}")
  endif()
  string(REGEX REPLACE "^.*Depends=" "" shlibs "${shlibs}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${shlibs}")
endif()
