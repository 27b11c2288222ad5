# The league: the kvr_league library (server, client, storage, the glue to
# the game's rules) and the kvr-league program. It stands on the game, os
# and base layers only.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
# Debian's cpp-httplib is a compiled library built with OpenSSL (the
# client); the server is libmicrohttpd, with TLS through GnuTLS.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)

file(GLOB KVR_LEAGUE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/league/*.cpp)
list(REMOVE_ITEM KVR_LEAGUE_SOURCES ${CMAKE_SOURCE_DIR}/src/league/main.cpp)

# The sample courses and their ghosts, built into the league (samples.h).
set(KVR_SAMPLE_NAMES)
foreach(course_txt ${KVR_SAMPLE_COURSES})
  get_filename_component(course_name ${course_txt} NAME_WE)
  list(APPEND KVR_SAMPLE_NAMES ${course_name})
endforeach()
set(KVR_LEAGUE_SAMPLES_SOURCE ${CMAKE_BINARY_DIR}/generated/league_samples.cpp)
add_custom_command(
  OUTPUT ${KVR_LEAGUE_SAMPLES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUT=${KVR_LEAGUE_SAMPLES_SOURCE} -DDIR=${KVR_SAMPLES_DIR}
    "-DNAMES=${KVR_SAMPLE_NAMES}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_samples.cmake
  DEPENDS ${KVR_SAMPLE_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_samples.cmake
  COMMENT "Building the sample courses into the league"
  VERBATIM)

kvr_layer(kvr_league SOURCES ${KVR_LEAGUE_SOURCES} ${KVR_LEAGUE_SAMPLES_SOURCE} DEPENDS kvr_game kvr_os kvr_base)
target_link_libraries(kvr_league PUBLIC PkgConfig::SQLITE3 PkgConfig::LIBPQ PkgConfig::HTTPLIB
  PkgConfig::MICROHTTPD PkgConfig::GNUTLS ZLIB::ZLIB
  nlohmann_json::nlohmann_json OpenSSL::Crypto OpenSSL::SSL Threads::Threads)

add_executable(kvr-league ${CMAKE_SOURCE_DIR}/src/league/main.cpp)
target_link_libraries(kvr-league PRIVATE kvr_league)
install(TARGETS kvr-league RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The league's tests are a program of their own: only they link the
# league's libraries (and start servers).
if(TARGET kvr_tests)
  file(GLOB KVR_LEAGUE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/league/*.cpp)
  add_executable(kvr_league_tests ${KVR_LEAGUE_TEST_SOURCES})
  target_include_directories(kvr_league_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(kvr_league_tests PRIVATE kvr_league PNG::PNG GTest::gtest GTest::gtest_main)
  target_compile_definitions(kvr_league_tests PRIVATE
    KVR_BINARY="$<TARGET_FILE:kvr>"
    KVR_LEAGUE_BINARY="$<TARGET_FILE:kvr-league>"
    KVR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KVR_SAMPLES_DIR="${KVR_SAMPLES_DIR}")
  add_dependencies(kvr_league_tests kvr kvr-league kvr_samples)
  gtest_discover_tests(kvr_league_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  # The figures that scripts/league-load.sh prints: not a test, never run
  # by ctest.
  add_executable(kvr_league_load ${CMAKE_SOURCE_DIR}/tests/league/load/league_wrk.cpp)
  target_include_directories(kvr_league_load PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/league)
  target_link_libraries(kvr_league_load PRIVATE kvr_league GTest::gtest GTest::gtest_main)
  target_compile_definitions(kvr_league_load PRIVATE
    KVR_BINARY="$<TARGET_FILE:kvr>"
    KVR_LEAGUE_BINARY="$<TARGET_FILE:kvr-league>"
    KVR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KVR_SAMPLES_DIR="${KVR_SAMPLES_DIR}")
  add_dependencies(kvr_league_load kvr-league kvr_samples)
endif()

# The request parsers' fuzz target links the league too (fuzz.cmake made it
# with the game's layers); the league is instrumented like them.
if(TARGET fuzz_league_request)
  target_compile_options(kvr_league PRIVATE -fsanitize=fuzzer-no-link ${KVR_FUZZ_SANITIZERS})
  target_link_libraries(fuzz_league_request PRIVATE kvr_league)
endif()
