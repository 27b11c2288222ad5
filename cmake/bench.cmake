# The benchmarks ride a generated sample course when the build has one, and
# run the real program for the headless race.
if(TARGET kvr_bench)
  target_compile_definitions(kvr_bench PRIVATE KVR_SAMPLES_DIR="${CMAKE_BINARY_DIR}/samples"
    KVR_BINARY="$<TARGET_FILE:kvr>")
  add_dependencies(kvr_bench kvr)
  if(TARGET kvr_samples)
    add_dependencies(kvr_bench kvr_samples)
  endif()
endif()
