# libFuzzer targets of the host build. They are compiled with clang whatever compiler the host
# build uses (libFuzzer, AddressSanitizer and UBSan together), each has a brief run in the test
# suite, and each is recorded for scripts/fuzz.sh, which runs longer campaigns.
#
#   tavro_add_fuzzer(NAME name AREA area SOURCES file... [C_SOURCES file...] [OBJECTS obj...] [FLAGS flag...] [LINK lib...]
#                    [DEPENDS target-or-file...] [SEEDS command...] [SEED_DIRS dir...]
#                    [MAX_LEN bytes] [SECONDS s] [RUNS n])
#
# builds ${CMAKE_CURRENT_BINARY_DIR}/<name>_fuzzer (target fuzz_<name>, part of ALL) and adds the
# test host.fuzz.<name>.ShortRunFindsNothing. Every run starts from the corpus kept in the
# repository (fuzz/<area>/corpus/<name>/), the files of SEED_DIRS, and what SEEDS writes: the
# command is run with the seed folder appended as its last argument. C_SOURCES are compiled as C
# into objects of their own first; LINK comes last on the link line.
#
#   tavro_fuzz_objects(VAR SOURCES file... [FLAGS flag...])
#                   compiles sources shared by several fuzzers of a folder once, each into its own
#                   object (C++17, or C for *.c), and sets VAR to the objects, for OBJECTS
#
#   tavro_write_fuzzer_manifest()   writes build/<host>/fuzz/targets.tsv and adds the target
#                                   "fuzzers" building every fuzzer (called once, last)

set(TAVRO_FUZZ_FLAGS -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
set(TAVRO_FUZZ_RUNNER ${CMAKE_SOURCE_DIR}/fuzz/run_target.sh)

function(tavro_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;AREA;MAX_LEN;SECONDS;RUNS"
                        "SOURCES;C_SOURCES;OBJECTS;FLAGS;LINK;DEPENDS;SEEDS;SEED_DIRS" ${ARGN})
  if(NOT F_NAME OR NOT F_AREA OR NOT F_SOURCES)
    message(FATAL_ERROR "tavro_add_fuzzer: NAME, AREA and SOURCES are required")
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 10)
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 0)
  endif()

  set(_objects ${F_OBJECTS})
  if(F_C_SOURCES)
    tavro_fuzz_objects(_c_objects SOURCES ${F_C_SOURCES} FLAGS ${F_FLAGS})
    list(APPEND _objects ${_c_objects})
  endif()

  set(_exe ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_fuzzer)
  set(_file_depends)
  set(_target_depends)
  foreach(_d IN LISTS F_DEPENDS)
    if(TARGET ${_d})
      list(APPEND _target_depends ${_d})
    else()
      list(APPEND _file_depends ${_d})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${_exe}
    COMMAND ${TAVRO_CLANGXX} -std=c++17 ${TAVRO_FUZZ_FLAGS} ${F_FLAGS} -o ${_exe}
            ${F_SOURCES} ${_objects} ${F_LINK}
    DEPENDS ${F_SOURCES} ${_objects} ${_file_depends} ${_target_depends}
    COMMENT "Building the ${F_NAME} fuzzer with clang" VERBATIM)
  add_custom_target(fuzz_${F_NAME} ALL DEPENDS ${_exe})
  if(_target_depends)
    add_dependencies(fuzz_${F_NAME} ${_target_depends})
  endif()

  set(_kept ${CMAKE_SOURCE_DIR}/fuzz/${F_AREA}/corpus/${F_NAME})
  set(_args --exe ${_exe} --work ${CMAKE_CURRENT_BINARY_DIR}/run-${F_NAME} --kept ${_kept}
            --max-len ${F_MAX_LEN})
  foreach(_dir IN LISTS F_SEED_DIRS)
    list(APPEND _args --seed-dir ${_dir})
  endforeach()
  add_test(NAME host.fuzz.${F_NAME}.ShortRunFindsNothing
    COMMAND ${TAVRO_FUZZ_RUNNER} brief --seconds ${F_SECONDS} --runs ${F_RUNS} ${_args}
            -- ${F_SEEDS})
  set_tests_properties(host.fuzz.${F_NAME}.ShortRunFindsNothing PROPERTIES TIMEOUT 180)

  # One manifest line: name, area, then the runner's arguments (tab-separated, seed command
  # words after "--").
  string(REPLACE ";" "\t" _line "${F_NAME};${F_AREA};${_args};--;${F_SEEDS}")
  set_property(GLOBAL APPEND PROPERTY TAVRO_FUZZERS "${_line}")
  set_property(GLOBAL APPEND PROPERTY TAVRO_FUZZER_TARGETS fuzz_${F_NAME})
endfunction()

function(tavro_fuzz_objects var)
  cmake_parse_arguments(O "" "" "SOURCES;FLAGS" ${ARGN})
  set(_objects)
  foreach(_src IN LISTS O_SOURCES)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
    string(MAKE_C_IDENTIFIER "${_rel}" _id)
    set(_o ${CMAKE_CURRENT_BINARY_DIR}/objects/${_id}.o)
    if(_src MATCHES "\\.c$")
      set(_compile ${TAVRO_CLANG} -w)
    else()
      set(_compile ${TAVRO_CLANGXX} -std=c++17)
    endif()
    add_custom_command(OUTPUT ${_o}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/objects
      COMMAND ${_compile} -c -g -O1 -fsanitize=fuzzer-no-link,address,undefined
              -fno-sanitize-recover=all ${O_FLAGS} -MD -MF ${_o}.d -o ${_o} ${_src}
      DEPENDS ${_src} DEPFILE ${_o}.d VERBATIM)
    list(APPEND _objects ${_o})
  endforeach()
  set(${var} ${_objects} PARENT_SCOPE)
endfunction()

function(tavro_write_fuzzer_manifest)
  get_property(_lines GLOBAL PROPERTY TAVRO_FUZZERS)
  string(REPLACE ";" "\n" _text "${_lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.tsv CONTENT "${_text}\n")
  get_property(_targets GLOBAL PROPERTY TAVRO_FUZZER_TARGETS)
  add_custom_target(fuzzers DEPENDS ${_targets})
endfunction()
