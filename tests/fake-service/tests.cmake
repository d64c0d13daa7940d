# Suites that talk to the local back end run it in-process.
foreach(suite foundation_tests zevu_tests api_tests services_tests viewmodels_tests app_tests)
  if(TARGET ${suite} AND TARGET morvex_fake_service)
    target_link_libraries(${suite} PRIVATE morvex_fake_service)
  endif()
endforeach()

# The fake service's own routes (the tunnel's), in-process against stand-ins.
morvex_test_suite(fake_service_tests DIRS fake-service LIBS morvex_fake_service)
