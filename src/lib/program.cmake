# The desktop program: start-up (rendering-mode decision, fatal exits), the application
# run, and the executables with the front end embedded.

option(CANTORIO_AUTOMATION "Also build cantorio-automation, a test build that WebDriver can drive" ${CANTORIO_TESTS})
set(CANTORIO_FRONTEND_DIR "${PROJECT_SOURCE_DIR}/frontend/.output/public" CACHE PATH
    "The built static site that the program embeds")

add_library(cantorio_startup STATIC rendering_mode.cpp fatal.cpp)
target_include_directories(cantorio_startup PUBLIC ${PROJECT_SOURCE_DIR}/src)

# The front end, packed by tools/asset_packer into one blob and assembled in with
# .incbin. The packer rewrites the blob only when the site changed, so an unchanged
# front end costs neither repacking nor relinking.
set(CANTORIO_ASSET_BLOB ${CMAKE_BINARY_DIR}/shell/assets.bin)
add_custom_target(cantorio_asset_pack
  COMMAND asset_packer ${CANTORIO_FRONTEND_DIR} ${CANTORIO_ASSET_BLOB}
  BYPRODUCTS ${CANTORIO_ASSET_BLOB}
  COMMENT "Packing the front end from ${CANTORIO_FRONTEND_DIR}"
  VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/src/webview/embedded_assets.S.in
               ${CMAKE_BINARY_DIR}/shell/embedded_assets.S @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/shell/embedded_assets.S PROPERTIES
  OBJECT_DEPENDS ${CANTORIO_ASSET_BLOB})

function(cantorio_program name shell_library)
  add_executable(${name}
    ${PROJECT_SOURCE_DIR}/src/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/app.cpp
    ${PROJECT_SOURCE_DIR}/src/webview/embedded_assets.cpp
    ${CMAKE_BINARY_DIR}/shell/embedded_assets.S)
  add_dependencies(${name} cantorio_asset_pack)
  target_link_libraries(${name} PRIVATE cantorio_startup cantorio_commands cantorio_paths cantorio_track_server
                        ${shell_library})
endfunction()

cantorio_program(cantorio cantorio_shell_gtk)
if(CANTORIO_AUTOMATION)
  cantorio_program(cantorio-automation cantorio_shell_gtk_automation)
endif()
