# libFuzzer targets (fuzz/*.cpp), each an executable named after its file.
# Configure a separate build directory with clang:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKVR_BUILD_FUZZ=ON -DKVR_BUILD_TESTS=OFF
# every layer library is then compiled with coverage instrumentation for the
# fuzzer and with AddressSanitizer and UndefinedBehaviorSanitizer; `ninja kvr_fuzz`
# builds the targets and only what they need.
if(KVR_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KVR_BUILD_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  set(KVR_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  foreach(layer ${KVR_LAYERS})
    target_compile_options(${layer} PRIVATE -fsanitize=fuzzer-no-link ${KVR_FUZZ_SANITIZERS})
    target_link_options(${layer} INTERFACE -fsanitize=address,undefined)
  endforeach()

  file(GLOB KVR_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  add_custom_target(kvr_fuzz)
  foreach(fuzz_source ${KVR_FUZZ_SOURCES})
    get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
    add_executable(${fuzz_name} ${fuzz_source})
    target_link_libraries(${fuzz_name} PRIVATE kvr_app)
    # The race fuzzer rides with the sample builder's autopilot.
    if(fuzz_name STREQUAL "fuzz_race")
      target_link_libraries(${fuzz_name} PRIVATE kvr_samplekit)
    endif()
    target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer ${KVR_FUZZ_SANITIZERS})
    target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer ${KVR_FUZZ_SANITIZERS})
    add_dependencies(kvr_fuzz ${fuzz_name})
  endforeach()
endif()
