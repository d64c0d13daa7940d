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
