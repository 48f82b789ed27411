# The Windows host (host/windows) and its tests (tests/host/windows), cross-built with MinGW-w64 in a tree
# of their own, build*/windows/, and run under Wine by the tests of label "windows":
#   windows.build          configures and builds the cross tree (only the windows tests pay for it)
#   windows.session.start  a private X display with openbox, a new Wine prefix, wineserver kept warm
#   windows.<Suite>        one suite of wine_host_tests.exe each, and windows.PointerOnX
#   windows.session.stop   ends the prefix's wineserver, removes the prefix, stops the display
# Skipped, with a note, where the MinGW-w64 compiler or Wine is missing (tools/setup installs both).
find_program(NEVLOR_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(NEVLOR_WINESERVER wineserver)
set(NEVLOR_WINE64 /usr/lib/wine/wine64)

# The icon is drawn at build time by a program of the build machine.
add_executable(nevlor_make_icon ${CMAKE_SOURCE_DIR}/host/windows/resources/make_icon.cpp)
set_target_properties(nevlor_make_icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

if(NOT NEVLOR_MINGW_CXX OR NOT NEVLOR_WINESERVER OR NOT EXISTS ${NEVLOR_WINE64})
  message(STATUS "Windows host: MinGW-w64 or Wine missing, its tests are left out (run tools/setup)")
  return()
endif()
if(NOT NEVLOR_BUILD_TESTS)
  return()
endif()

set(windows_tree ${CMAKE_BINARY_DIR}/windows)
set(windows_state ${CMAKE_BINARY_DIR}/windows-session)
set(windows_session ${CMAKE_SOURCE_DIR}/tests/host/windows/session)
set(windows_tests_exe ${windows_tree}/bin/wine_host_tests.exe)

add_test(NAME windows.build COMMAND sh -c
  "nice ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR}/host/windows -B ${windows_tree} -G Ninja -DCMAKE_BUILD_TYPE=Debug \
   -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake -DNEVLOR_WINDOWS_ENGINE=stand-in \
   -DNEVLOR_ICON_TOOL=$<TARGET_FILE:nevlor_make_icon> >${windows_tree}.configure.log \
   || { cat ${windows_tree}.configure.log; exit 1; }; nice ${CMAKE_COMMAND} --build ${windows_tree}")
set_tests_properties(windows.build PROPERTIES LABELS windows FIXTURES_SETUP windows_build)

add_test(NAME windows.session.start COMMAND ${windows_session} start ${windows_state})
set_tests_properties(windows.session.start PROPERTIES LABELS windows FIXTURES_SETUP windows_session)
add_test(NAME windows.session.stop COMMAND ${windows_session} stop ${windows_state})
set_tests_properties(windows.session.stop PROPERTIES LABELS windows FIXTURES_CLEANUP windows_session)

include(${CMAKE_SOURCE_DIR}/tests/host/windows/suites.cmake)
foreach(suite ${NEVLOR_WINE_SUITES})
  add_test(NAME windows.${suite}
    COMMAND ${windows_session} run ${windows_state} ${NEVLOR_WINE64} ${windows_tests_exe} --gtest_filter=${suite}.*)
endforeach()
add_test(NAME windows.PointerOnX
  COMMAND ${windows_session} run ${windows_state} ${CMAKE_SOURCE_DIR}/tests/host/windows/pointer-check ${windows_tests_exe})
foreach(suite ${NEVLOR_WINE_SUITES} PointerOnX)
  # One Wine session and one display for all: these run one after another, beside other labels.
  set_tests_properties(windows.${suite} PROPERTIES LABELS windows
    FIXTURES_REQUIRED "windows_build;windows_session" RESOURCE_LOCK windows_session)
endforeach()

# The installer (built with the tree where makensis is found): installed, run and uninstalled under Wine in a
# prefix of its own (label "package").
find_program(NEVLOR_MAKENSIS makensis)
if(NEVLOR_MAKENSIS)
  add_test(NAME package.windows_installer COMMAND ${CMAKE_SOURCE_DIR}/tests/package/windows_installer
    ${windows_tree}/bin/nevlor-${PROJECT_VERSION}-setup.exe)
  set_tests_properties(package.windows_installer PROPERTIES LABELS package FIXTURES_REQUIRED windows_build)
endif()
