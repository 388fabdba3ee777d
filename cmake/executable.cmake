# The program: the GTK/WebKit window layer and the process entry, built twice. `orivane` is the
# shipped program (build/orivane); `orivane-e2e` is the same program with the test seams compiled
# in (ORIVANE_TEST_HOOKS), which the end-to-end tests drive. Only the test build reads ORIVANE_TEST_
# variables; the shipped one reads no environment variable of its own.
file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/ui/gtk/*.cc)
list(FILTER ui_sources EXCLUDE REGEX "/test_hooks[^/]*\\.cc$")
add_library(orivane_ui STATIC ${ui_sources})
# X11: whether the X screen has a notification area (its tray selection's owner).
target_link_libraries(orivane_ui PUBLIC orivane_platform PRIVATE PkgConfig::WEBKIT
                                         PkgConfig::APPINDICATOR nlohmann_json::nlohmann_json X11)
if(ORIVANE_START_TRACE)
  target_compile_definitions(orivane_ui PRIVATE ORIVANE_START_TRACE)
endif()

add_executable(orivane src/main.cc)
target_link_libraries(orivane PRIVATE orivane_core orivane_ui)
set_target_properties(orivane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
orivane_optimise_shipped_program(orivane)

if(ORIVANE_BUILD_TESTS)
  add_executable(orivane-e2e src/main.cc src/platform/ui/test_hooks.cc
                 src/platform/ui/gtk/test_hooks_gtk.cc)
  target_compile_definitions(orivane-e2e PRIVATE ORIVANE_TEST_HOOKS)
  target_link_libraries(orivane-e2e PRIVATE orivane_core orivane_ui PkgConfig::WEBKIT)
  set_target_properties(orivane-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

# The end-to-end tests run orivane-e2e, so building one of them builds the program first. The
# test targets are made later (tests/), hence the deferred call.
if(ORIVANE_BUILD_TESTS)
  function(orivane_e2e_tests_need_the_program)
    file(GLOB e2e_sources ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/*_test.cc)
    foreach(e2e_source ${e2e_sources})
      get_filename_component(e2e_name ${e2e_source} NAME_WE)
      if(TARGET e2e_${e2e_name})
        add_dependencies(e2e_${e2e_name} orivane-e2e)
      endif()
    endforeach()
    # The tray's test is a desktop's panel on D-Bus and an X notification area (Xlib); the
    # menus' test reads the screen with GDK.
    if(TARGET e2e_page_tray_test)
      target_link_libraries(e2e_page_tray_test PRIVATE PkgConfig::GIO X11)
    endif()
    if(TARGET e2e_page_menus_test)
      target_link_libraries(e2e_page_menus_test PRIVATE PkgConfig::WEBKIT)
    endif()
  endfunction()
  cmake_language(DEFER CALL orivane_e2e_tests_need_the_program)
endif()
