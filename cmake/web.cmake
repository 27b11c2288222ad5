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

# The watch module, when Emscripten is there (Debian's emscripten): built by
# emcmake in build/web-module from cmake/web-module, then copied beside the
# other assets. Its JavaScript passes go through Debian's node-acorn, which
# Node finds on NODE_PATH.
find_program(KVR_EMCMAKE emcmake)
# Not in the sanitizer build by default: the module's code is the native
# code, tested there, and its own build takes a while.
set(KVR_WEB_MODULE_DEFAULT OFF)
if(KVR_EMCMAKE AND NOT KVR_SANITIZE)
  set(KVR_WEB_MODULE_DEFAULT ON)
endif()
option(KVR_BUILD_WEB_MODULE "Build the watch module with Emscripten" ${KVR_WEB_MODULE_DEFAULT})
if(KVR_BUILD_WEB_MODULE)
  if(NOT KVR_EMCMAKE)
    message(FATAL_ERROR "KVR_BUILD_WEB_MODULE needs emcmake (the emscripten package)")
  endif()
  set(KVR_WEB_MODULE_DIR ${CMAKE_BINARY_DIR}/web-module)
  file(GLOB_RECURSE KVR_WEB_MODULE_INPUTS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/base/*.cpp ${CMAKE_SOURCE_DIR}/src/base/*.h
    ${CMAKE_SOURCE_DIR}/src/os/*.cpp ${CMAKE_SOURCE_DIR}/src/os/*.h
    ${CMAKE_SOURCE_DIR}/src/host/*.cpp ${CMAKE_SOURCE_DIR}/src/host/*.h
    ${CMAKE_SOURCE_DIR}/src/platform/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/*.h
    ${CMAKE_SOURCE_DIR}/src/game/*.cpp ${CMAKE_SOURCE_DIR}/src/game/*.h
    ${CMAKE_SOURCE_DIR}/src/scene/*.cpp ${CMAKE_SOURCE_DIR}/src/scene/*.h
    ${CMAKE_SOURCE_DIR}/src/screens/*.cpp ${CMAKE_SOURCE_DIR}/src/screens/*.h
    ${CMAKE_SOURCE_DIR}/src/app/web/*.cpp)
  # The native build's flags (dpkg-buildflags' hardening, say) are not the
# module's: Emscripten's libc has no stack protector.
set(KVR_WEB_MODULE_ENV ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS
  NODE_PATH=/usr/share/nodejs)
  add_custom_command(
    OUTPUT ${KVR_WEB_DIR}/kvr-watch.js ${KVR_WEB_DIR}/kvr-watch.wasm
    COMMAND ${KVR_WEB_MODULE_ENV} ${KVR_EMCMAKE} ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR}/cmake/web-module
      -B ${KVR_WEB_MODULE_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS=
      -DKVR_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DKVR_GENERATED_DIR=${CMAKE_BINARY_DIR}/generated > /dev/null
    COMMAND ${KVR_WEB_MODULE_ENV} ${CMAKE_COMMAND} --build ${KVR_WEB_MODULE_DIR} --parallel 4
    COMMAND ${CMAKE_COMMAND} -E copy ${KVR_WEB_MODULE_DIR}/kvr-watch.js ${KVR_WEB_MODULE_DIR}/kvr-watch.wasm
      ${KVR_WEB_DIR}
    DEPENDS ${KVR_WEB_MODULE_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/web-module/CMakeLists.txt kvr_font_tables
    COMMENT "Building the watch module with Emscripten"
    VERBATIM)
  add_custom_target(kvr_web_module ALL DEPENDS ${KVR_WEB_DIR}/kvr-watch.js ${KVR_WEB_DIR}/kvr-watch.wasm)
  add_dependencies(kvr-league kvr_web_module)
  install(FILES ${KVR_WEB_DIR}/kvr-watch.js ${KVR_WEB_DIR}/kvr-watch.wasm DESTINATION ${CMAKE_INSTALL_DATADIR}/kvr/web)
endif()
