# Real tunnels from end to end: the application (its screens, engine and SDK) in the client namespace
# of a local data centre (tools/datacentre, made by run-test.sh), the in-process fake service on the
# data centre's internet side, and the real helper as its own process running the tunnel engines.
# Needs root, iproute2, nftables and the engines; without them its cases skip.
morvex_test_suite(tunnel_tests DIRS tunnels LIBS morvex_app)
if(TARGET tunnel_tests)
  target_sources(tunnel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../helpertool/HelperTestSupport.cpp)
  target_include_directories(tunnel_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../helpertool)
  target_link_libraries(tunnel_tests PRIVATE morvex_fake_service)
  morvex_helper_client_suite(tunnel_tests)
endif()
# The suite's longest tests (minutes each, in a process and a data centre per shard): started
# first, so that they run beside the others rather than last on their own.
math(EXPR last_shard "${MORVEX_SHARDS_tunnel_tests} - 1")
foreach(shard RANGE ${last_shard})
  if(TEST tunnel_tests.${shard})
    set_tests_properties(tunnel_tests.${shard} PROPERTIES COST 20000)
  endif()
endforeach()
