# The league's web pages: templates (kainjow-mustache, header-only), the
# map pictures drawn by the game's own course-map drawing, and the static
# assets (style sheet, icon, the watch's script) copied to ${CMAKE_BINARY_DIR}/web
# beside kvr-league, where `kvr-league serve` finds them in the build tree,
# and installed to share/kvr/web.
find_path(KAINJOW_MUSTACHE_INCLUDE_DIR kainjow/mustache.hpp REQUIRED)
file(GLOB KVR_LEAGUE_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/league/web/*.cpp)
target_sources(kvr_league PRIVATE ${KVR_LEAGUE_WEB_SOURCES})
target_include_directories(kvr_league PRIVATE ${KAINJOW_MUSTACHE_INCLUDE_DIR})
# The map pictures are the game's drawing on the machine's page.
target_link_libraries(kvr_league PUBLIC kvr_scene PNG::PNG)

set(KVR_WEB_DIR ${CMAKE_BINARY_DIR}/web)
file(GLOB KVR_WEB_ASSETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.css ${CMAKE_SOURCE_DIR}/web/*.js
  ${CMAKE_SOURCE_DIR}/web/*.svg)
set(KVR_WEB_COPIES)
foreach(asset ${KVR_WEB_ASSETS})
  get_filename_component(asset_name ${asset} NAME)
  add_custom_command(
    OUTPUT ${KVR_WEB_DIR}/${asset_name}
    COMMAND ${CMAKE_COMMAND} -E copy ${asset} ${KVR_WEB_DIR}/${asset_name}
    DEPENDS ${asset}
    VERBATIM)
  list(APPEND KVR_WEB_COPIES ${KVR_WEB_DIR}/${asset_name})
endforeach()
add_custom_target(kvr_web_assets ALL DEPENDS ${KVR_WEB_COPIES})
add_dependencies(kvr-league kvr_web_assets)
install(FILES ${KVR_WEB_ASSETS} DESTINATION ${CMAKE_INSTALL_DATADIR}/kvr/web)
