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
    # The scenarios on SVG drawings make the same calls of the module as the others (the drawing is the host's
    # side, tested on its own); a sweep of them would add about a minute to the test command. They stay in the
    # reload-anywhere runs below.
    if(_n MATCHES "^svg_")
      continue()
    endif()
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
  # Without --codes the sweep fails each call once per default code, both of them.
  add_test(NAME reliability.sweep_default_codes
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/reliability/sweep_codes.sh $<TARGET_FILE:pellistra-host>
                   ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/frame_startup.scn)
  add_test(NAME reliability.reload_anywhere COMMAND pellistra-host reload-anywhere ${_reliability_scenarios})
  set_tests_properties(reliability.reload_anywhere PROPERTIES TIMEOUT 900 LABELS reliability)

  # The same runs on the shipped 32-bit product under emulation (the sanitizer build leaves them to the native
  # one: the host code they exercise is the same, and under the sanitizers they would take several times longer).
  if(NOT PELLISTRA_SANITIZE)
    foreach(_g ${_reliability_groups})
      add_test(NAME pe32.sweep.${_g}
               COMMAND ${PELLISTRA_WITH_PRODUCT} $<TARGET_FILE:pellistra-host> sweep ${_reliability_files_${_g}}
                       ${_sweep_known} --module ${PELLISTRA_WIN32_PRODUCT})
      set_tests_properties(pe32.sweep.${_g} PROPERTIES TIMEOUT 1800 LABELS "pe32;reliability" SKIP_RETURN_CODE 77)
    endforeach()
    add_test(NAME pe32.reload_anywhere
             COMMAND ${PELLISTRA_WITH_PRODUCT} $<TARGET_FILE:pellistra-host> reload-anywhere ${_reliability_scenarios}
                     --module ${PELLISTRA_WIN32_PRODUCT})
    set_tests_properties(pe32.reload_anywhere PROPERTIES TIMEOUT 900 LABELS "pe32;reliability" SKIP_RETURN_CODE 77)
  endif()
endif()

# The three libFuzzer targets (the asan preset: clang with PELLISTRA_FUZZ=ON), fuzz/README.md. The in-process target
# steers by the module's coverage (and the driver's); the host library is not instrumented for coverage: it would
# add ten times the module's counters and slow every input for little guidance. The shared-module target steers by
# the driver's coverage only (its module is unloaded while libFuzzer watches); it plays the corpus the in-process
# target finds through the real loader. The pe32 target runs the shipped 32-bit product under emulation and steers by
# the guest's basic blocks.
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
  # The driver, shared by both targets.
  add_library(pellistra_fuzz_driver STATIC ${CMAKE_SOURCE_DIR}/fuzz/Driver.cpp)
  target_compile_options(pellistra_fuzz_driver PRIVATE -fsanitize=fuzzer-no-link)
  target_link_libraries(pellistra_fuzz_driver PUBLIC pellistra_host)
  # The shared-module target: the real module file, loaded per input.
  add_executable(pellistra_fuzz ${CMAKE_SOURCE_DIR}/fuzz/session_fuzz.cpp)
  target_compile_options(pellistra_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(pellistra_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(pellistra_fuzz PRIVATE pellistra_fuzz_driver)
  # The in-process target: the module's sources compiled in with coverage, their variables in sections of their
  # own (fuzz/ModuleSections.h) that fuzz/ModuleState.cpp puts back between inputs. The shipped module is untouched.
  add_library(pellistra_fuzz_module OBJECT ${PELLISTRA_MODULE_SOURCES})
  target_include_directories(pellistra_fuzz_module PRIVATE ${PELLISTRA_MODULE_INCLUDES})
  target_compile_options(pellistra_fuzz_module PRIVATE -fsanitize=fuzzer-no-link
                         -include ${CMAKE_SOURCE_DIR}/fuzz/ModuleSections.h)
  add_library(pellistra_fuzz_module_state OBJECT ${CMAKE_SOURCE_DIR}/fuzz/ModuleState.cpp)
  target_include_directories(pellistra_fuzz_module_state PRIVATE ${PELLISTRA_MODULE_INCLUDES})
  # The fuzz-coverage preset measures the module's lines and branches that the corpus reaches (llvm-cov).
  option(PELLISTRA_FUZZ_COVERAGE "Source coverage of the module in the in-process fuzz target" OFF)
  if(PELLISTRA_FUZZ_COVERAGE)
    target_compile_options(pellistra_fuzz_module PRIVATE -fprofile-instr-generate -fcoverage-mapping)
  endif()
  add_executable(pellistra_fuzz_inprocess ${CMAKE_SOURCE_DIR}/fuzz/inprocess_fuzz.cpp
                 $<TARGET_OBJECTS:pellistra_fuzz_module> $<TARGET_OBJECTS:pellistra_fuzz_module_state>)
  target_compile_options(pellistra_fuzz_inprocess PRIVATE -fsanitize=fuzzer)
  target_link_options(pellistra_fuzz_inprocess PRIVATE -fsanitize=fuzzer
                      $<$<BOOL:${PELLISTRA_FUZZ_COVERAGE}>:-fprofile-instr-generate>)
  # The host library once more for this target, with UBSan and without AddressSanitizer's instrumentation: the
  # module and the driver keep both sanitizers (and the allocator's checks cover every block, the host's too),
  # while the host's own memory accesses, most of each input's time, are checked by the shared-module target, the
  # asan preset's tests and valgrind.
  # The host's SVG reader (svg/) comes with it: pugixml and lib2geom, Debian's, uninstrumented.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PELLISTRA_FUZZ_SVG_LIBS REQUIRED IMPORTED_TARGET 2geom pugixml)
  get_target_property(_host_sources pellistra_host SOURCES)
  add_library(pellistra_host_fuzz SHARED ${_host_sources})
  target_include_directories(pellistra_host_fuzz PRIVATE ${PELLISTRA_UNICORN_INCLUDE})
  target_include_directories(pellistra_host_fuzz PUBLIC ${CMAKE_SOURCE_DIR}/host)
  target_link_libraries(pellistra_host_fuzz PUBLIC ${CMAKE_DL_LIBS} ${PELLISTRA_UNICORN} PkgConfig::PELLISTRA_FUZZ_SVG_LIBS)
  target_compile_definitions(pellistra_host_fuzz PUBLIC PELLISTRA_MODULE_FILE="$<TARGET_FILE_NAME:PellistraTool>"
                             PELLISTRA_WITH_SVG=1)
  target_compile_options(pellistra_host_fuzz PRIVATE -fno-sanitize=address)
  target_link_options(pellistra_host_fuzz PRIVATE -fno-sanitize=address)
  add_dependencies(pellistra_host_fuzz PellistraTool)
  add_library(pellistra_fuzz_driver_inprocess STATIC ${CMAKE_SOURCE_DIR}/fuzz/Driver.cpp)
  target_compile_options(pellistra_fuzz_driver_inprocess PRIVATE -fsanitize=fuzzer-no-link)
  target_link_libraries(pellistra_fuzz_driver_inprocess PUBLIC pellistra_host_fuzz)
  target_link_libraries(pellistra_fuzz_inprocess PRIVATE pellistra_fuzz_driver_inprocess)
  # The shipped 32-bit product under emulation (built by the win32 preset, found at PELLISTRA_WIN32_PRODUCT), with
  # the guest's blocks as libFuzzer's extra counters. The same host library as the in-process target, and the
  # driver built once more without AddressSanitizer: the module is no code of this process but guest bytes the
  # emulator checks itself, and the allocator's bookkeeping on every allocation of the emulator and the host took
  # most of each input (the host's memory is checked by the other two targets). UBSan stays.
  add_library(pellistra_fuzz_driver_pe32 STATIC ${CMAKE_SOURCE_DIR}/fuzz/Driver.cpp)
  target_compile_options(pellistra_fuzz_driver_pe32 PRIVATE -fsanitize=fuzzer-no-link -fno-sanitize=address)
  target_link_libraries(pellistra_fuzz_driver_pe32 PUBLIC pellistra_host_fuzz)
  add_executable(pellistra_fuzz_pe32 ${CMAKE_SOURCE_DIR}/fuzz/pe32_fuzz.cpp)
  target_include_directories(pellistra_fuzz_pe32 PRIVATE ${PELLISTRA_UNICORN_INCLUDE})
  target_compile_options(pellistra_fuzz_pe32 PRIVATE -fsanitize=fuzzer -fno-sanitize=address)
  target_link_options(pellistra_fuzz_pe32 PRIVATE -fsanitize=fuzzer -fno-sanitize=address)
  target_compile_definitions(pellistra_fuzz_pe32 PRIVATE PELLISTRA_WIN32_PRODUCT="${PELLISTRA_WIN32_PRODUCT}")
  target_link_libraries(pellistra_fuzz_pe32 PRIVATE pellistra_fuzz_driver_pe32)

  # Every module variable lies where the in-process target's reset finds it; and the check can fail (a fixture
  # with a function's static, whose guard the compiler keeps elsewhere).
  add_library(pellistra_fuzz_state_fixture OBJECT ${CMAKE_SOURCE_DIR}/fuzz/check_module_state_fixture.cpp)
  target_compile_options(pellistra_fuzz_state_fixture PRIVATE -include ${CMAKE_SOURCE_DIR}/fuzz/ModuleSections.h)
  add_test(NAME reliability.fuzz_module_state
           COMMAND ${PELLISTRA_PYTHON} ${CMAKE_SOURCE_DIR}/fuzz/check_module_state.py
                   $<TARGET_OBJECTS:pellistra_fuzz_module>)
  add_test(NAME reliability.fuzz_module_state_check_fails
           COMMAND ${PELLISTRA_PYTHON} ${CMAKE_SOURCE_DIR}/fuzz/check_module_state.py
                   $<TARGET_OBJECTS:pellistra_fuzz_state_fixture>)
  set_tests_properties(reliability.fuzz_module_state_check_fails PROPERTIES
    PASS_REGULAR_EXPRESSION "module variable outside the reset sections: [^\n]*_ZGVZ")
  # The committed stories are what fuzz/make_seeds.py writes, and every scenario translates into a seed.
  add_test(NAME reliability.fuzz_seeds_current COMMAND ${PELLISTRA_PYTHON} ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.py --check)
  add_test(NAME reliability.fuzz_seeds COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh --seeds ${CMAKE_BINARY_DIR})
  set_tests_properties(reliability.fuzz_seeds_current reliability.fuzz_module_state
                       reliability.fuzz_module_state_check_fails PROPERTIES LABELS reliability)
  set_tests_properties(reliability.fuzz_seeds PROPERTIES TIMEOUT 600 LABELS reliability)

  # The SVG reader's target (fuzz/svg_fuzz.cpp, scripts/fuzz-svg.sh): the reader, the painted areas, the writer and
  # the document model compiled into it with coverage and both sanitizers; pugixml and lib2geom are Debian's.
  file(GLOB _svg_reader_parts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/svg/reader/*.cpp)
  add_executable(pellistra_svg_fuzz ${CMAKE_SOURCE_DIR}/fuzz/svg_fuzz.cpp ${CMAKE_SOURCE_DIR}/host/svg/Reader.cpp
                 ${_svg_reader_parts}
                 ${CMAKE_SOURCE_DIR}/host/svg/Geometry.cpp ${CMAKE_SOURCE_DIR}/host/svg/PathData.cpp
                 ${CMAKE_SOURCE_DIR}/host/svg/Writer.cpp
                 ${CMAKE_SOURCE_DIR}/host/model/Document.cpp)
  target_include_directories(pellistra_svg_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/host)
  target_compile_options(pellistra_svg_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(pellistra_svg_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(pellistra_svg_fuzz PRIVATE PkgConfig::PELLISTRA_FUZZ_SVG_LIBS)
  add_test(NAME reliability.fuzz_svg_seeds COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-svg.sh --seeds ${CMAKE_BINARY_DIR})
  set_tests_properties(reliability.fuzz_svg_seeds PROPERTIES TIMEOUT 600 LABELS reliability)

  # The path-data reader against lib2geom's parser on the same bytes (fuzz/pathdata_fuzz.cpp,
  # scripts/fuzz-pathdata.sh): the reader with coverage and both sanitizers, lib2geom Debian's.
  add_executable(pellistra_pathdata_fuzz ${CMAKE_SOURCE_DIR}/fuzz/pathdata_fuzz.cpp
                 ${CMAKE_SOURCE_DIR}/host/svg/PathData.cpp)
  target_include_directories(pellistra_pathdata_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/host ${CMAKE_SOURCE_DIR}/tests/svg)
  target_compile_options(pellistra_pathdata_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(pellistra_pathdata_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(pellistra_pathdata_fuzz PRIVATE PkgConfig::PELLISTRA_FUZZ_SVG_LIBS)
  add_test(NAME reliability.fuzz_pathdata_seeds
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-pathdata.sh --seeds ${CMAKE_BINARY_DIR})
  set_tests_properties(reliability.fuzz_pathdata_seeds PROPERTIES TIMEOUT 300 LABELS reliability)

  # The play server's request handling (fuzz/server_fuzz.cpp, scripts/fuzz-server.sh): the server's sources compiled
  # into it with coverage and both sanitizers; cpp-httplib is Debian's library, uninstrumented.
  pkg_check_modules(PELLISTRA_FUZZ_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(Threads REQUIRED)
  add_executable(pellistra_server_fuzz ${CMAKE_SOURCE_DIR}/fuzz/server_fuzz.cpp ${CMAKE_SOURCE_DIR}/host/play/Server.cpp
                 ${CMAKE_SOURCE_DIR}/host/play/Connections.cpp)
  target_include_directories(pellistra_server_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/host)
  target_compile_options(pellistra_server_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(pellistra_server_fuzz PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(pellistra_server_fuzz PRIVATE PELLISTRA_PLAY_PAGE_DIR="${CMAKE_SOURCE_DIR}/host/play/page")
  target_link_libraries(pellistra_server_fuzz PRIVATE PkgConfig::PELLISTRA_FUZZ_HTTPLIB nlohmann_json::nlohmann_json
                        Threads::Threads)
  add_test(NAME reliability.fuzz_server_seeds COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-server.sh --seeds ${CMAKE_BINARY_DIR})
  set_tests_properties(reliability.fuzz_server_seeds PROPERTIES TIMEOUT 600 LABELS reliability)
endif()
