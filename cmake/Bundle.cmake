# Places a program inside the application bundle (bin/ of the given bundle directory), stripped.
function(morvex_bundle_program target bundle_dir)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bundle_dir}/bin)
  morvex_bundle_strip(${target})
endfunction()

# Places a module the bundle's programs load (lib/ of the given bundle directory), stripped.
function(morvex_bundle_library target bundle_dir)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/lib)
  morvex_bundle_strip(${target})
endfunction()

# The bundle is installed (and packaged) as the build leaves it, and its programs are signed over
# their bytes (src/helpertool/CMakeLists.txt, after each link): so each file is stripped right
# after its link, before anything signs it, and the build's programs (which the tests run) are the
# very bytes the package holds. The symbols and debug sections go first to .debug/<file>.debug
# beside it, which the file names (.gnu_debuglink) and debuggers find there; installing leaves the
# .debug folders out.
function(morvex_bundle_strip target)
  set(file $<TARGET_FILE:${target}>)
  set(debug $<TARGET_FILE_DIR:${target}>/.debug/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/.debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${debug}
    COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment ${file}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug} ${file}
    VERBATIM)
endfunction()

# Collects the sources of one folder tree; new files join their target without editing CMake.
function(morvex_glob_sources out)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARGN})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Gives a target's sources macros that name places of this checkout (folders, built programs):
# morvex_path_macros(target PUBLIC|PRIVATE NAME value...). They come from a header the compiler is
# told to include (or the target's precompiled set), with a digest of them as the one -D option, so
# that the compiler cache serves a checkout only objects built with its own paths; targets without
# path macros are shared between checkouts.
function(morvex_path_macros target scope)
  set(content "// Written by CMake: the places ${target} is built with.\n#pragma once\n")
  set(args ${ARGN})
  set(definitions)
  while(args)
    list(POP_FRONT args name value)
    string(APPEND content "#define ${name} \"${value}\"\n")
    list(APPEND definitions "${name}=\"${value}\"")
  endwhile()
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.h)
  file(GENERATE OUTPUT ${header} CONTENT "${content}")
  # A precompiled header is only used when nothing is included before it, so a target with one
  # (cmake/Precompiled.cmake) gets the macros as definitions on the command line instead of a
  # forced include; the set itself never names them, so the shared set stays valid.
  if(scope STREQUAL "PRIVATE")
    set_property(TARGET ${target} PROPERTY MORVEX_PATHS_DEFINITIONS "${definitions}")
  endif()
  target_compile_options(${target} ${scope}
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:MORVEX_PCH_KIND>>>:SHELL:-include ${header}>")
  # The compiler cache does not look into a precompiled header's macros, so a checkout's paths
  # also go on the command line as a digest: another checkout's objects are never served here.
  string(MD5 digest "${content}")
  string(MAKE_C_IDENTIFIER "MORVEX_PATHS_DIGEST_${target}" macro)
  target_compile_definitions(${target} ${scope} ${macro}=d${digest})
endfunction()
