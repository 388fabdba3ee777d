# The Windows program: the WebView2 window layer and the process entry, built twice like on Linux.
# `orivane.exe` is the shipped program; `orivane-e2e.exe` has the test seams compiled in
# (ORIVANE_TEST_HOOKS). WebView2Loader.dll is copied beside both and loaded at run time.
include(cmake/webview2.cmake)

file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/ui/webview2/*.cc)
list(FILTER ui_sources EXCLUDE REGEX "/test_hooks[^/]*\\.cc$")
add_library(orivane_ui STATIC ${ui_sources})
target_link_libraries(orivane_ui PUBLIC orivane_platform orivane_webview2_sdk
  nlohmann_json::nlohmann_json shlwapi ole32 user32 uuid)

set(ORIVANE_ICON_FILE ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico)
# The manifest names the version too (four numbers, from ORIVANE_VERSION).
set(ORIVANE_MANIFEST_FILE ${CMAKE_BINARY_DIR}/generated/orivane.manifest)
configure_file(config/windows/orivane.manifest.in ${ORIVANE_MANIFEST_FILE} @ONLY)
configure_file(config/windows/orivane.rc.in ${CMAKE_BINARY_DIR}/generated/orivane.rc @ONLY)
set_property(SOURCE ${CMAKE_BINARY_DIR}/generated/orivane.rc APPEND PROPERTY OBJECT_DEPENDS
             ${ORIVANE_ICON_FILE} ${ORIVANE_MANIFEST_FILE})

# terminate_message_win.cc replaces the C++ library's handler for an uncaught exception with one
# that writes the same lines without the library's demangler; it must be one of the program's own
# objects, not a library member, to stand in for the library's definition.
add_executable(orivane WIN32 src/main.cc src/terminate_message_win.cc
               ${CMAKE_BINARY_DIR}/generated/orivane.rc)
target_link_libraries(orivane PRIVATE orivane_core orivane_ui)
# Shipped stripped.
target_link_options(orivane PRIVATE -s)
orivane_optimise_shipped_program(orivane)
set_target_properties(orivane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

configure_file(${ORIVANE_WEBVIEW2_LOADER_DLL} ${CMAKE_BINARY_DIR}/WebView2Loader.dll COPYONLY)

if(ORIVANE_BUILD_TESTS)
  add_executable(orivane-e2e WIN32 src/main.cc src/terminate_message_win.cc
                 src/platform/ui/test_hooks.cc
                 src/platform/ui/webview2/test_hooks_win.cc
                 ${CMAKE_BINARY_DIR}/generated/orivane.rc)
  target_compile_definitions(orivane-e2e PRIVATE ORIVANE_TEST_HOOKS)
  target_link_libraries(orivane-e2e PRIVATE orivane_core orivane_ui)
  set_target_properties(orivane-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

# The folder to copy to a Windows machine: the program, the WebView2 loader, and the places of
# the backend and the studio files (scripts/package-windows fills them with the demo).
install(TARGETS orivane RUNTIME DESTINATION .)
install(FILES ${ORIVANE_WEBVIEW2_LOADER_DLL} DESTINATION .)

# The demo backend for trying the program: the Python script behind a small launcher named as
# the shell expects, and the demo studio.
add_executable(demo_run_server demo/windows/run_server_launcher.cc)
target_link_options(demo_run_server PRIVATE -municode -s)
set_target_properties(demo_run_server PROPERTIES OUTPUT_NAME run_server
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/demo-backend)
install(TARGETS demo_run_server RUNTIME DESTINATION backend COMPONENT demo EXCLUDE_FROM_ALL)
install(FILES demo/backend/run_server RENAME run_server.py DESTINATION backend COMPONENT demo
        EXCLUDE_FROM_ALL)
install(DIRECTORY demo/ui/ DESTINATION ui COMPONENT demo EXCLUDE_FROM_ALL)
