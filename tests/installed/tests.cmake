# The product as installed: the Debian package in this machine's own OS booted under systemd in a
# container, inside a local data centre (tools/installed/bed.sh), names resolved by systemd-resolved
# as on most desktops. One bed for every case: "up" boots it and installs the package, each road runs
# in turn on it, "down" removes it and fails when the host's network, firewall, resolver file or
# mounts changed. Root only (the cases skip otherwise).
# Label "installed": `ctest -L installed` runs them alone.
if(MORVEX_SANITIZER OR NOT TARGET morvex-fake-service)
  return()
endif()

set(bed_state ${CMAKE_CURRENT_BINARY_DIR}/installed)
# The packages the bed adds inside its container (systemd-resolved) are downloaded once into the
# build tree and kept there.
set(bed_environment
    MORVEX_SOURCE=${PROJECT_SOURCE_DIR}
    MORVEX_BED_PACKAGES=${CMAKE_CURRENT_BINARY_DIR}/installed-packages
    MORVEX_DEB=${CMAKE_BINARY_DIR}/package/morvexvpn.deb
    MORVEX_FAKE_SERVICE=$<TARGET_FILE:morvex-fake-service>)
# The roads, in the order a user takes them; each needs the bed and the one before it.
set(bed_roads package signin wireguard openvpn ikev2 ipsec killswitch quit logout purge)
set(previous installed.up)
add_test(NAME installed.up COMMAND ${CMAKE_CURRENT_LIST_DIR}/bed-test.sh up ${bed_state})
set_tests_properties(installed.up PROPERTIES FIXTURES_SETUP installed_bed FIXTURES_REQUIRED debian_package)
foreach(road ${bed_roads})
  add_test(NAME installed.${road} COMMAND ${CMAKE_CURRENT_LIST_DIR}/bed-test.sh ${road} ${bed_state})
  set_tests_properties(installed.${road} PROPERTIES FIXTURES_REQUIRED installed_bed DEPENDS ${previous})
  set(previous installed.${road})
endforeach()
add_test(NAME installed.down COMMAND ${CMAKE_CURRENT_LIST_DIR}/bed-test.sh down ${bed_state})
set_tests_properties(installed.down PROPERTIES FIXTURES_CLEANUP installed_bed)
foreach(name up ${bed_roads} down)
  set_tests_properties(installed.${name} PROPERTIES LABELS installed RESOURCE_LOCK installed_bed
                       RESOURCE_GROUPS datacentre:1
                       ENVIRONMENT "${bed_environment}" SKIP_RETURN_CODE 77 TIMEOUT 600)
endforeach()

# The installed-system bed's driver (drive.py: the application driven over AT-SPI, from outside its
# process) on the road a user takes, against the built bundle on this host: an X server, a session
# bus and the fake service of its own, simulated tunnels (drive-road-test.sh). Label "installed";
# skipped (77) where Xvfb, at-spi2-core or the AT-SPI bindings of Debian's python3 are missing.
if(TARGET MorvexVPN AND TARGET MorvexVPNSignIn AND TARGET morvex-fake-service)
  add_test(NAME InstalledDriverRoad
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/drive-road-test.sh ${MORVEX_BUNDLE_DIR} $<TARGET_FILE:morvex-fake-service>
            ${CMAKE_CURRENT_BINARY_DIR}/installed-driver-road)
  set_tests_properties(InstalledDriverRoad PROPERTIES LABELS installed TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
