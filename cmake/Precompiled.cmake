# Precompiled headers. Nearly every source includes the standard library's containers, JSON and
# Qt's object headers (the screens Qt Widgets too) through our own headers, and parsing them was
# most of the cost of a source. Each set is parsed once per tree by a small owner target and
# reused by every target of its kind (REUSE_FROM), which needs the owner to be compiled with the
# same flags as its users: the owner links the same Qt modules, the test set is built at -O0 like
# the test programs, and all of them are compiled with -pthread (most link threads already; the
# macro it defines must be the same on both sides). GCC uses a precompiled header only when nothing
# is included before it: a target's own path macros (cmake/Bundle.cmake) are given to it as
# definitions rather than a forced header. The header checks (cmake/Layers.cmake) use
# the sets too: a header that needs one of the set's headers and does not include it passes them.
set(MORVEX_PCH_CORE
  <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional> <string>
  <string_view> <vector> <nlohmann/json.hpp> <QObject> <QPointer> <QString> <QUrl>)
set(MORVEX_PCH_WIDGETS ${MORVEX_PCH_CORE}
  <QApplication> <QHBoxLayout> <QLabel> <QPainter> <QPushButton> <QTimer> <QVBoxLayout> <QWidget>)
set(MORVEX_PCH_TESTS ${MORVEX_PCH_WIDGETS} <gtest/gtest.h> <gmock/gmock.h> <QTest>)

# The owner of a set: an object library of one empty source that compiles the set. FIRST names
# headers (path macros of what the owner links) that the set starts with.
function(morvex_pch_owner kind)
  set(owner morvex_pch_${kind})
  if(TARGET ${owner})
    return()
  endif()
  cmake_parse_arguments(P "" "" "LIBS;OPTIONS;FIRST" ${ARGN})
  set(stub ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// compiles the precompiled header set \"${kind}\"\n")
  add_library(${owner} OBJECT ${stub})
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON MORVEX_PCH_KIND ${kind}
    MORVEX_PCH_FIRST "${P_FIRST}")
  target_link_libraries(${owner} PRIVATE ${P_LIBS})
  target_compile_options(${owner} PRIVATE ${P_OPTIONS} -pthread)
  string(TOUPPER ${kind} upper)
  target_precompile_headers(${owner} PRIVATE ${P_FIRST} ${MORVEX_PCH_${upper}})
endfunction()

# Gives `target` the precompiled set `kind` (core, widgets or tests). Which copy it uses is settled
# once the whole project is read, since its path macros may be given after this call.
function(morvex_precompile target kind)
  if(kind STREQUAL "core")
    morvex_pch_owner(core LIBS Qt6::Core Qt6::DBus nlohmann_json::nlohmann_json)
  elseif(kind STREQUAL "widgets")
    morvex_pch_owner(widgets LIBS Qt6::Widgets Qt6::DBus nlohmann_json::nlohmann_json)
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON MORVEX_PCH_KIND ${kind})
  target_compile_options(${target} PRIVATE -pthread)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL morvex_precompile_settle [[${target}]])")
endfunction()

# Reuses the owner's set; a target's own path macros go on its command line beside it.
function(morvex_precompile_settle target)
  get_target_property(kind ${target} MORVEX_PCH_KIND)
  get_target_property(definitions ${target} MORVEX_PATHS_DEFINITIONS)
  if(definitions)
    target_compile_definitions(${target} PRIVATE ${definitions})
  endif()
  target_precompile_headers(${target} REUSE_FROM morvex_pch_${kind})
  morvex_plain_moc_file(${target})
endfunction()

# Automoc gives every target a moc file (<target>_autogen/mocs_compilation.cpp), an empty one when
# none of its files declares a meta-object. Against the set even an empty file cost seconds under GCC
# (which instantiates the set's templates again in every file that reads it), so a
# target whose sources, and the headers beside them that automoc reads, name no Q_OBJECT, Q_GADGET
# or Q_NAMESPACE compiles its moc file without the set. A declaration added later without a new
# configure still builds: the moc file then includes its self-contained header without the set.
function(morvex_plain_moc_file target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    get_filename_component(base ${source} NAME_WLE)
    get_filename_component(dir ${source} DIRECTORY)
    foreach(file ${source} ${dir}/${base}.h)
      if(EXISTS ${file})
        file(STRINGS ${file} declared REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(declared)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Unity builds: the sources of a library or a test program are compiled in batches, one compiler
# run per batch, so the headers they share are parsed and their templates instantiated once per
# batch rather than once per source. A batch holds 16 sources (4 % less CPU for a cold build of
# the ci tree than 8, measured with GCC); the test programs keep 8 (BATCH), as more of their sources' unnamed names
# would meet in 16. Sources whose unnamed namespaces define a name another source of the library
# also defines, or whose classes hold a member of an unnamed-namespace type (GCC
# warns of it when the source is included into a batch), are compiled on their own:
# MORVEX_UNITY_ALONE lists them from the project's root; so is a source whose code needs a
# library its own does not link (GeneralModel.cpp calls the desktop layer's application, which
# only the screens link), since a batch pulled into a program for one of its sources brings that
# source's needs along. A new clash shows as a redefinition in a unity_*.cxx file: rename the
# name, or list the source here (tests/CMakeLists.txt adds the test sources that stay alone).
option(MORVEX_UNITY_BUILD "Compile the libraries' and test programs' sources in batches" ON)
set(MORVEX_UNITY_ALONE
  platform/appkit/UserNotifications.cpp
  platform/foundation/Analytics.cpp platform/foundation/Bundle.cpp
  platform/foundation/DistributedNotificationCenter.cpp platform/foundation/HttpWire.cpp
  platform/foundation/Keychain.cpp platform/foundation/Log.cpp platform/foundation/LoginItem.cpp
  platform/foundation/Paths.cpp
  src/app/StatusMenuOptionsHandler.cpp
  src/model/ProfileResponseModel.cpp src/model/ServerRecord.cpp src/model/SignInRecords.cpp
  src/state/PreservedPreferences.cpp src/state/User.cpp
  src/ui/account/SwitchAccountViewController.cpp
  src/ui/dashboard/ConnectionComponentsController.cpp src/ui/dashboard/ConnectionLocationController.cpp
  src/ui/kit/ProtocolsAlertViewController.cpp src/ui/kit/ValueTransformers.cpp
  src/ui/locations/CountriesViewController1.cpp
  src/ui/preferences/AppSettingsViewController.cpp src/ui/preferences/GeneralViewController.cpp
  src/ui/preferences/LanguagesController.cpp src/ui/preferences/LanguagesViewController.cpp
  src/ui/preferences/ProtocolsViewController.cpp
  src/ui/support/TroubleshootViewController.cpp
  src/viewmodels/ConnectionComponentsModel.cpp src/viewmodels/ConnectionLocationModel.cpp
  src/viewmodels/DashboardPaneModels.cpp src/viewmodels/GeneralModel.cpp src/viewmodels/InitialModel.cpp
  src/viewmodels/UpdateModel.cpp
  src/vpn/Zevu.cpp)
function(morvex_unity target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT MORVEX_UNITY_BUILD)
    return()
  endif()
  if(NOT U_BATCH)
    set(U_BATCH 16)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${U_BATCH})
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    if(rel IN_LIST MORVEX_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
