# The developer script itself.
add_test(NAME DevSetupWithoutSudo
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/setup-without-sudo.sh ${PROJECT_SOURCE_DIR}/dev
          ${CMAKE_CURRENT_BINARY_DIR}/dev-setup-without-sudo)
set_tests_properties(DevSetupWithoutSudo PROPERTIES TIMEOUT 60)

# The local data centre of network namespaces with its WireGuard server, used through a real tunnel
# and the fake service's tunnel routes. Root only; skipped otherwise.
if(TARGET morvex-fake-service)
  add_test(NAME Datacentre
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/datacentre-test.sh ${PROJECT_SOURCE_DIR}/tools/datacentre/datacentre.sh
            $<TARGET_FILE:morvex-fake-service> ${CMAKE_CURRENT_BINARY_DIR}/datacentre)
  set_tests_properties(Datacentre PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

# ./dev run follows the application across its own restart and stops everything on Ctrl-C.
if(TARGET morvex-fake-service AND TARGET morvex-run-follow)
  add_test(NAME DevRunFollowsARestart
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-restart-test.sh ${PROJECT_SOURCE_DIR}/tools/run-local.sh
            $<TARGET_FILE:morvex-fake-service> $<TARGET_FILE:morvex-run-follow> ${PROJECT_SOURCE_DIR}/resources/app/restart.sh
            ${CMAKE_CURRENT_BINARY_DIR}/dev-run-restart)
  set_tests_properties(DevRunFollowsARestart PROPERTIES TIMEOUT 180)
endif()
