# Desktop integration: the desktop entry, the AppStream metadata and the
# icons, installed with the game. The icons are drawn at build time by
# tools/iconmaker with the game's own title emblem code.
include(${CMAKE_SOURCE_DIR}/cmake/project_info.cmake)

set(KVR_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
set(KVR_DESKTOP_FILE ${KVR_DESKTOP_DIR}/${KVR_APP_ID}.desktop)
set(KVR_METAINFO_FILE ${KVR_DESKTOP_DIR}/${KVR_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/data/kvr.desktop.in ${KVR_DESKTOP_FILE} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/kvr.metainfo.xml.in ${KVR_METAINFO_FILE} @ONLY)

set(KVR_ICON_SIZES 16 22 24 32 48 64 128 256)
set(KVR_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
add_executable(kvr_iconmaker ${CMAKE_SOURCE_DIR}/tools/iconmaker/iconmaker.cpp)
target_link_libraries(kvr_iconmaker PRIVATE kvr_app PNG::PNG)
set(KVR_ICON_FILES)
foreach(size ${KVR_ICON_SIZES})
  list(APPEND KVR_ICON_FILES ${KVR_ICON_DIR}/${size}x${size}/apps/${KVR_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${KVR_ICON_FILES}
  COMMAND kvr_iconmaker ${KVR_ICON_DIR} ${KVR_APP_ID} ${KVR_ICON_SIZES}
  DEPENDS kvr_iconmaker
  COMMENT "Drawing the desktop icons from the title emblem"
  VERBATIM)
add_custom_target(kvr_icons ALL DEPENDS ${KVR_ICON_FILES})
# The window's icon, 64 pixels, drawn by the same code into the program.
set(KVR_WINDOW_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${KVR_WINDOW_ICON_SOURCE}
  COMMAND kvr_iconmaker --source ${KVR_WINDOW_ICON_SOURCE} 64
  DEPENDS kvr_iconmaker
  COMMENT "Drawing the window's icon from the title emblem"
  VERBATIM)
target_sources(kvr PRIVATE ${KVR_WINDOW_ICON_SOURCE})

install(FILES ${KVR_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KVR_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${KVR_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

if(TARGET kvr_tests)
  add_dependencies(kvr_tests kvr_icons)
  list(JOIN KVR_ICON_SIZES "," kvr_icon_size_list)
  target_compile_definitions(kvr_tests PRIVATE
    KVR_APP_ID="${KVR_APP_ID}"
    KVR_ICONMAKER="$<TARGET_FILE:kvr_iconmaker>"
    KVR_ICON_SIZES="${kvr_icon_size_list}")
endif()
