# Reliability runs of the scenario corpus (host/reliability): the fault sweep, one test per scenario group
# (the file name up to its first "_"), and the unload/reload runs. Native builds only: under wine every run
# would pay for a module load.
#
# --known lists the kinds of findings that are reported and not fixed yet; each still counts in the output.
if(NOT WIN32)
  set(PELLISTRA_SWEEP_KNOWN "" CACHE STRING
      "Kinds of sweep findings counted but not failed (reported, not fixed yet), comma-separated")
  set(_sweep_known)
  if(PELLISTRA_SWEEP_KNOWN)
    set(_sweep_known --known ${PELLISTRA_SWEEP_KNOWN})
  endif()
  file(GLOB _reliability_scenarios CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/*.scn)
  set(_reliability_groups)
  foreach(_s ${_reliability_scenarios})
    get_filename_component(_n ${_s} NAME_WE)
    string(REGEX REPLACE "_.*" "" _g ${_n})
    list(APPEND _reliability_groups ${_g})
    list(APPEND _reliability_files_${_g} ${_s})
  endforeach()
  list(REMOVE_DUPLICATES _reliability_groups)
  foreach(_g ${_reliability_groups})
    add_test(NAME reliability.sweep.${_g}
             COMMAND pellistra-host sweep ${_reliability_files_${_g}} ${_sweep_known})
    set_tests_properties(reliability.sweep.${_g} PROPERTIES TIMEOUT 1800 LABELS reliability)
  endforeach()
  add_test(NAME reliability.reload_anywhere COMMAND pellistra-host reload-anywhere ${_reliability_scenarios})
  set_tests_properties(reliability.reload_anywhere PROPERTIES TIMEOUT 900 LABELS reliability)

  # The same runs on the shipped 32-bit product under emulation (the sanitizer build leaves them to the native
  # one: the host code they exercise is the same, and under the sanitizers they would take several times longer).
  if(NOT PELLISTRA_SANITIZE)
    foreach(_g ${_reliability_groups})
      add_test(NAME pe32.sweep.${_g}
               COMMAND pellistra-host sweep ${_reliability_files_${_g}} ${_sweep_known} --module ${PELLISTRA_WIN32_PRODUCT})
      set_tests_properties(pe32.sweep.${_g} PROPERTIES TIMEOUT 1800 LABELS "pe32;reliability")
    endforeach()
    add_test(NAME pe32.reload_anywhere
             COMMAND pellistra-host reload-anywhere ${_reliability_scenarios} --module ${PELLISTRA_WIN32_PRODUCT})
    set_tests_properties(pe32.reload_anywhere PROPERTIES TIMEOUT 900 LABELS "pe32;reliability")
  endif()
endif()

# The libFuzzer target (the asan preset: clang with PELLISTRA_FUZZ=ON). The host and the driver are instrumented
# for coverage; the module keeps the sanitizers only, since it is unloaded and reloaded while libFuzzer watches.
option(PELLISTRA_FUZZ "Build the libFuzzer target (clang only)" OFF)
# clang makes no unique symbols that would pin the module in memory, and does not know the option against them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TARGET PellistraTool)
  get_target_property(_module_options PellistraTool COMPILE_OPTIONS)
  list(REMOVE_ITEM _module_options -fno-gnu-unique)
  set_target_properties(PellistraTool PROPERTIES COMPILE_OPTIONS "${_module_options}")
  # clang links the sanitizer runtime into executables only: the host library leaves its symbols undefined.
  if(PELLISTRA_SANITIZE AND TARGET pellistra_host)
    get_target_property(_host_link pellistra_host LINK_OPTIONS)
    list(REMOVE_ITEM _host_link -Wl,--no-undefined)
    set_target_properties(pellistra_host PROPERTIES LINK_OPTIONS "${_host_link}")
  endif()
endif()
if(PELLISTRA_FUZZ AND NOT WIN32)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PELLISTRA_FUZZ needs clang (the asan preset uses clang++-14)")
  endif()
  target_compile_options(pellistra_host PRIVATE -fsanitize=fuzzer-no-link)
  add_executable(pellistra_fuzz ${CMAKE_SOURCE_DIR}/fuzz/session_fuzz.cpp)
  target_compile_options(pellistra_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(pellistra_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(pellistra_fuzz PRIVATE pellistra_host)
  add_test(NAME reliability.fuzz_seeds COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh --seeds ${CMAKE_BINARY_DIR})
  set_tests_properties(reliability.fuzz_seeds PROPERTIES TIMEOUT 600 LABELS reliability)
endif()
