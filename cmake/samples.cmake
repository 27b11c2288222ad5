# The sample courses: each samples/courses/NAME.txt becomes NAME.kvr and
# NAME.rec (three ghost runs, one per machine) in ${CMAKE_BINARY_DIR}/samples,
# built with the game's own course geometry, course file and dynamics.
# Installed with the game, together with the kvr-play launcher that starts
# it in the player's play directory.

add_library(kvr_samplekit STATIC
  ${CMAKE_SOURCE_DIR}/tools/autopilot/autopilot.cpp
  ${CMAKE_SOURCE_DIR}/tools/samplegen/course_builder.cpp)
target_include_directories(kvr_samplekit PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(kvr_samplekit PUBLIC kvr_game)

add_executable(kvr_samplegen ${CMAKE_SOURCE_DIR}/tools/samplegen/samplegen.cpp)
target_link_libraries(kvr_samplegen PRIVATE kvr_samplekit)

set(KVR_SAMPLES_DIR ${CMAKE_BINARY_DIR}/samples)
file(GLOB KVR_SAMPLE_COURSES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/courses/*.txt)
set(KVR_SAMPLE_FILES)
foreach(course_txt ${KVR_SAMPLE_COURSES})
  get_filename_component(course_name ${course_txt} NAME_WE)
  set(course_out ${KVR_SAMPLES_DIR}/${course_name}.kvr ${KVR_SAMPLES_DIR}/${course_name}.rec)
  add_custom_command(
    OUTPUT ${course_out}
    COMMAND kvr_samplegen ${course_txt} ${KVR_SAMPLES_DIR}
    DEPENDS kvr_samplegen ${course_txt}
    COMMENT "Building the sample course ${course_name} and riding its ghosts"
    VERBATIM)
  list(APPEND KVR_SAMPLE_FILES ${course_out})
endforeach()
add_custom_target(kvr_samples ALL DEPENDS ${KVR_SAMPLE_FILES})

if(TARGET kvr_tests)
  add_dependencies(kvr_tests kvr_samples)
  target_compile_definitions(kvr_tests PRIVATE
    KVR_SAMPLES_DIR="${KVR_SAMPLES_DIR}"
    KVR_PLAY_SCRIPT="${CMAKE_BINARY_DIR}/kvr-play"
    KVR_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KVR_CMAKE_COMMAND="${CMAKE_COMMAND}")
endif()

# The launcher, once for the build tree (build/kvr-play, used by
# scripts/play.sh) and once for the installation, where it finds the game
# and the samples relative to its own directory.
set(KVR_PLAY_BINARY ${CMAKE_BINARY_DIR}/kvr)
set(KVR_PLAY_SAMPLES ${KVR_SAMPLES_DIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/kvr-play.in ${CMAKE_BINARY_DIR}/kvr-play
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(KVR_PLAY_BINARY kvr)
file(RELATIVE_PATH KVR_PLAY_SAMPLES ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_DATADIR}/kvr/samples)
configure_file(${CMAKE_SOURCE_DIR}/cmake/kvr-play.in ${CMAKE_BINARY_DIR}/install/kvr-play @ONLY)

install(FILES ${KVR_SAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/kvr/samples)
install(PROGRAMS ${CMAKE_BINARY_DIR}/install/kvr-play DESTINATION ${CMAKE_INSTALL_BINDIR})
