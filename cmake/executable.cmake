# The program: the GTK/WebKit window layer and the process entry, built twice. `orivane` is the
# shipped program (build/orivane); `orivane-e2e` is the same program with the test seams compiled
# in (ORIVANE_TEST_HOOKS), which the end-to-end tests drive. Only the test build reads ORIVANE_TEST_
# variables; the shipped one reads no environment variable of its own.
file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/ui/gtk/*.cc)
list(FILTER ui_sources EXCLUDE REGEX "/test_hooks[^/]*\\.cc$")
add_library(orivane_ui STATIC ${ui_sources})
target_link_libraries(orivane_ui PUBLIC orivane_platform PRIVATE PkgConfig::WEBKIT)

add_executable(orivane src/main.cc)
target_link_libraries(orivane PRIVATE orivane_core orivane_ui)
set_target_properties(orivane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(ORIVANE_BUILD_TESTS)
  add_executable(orivane-e2e src/main.cc src/platform/ui/gtk/test_hooks_gtk.cc)
  target_compile_definitions(orivane-e2e PRIVATE ORIVANE_TEST_HOOKS)
  target_link_libraries(orivane-e2e PRIVATE orivane_core orivane_ui PkgConfig::WEBKIT)
  set_target_properties(orivane-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
