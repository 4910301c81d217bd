# Helpers every folder uses, so that warnings, tests and libraries are set up one way.

set(KESTROVA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wcast-align -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
    -Wno-missing-field-initializers)

# With KESTROVA_PCH, two targets compile the precompiled headers and every library, module,
# test and benchmark check reuses one of them. gcc takes a precompiled header
# only where the position-independence flags match, so libraries (-fPIC) and programs (-fPIE)
# have one each, and only where every macro defined when it was made is defined alike, so the
# two are made with the least any source has: QtCore's, which finds the other modules' headers
# by their qualified names. Where a source's flags differ, gcc reads the text instead.
if(KESTROVA_PCH)
  set(kestrova_pch_dir ${CMAKE_CURRENT_LIST_DIR}/pch)
  add_library(kv_pch_library STATIC ${kestrova_pch_dir}/donor.cpp)
  target_compile_options(kv_pch_library PRIVATE ${KESTROVA_WARNINGS} -ffunction-sections)
  target_compile_definitions(kv_pch_library PRIVATE QT_NO_KEYWORDS)
  target_link_libraries(kv_pch_library PRIVATE Qt6::Core)
  target_precompile_headers(kv_pch_library PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${kestrova_pch_dir}/library.h>)
  if(KESTROVA_TESTS)
    add_executable(kv_pch_tests ${kestrova_pch_dir}/donor_main.cpp)
    target_compile_options(kv_pch_tests PRIVATE ${KESTROVA_WARNINGS} -O1)
    target_compile_definitions(kv_pch_tests PRIVATE QT_NO_KEYWORDS)
    target_link_libraries(kv_pch_tests PRIVATE Qt6::Core GTest::gmock)
    target_precompile_headers(kv_pch_tests PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:${kestrova_pch_dir}/library.h>
      $<$<COMPILE_LANGUAGE:CXX>:${kestrova_pch_dir}/tests.h>)
  endif()
endif()

# kestrova_use_pch(<target> library|tests)
function(kestrova_use_pch target kind)
  if(KESTROVA_PCH AND TARGET kv_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM kv_pch_${kind})
    # Most of these hold no moc output at all, and loading the header would cost an empty file
    # more than a full one saves.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# kestrova_library(<name> SOURCES ... [DEPS ...] [UNITY_OFF])
# One library per folder, named kv_<name>. A static library per folder (rather than a bare
# object library) lets each folder's tests link only what they use, so one folder's tests
# build without the rest of the tree.
function(kestrova_library name)
  cmake_parse_arguments(ARG "UNITY_OFF" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(kv_${name} STATIC ${ARG_SOURCES})
  target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # A section per function, so that the program can place the code its start runs together
  # (app/CMakeLists.txt) instead of touching a page in most of its code.
  target_compile_options(kv_${name} PRIVATE ${KESTROVA_WARNINGS} -ffunction-sections)
  target_compile_definitions(kv_${name} PUBLIC QT_NO_KEYWORDS)
  target_link_libraries(kv_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_UNITY_OFF)
    set_target_properties(kv_${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  kestrova_use_pch(kv_${name} library)
  set_property(GLOBAL APPEND PROPERTY KESTROVA_LIBRARIES kv_${name})
endfunction()

# kestrova_module(<name> SOURCES ... [DEPS ...] [AUTOMOC])
# A part the program loads with dlopen at its first use, so that its libraries stay out of every
# start: lib/kestrova/libkestrova-<name>.so beside the program in the build tree and when
# installed.
function(kestrova_module name)
  cmake_parse_arguments(ARG "AUTOMOC" "" "SOURCES;DEPS" ${ARGN})
  add_library(kestrova_${name} MODULE ${ARG_SOURCES})
  target_include_directories(kestrova_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(kestrova_${name} PRIVATE ${KESTROVA_WARNINGS})
  target_compile_definitions(kestrova_${name} PRIVATE QT_NO_KEYWORDS)
  set_target_properties(kestrova_${name} PROPERTIES OUTPUT_NAME kestrova-${name} PREFIX lib
                        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/kestrova)
  if(ARG_AUTOMOC)
    set_target_properties(kestrova_${name} PROPERTIES AUTOMOC ON)
  endif()
  target_link_libraries(kestrova_${name} PRIVATE ${ARG_DEPS})
  # Linked against the C library even where its own code calls only Qt's, which --as-needed (the
  # compiler's default on Debian) would otherwise drop; Debian's policy asks it of a library.
  target_link_libraries(kestrova_${name} PRIVATE -Wl,--push-state,--no-as-needed,-lc,--pop-state)
  kestrova_use_pch(kestrova_${name} library)
  install(TARGETS kestrova_${name} LIBRARY DESTINATION lib/kestrova)
endfunction()

# kestrova_tests(<name> SOURCES ... [DEPS ...] [GUI] [X11] [TIMEOUT s] [LABELS ...])
# One test binary per folder. GUI tests run on the offscreen platform; X11 tests are the
# ones that start their own Xvfb and are labelled so they can be run apart; LABELS replaces the
# label for suites CI does not run.
function(kestrova_tests name)
  if(NOT KESTROVA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI;X11" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_compile_options(${name}_tests PRIVATE ${KESTROVA_WARNINGS})
  # Test files each keep their own fixtures and helpers in anonymous namespaces.
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD OFF)
  kestrova_use_pch(${name}_tests tests)
  # A build nothing caches compiles the tests' own sources at -O1: they drive the program's
  # code, which keeps -O2 in its libraries, and -O2's further passes cost a tenth of a test
  # source's compile. -O1 follows too few paths to tell a copied optional member set from an
  # unset one; the -O2 builds still report real cases.
  if(KESTROVA_PCH)
    target_compile_options(${name}_tests PRIVATE -O1 -Wno-maybe-uninitialized)
  endif()
  if(ARG_GUI)
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} kv_testing_gui_main)
  else()
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} kv_testing_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(labels unit)
  if(ARG_X11)
    set(labels x11)
  endif()
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kestrova_one_cpu(<tests target> [arguments ...]): the target's tests once more, all in one run
# pinned to a single processor (testing/one_cpu.sh; label one_cpu). Pools and workers sized by
# the processor count then have one thread, so work that waits for another thread of its own
# pool hangs in CI on any machine instead of only on a one- or two-processor computer.
function(kestrova_one_cpu target)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${target}.one_cpu COMMAND ${PROJECT_SOURCE_DIR}/testing/one_cpu.sh $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${target}.one_cpu PROPERTIES
    TIMEOUT 300 LABELS "unit;one_cpu" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kestrova_benchmark(<name> SOURCES ... [DEPS ...]) — not run by CI. With KESTROVA_BENCH off and
# KESTROVA_BENCH_CHECK on (CI), only the benchmark's first source is compiled, so that a change
# which breaks a benchmark is still seen without building and linking every one.
function(kestrova_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KESTROVA_BENCH)
    if(KESTROVA_BENCH_CHECK)
      list(GET ARG_SOURCES 0 first)
      add_library(bench_${name} OBJECT ${first})
      target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR})
      target_compile_options(bench_${name} PRIVATE ${KESTROVA_WARNINGS})
      target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Qt6::Network)
      set_target_properties(bench_${name} PROPERTIES UNITY_BUILD OFF)
      kestrova_use_pch(bench_${name} library)
    endif()
    return()
  endif()
  add_executable(bench_${name} ${ARG_SOURCES})
  # Benchmarks serve their peers and fixtures over loopback with Qt Network itself; only the
  # program leaves it to the module it loads at its first request.
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} kv_bench_support Qt6::Network)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# kestrova_fuzzer(<name> SOURCES ... [DEPS ...] [CORPUS dir])
# The fuzz entry function also runs over its seed corpus as an ordinary test, so every crash
# once found stays fixed even where clang's libFuzzer is not used.
function(kestrova_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  set(corpus ${ARG_CORPUS})
  if(NOT corpus)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
  endif()
  # scripts/fuzz.sh seeds each run from the folder named here.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}.corpus "${corpus}\n")
  if(KESTROVA_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  endif()
  if(KESTROVA_TESTS)
    add_executable(fuzz_${name}_corpus ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testing/fuzz_corpus_main.cpp)
    target_link_libraries(fuzz_${name}_corpus PRIVATE ${ARG_DEPS})
    add_test(NAME fuzz_corpus.${name} COMMAND fuzz_${name}_corpus ${corpus})
    set_tests_properties(fuzz_corpus.${name} PROPERTIES TIMEOUT 300 LABELS unit)
    # The fuzz script finds the same seeds.
    add_test(NAME fuzz_seeds.${name}
             COMMAND bash -c "folder=$(KESTROVA_FUZZ_DIR='${CMAKE_BINARY_DIR}' '${PROJECT_SOURCE_DIR}/scripts/fuzz.sh' --corpus ${name}) && [ -n \"$(ls -A \"$folder\")\" ]")
    set_tests_properties(fuzz_seeds.${name} PROPERTIES TIMEOUT 60 LABELS unit)
  endif()
endfunction()
