# The Debian package (./dev package) as the desktop's installer gets it. The debian_package fixture
# makes it once in the build tree (build/<preset>/package/morvexvpn.deb, a link to the package) from
# nothing but the build; the tests below and resources_package read it. All are labelled
# "installed": ctest -L installed runs them (the fixture first).
set(MORVEX_PACKAGE_FILE ${PROJECT_BINARY_DIR}/package/morvexvpn.deb)
set(package_programs)
foreach(program MorvexVPN com.morvex.mac.vpn.helpertool MorvexVPNLauncher MorvexVPNSignIn)
  if(TARGET ${program})
    list(APPEND package_programs $<TARGET_FILE:${program}>)
  endif()
endforeach()
add_test(NAME debian_package
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/make-package.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${package_programs})
# Long (cpack reads every file of the package): started early.
set_tests_properties(debian_package PROPERTIES FIXTURES_SETUP debian_package LABELS installed
                     TIMEOUT 600 COST 5000)

# Every lintian error fails it.
find_program(MORVEX_LINTIAN lintian REQUIRED)
add_test(NAME PackageIsLintianClean
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/lintian-test.sh ${MORVEX_LINTIAN} ${MORVEX_PACKAGE_FILE})
set_tests_properties(PackageIsLintianClean PROPERTIES FIXTURES_REQUIRED debian_package LABELS installed
                     TIMEOUT 300)

# The packaged programs verify against their signatures, stripped as they are.
add_test(NAME PackagedProgramsVerify
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/signatures-test.sh $<TARGET_FILE:morvex-codesign> ${CMAKE_READELF}
          ${MORVEX_PACKAGE_FILE} $<TARGET_FILE:com.morvex.mac.vpn.helpertool>)
set_tests_properties(PackagedProgramsVerify PROPERTIES FIXTURES_REQUIRED debian_package LABELS installed
                     TIMEOUT 120)
