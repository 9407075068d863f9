# Reliability runs of the scenario corpus (host/reliability): the fault sweep, one test per scenario group
# (the file name up to its first "_"), and the unload/reload runs. Native builds only: under wine every run
# would pay for a module load.
#
# --known lists the kinds of findings that are reported and not fixed yet; each still counts in the output.
if(NOT WIN32)
  set(PELLISTRA_SWEEP_KNOWN "stale-suites,null-passed-on" CACHE STRING
      "Kinds of sweep findings counted but not failed (reported, not fixed yet)")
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
             COMMAND pellistra-host sweep ${_reliability_files_${_g}} --known ${PELLISTRA_SWEEP_KNOWN})
    set_tests_properties(reliability.sweep.${_g} PROPERTIES TIMEOUT 1800 LABELS reliability)
  endforeach()
  add_test(NAME reliability.reload_anywhere COMMAND pellistra-host reload-anywhere ${_reliability_scenarios})
  set_tests_properties(reliability.reload_anywhere PROPERTIES TIMEOUT 900 LABELS reliability)
endif()
