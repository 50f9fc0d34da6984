# The shell's own layer: the toolkit-free core (embedded front end, lookup, bridge
# protocol, permissions) and the WebKitGTK backend.

find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl glesv2)
# RandR names a monitor's connector and carries its EDID (the projection's monitors).
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr x11)

add_library(cantorio_shell_core STATIC
  assets.cpp
  bridge.cpp
  byte_store.cpp
  compositing.cpp
  local_origin.cpp
  monitors.cpp
  navigation.cpp
  page_events.cpp
  projection.cpp
  ${PROJECT_SOURCE_DIR}/shell/permissions.cpp)
target_include_directories(cantorio_shell_core PUBLIC
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(cantorio_shell_core PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::BROTLIDEC)

# The bridge's scripts, embedded as text (a change to them reconfigures).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/bridge_page.js ${CMAKE_CURRENT_SOURCE_DIR}/bridge_isolated.js)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/bridge_page.js BRIDGE_PAGE_JS)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/bridge_isolated.js BRIDGE_ISOLATED_JS)
configure_file(bridge_scripts.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/bridge_scripts.cpp @ONLY)

# Work queued to the main loop from worker threads (GLib only, so the shell tests link it).
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(cantorio_main_loop STATIC gtk/main_loop.cpp)
target_include_directories(cantorio_main_loop PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(cantorio_main_loop PUBLIC PkgConfig::GLIB)

set(_cantorio_gtk_sources
  gtk/shell_gtk.cpp gtk/bridged_content.cpp gtk/monitors_gtk.cpp gtk/projection_window.cpp
  gtk/gl_probe.cpp gtk/media_warmup.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/bridge_scripts.cpp)
add_library(cantorio_shell_gtk STATIC ${_cantorio_gtk_sources})
target_link_libraries(cantorio_shell_gtk PUBLIC
  cantorio_shell_core cantorio_main_loop PkgConfig::WEBKIT PkgConfig::EGL PkgConfig::XRANDR)
if(CANTORIO_AUTOMATION)
  # Test build of the same sources: lets WebKitWebDriver drive the window.
  add_library(cantorio_shell_gtk_automation STATIC ${_cantorio_gtk_sources})
  target_compile_definitions(cantorio_shell_gtk_automation PRIVATE CANTORIO_AUTOMATION=1)
  target_link_libraries(cantorio_shell_gtk_automation PUBLIC
    cantorio_shell_core cantorio_main_loop PkgConfig::WEBKIT PkgConfig::EGL PkgConfig::XRANDR)
endif()
