# The desktop layer's suite loads the web engine module from the build's bundle, and runs the
# bundle's sign-in window program.
if(TARGET appkit_tests)
  add_dependencies(appkit_tests morvex_webengine MorvexVPNSignIn)
endif()

# The animation view copies frames to an X window only on X11: its test runs once more on an X
# server of its own (on the offscreen platform it skips).
if(TARGET appkit_tests)
  add_test(NAME appkit_tests.AnimationViewOnX11Test.OnXvfb
    COMMAND ${MORVEX_PRIVATE_BUS_RUNNER} ${PROJECT_SOURCE_DIR}/tests/app/on-xvfb.sh
            $<TARGET_FILE:appkit_tests> --gtest_filter=AnimationViewOnX11Test.*)
  set_tests_properties(appkit_tests.AnimationViewOnX11Test.OnXvfb PROPERTIES
    LABELS appkit_tests SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
