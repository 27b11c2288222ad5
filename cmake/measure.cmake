# Measurement programs that scripts/measure_cpu.sh builds and runs; not
# part of an ordinary build. They use only what every version of the
# program has, so that the script can build them against a reference
# version as well (it copies this file and bench/latency into it).
add_executable(kvr_key_latency EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/latency/key_latency.cpp)
target_include_directories(kvr_key_latency PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kvr_key_latency PRIVATE kvr_app PkgConfig::SDL2 Threads::Threads ${CMAKE_DL_LIBS})
