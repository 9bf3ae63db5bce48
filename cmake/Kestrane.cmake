# Unity builds (KESTRANE_UNITY, for cold one-off builds such as CI's): each target's sources are compiled in
# batches, one translation unit per batch, so the headers they share are parsed once per batch. A
# source then sees what the sources before it in its batch declared at file scope and what their
# headers declare. kestrane_unity_guard(), run once every target exists, keeps that from breaking the
# build or quietly changing which helper a call reaches: cmake/unity_guard.py (universal-ctags) picks
# the sources to compile alone (a file-local name that another source of the target or a header of
# the tree also declares, a macro left defined, a using-directive), and the configure step prints how
# many, listed with the reason in <build>/unity/alone.txt. The daemon's archives are not batched.
# What it cannot see (a name made by a macro, say) fails CI's build with the error under
# "In file included from .../Unity/unity_N_cxx.cxx": rename, or keep the source alone with
# kestrane_no_unity(SOURCE...) in its folder. The default build is not affected.
if(KESTRANE_UNITY)
  find_program(KESTRANE_CTAGS NAMES ctags-universal ctags)
  find_package(Python3 COMPONENTS Interpreter)
  if(KESTRANE_CTAGS AND Python3_Interpreter_FOUND)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
    # gcc takes every source after a batch's first for a header and warns of each type of an
    # anonymous namespace that a test fixture derives from.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  else()
    message(WARNING "KESTRANE_UNITY needs universal-ctags and python3 (scripts/setup); building without it")
  endif()
  # gold (gcc) or lld (clang) takes some 40 % less CPU than the default linker over the build's
  # 150-odd programs; gold warns of clang's sanitizer runtime at every link.
  include(CheckLinkerFlag)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    check_linker_flag(CXX -fuse-ld=gold KESTRANE_HAVE_GOLD)
    if(KESTRANE_HAVE_GOLD)
      add_link_options(-fuse-ld=gold)
    endif()
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    check_linker_flag(CXX -fuse-ld=lld KESTRANE_HAVE_LLD)
    if(KESTRANE_HAVE_LLD)
      add_link_options(-fuse-ld=lld)
    endif()
  endif()
  # Sanitized programs are linked at a fixed address: a sanitized position-independent program has up
  # to 300 k relative relocations for the loader to apply at each start (the daemon's and the larger
  # test programs'), and links take a further quarter less CPU. The objects stay
  # position-independent (Qt asks it of its users). The release build CI tests links its programs as
  # scripts/run does.
  if(KESTRANE_SANITIZE)
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
endif()

# C++20 code instantiates std::string's members itself (the C++ library declares them extern only up to
# C++17), and clang keeps such copies out of line. GoogleTest's and Google Benchmark's archives refer to
# those members: with the C++ library loaded ahead of the archives they resolve there, instead of
# pulling in some member of the code under test that holds a copy, and with it the layers below that a
# test program replaces by stand-ins.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-lstdc++>)

# kestrane_no_unity(SOURCE...): keeps these sources of the current folder out of unity batches.
function(kestrane_no_unity)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(_kestrane_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kestrane_targets(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kestrane_unity_guard(): see above; the top folder calls it once every target exists.
function(kestrane_unity_guard)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  _kestrane_targets(${CMAKE_SOURCE_DIR} targets)
  set(rows "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    # The daemon's layers are archives whose tests take single members and bring stand-ins for
    # the layers below; a batch would pull in its neighbours' references to those layers. Without
    # tests (the fuzz build) every program links the real layers, and batches are safe.
    if(KESTRANE_TESTS AND type STREQUAL "STATIC_LIBRARY" AND dir MATCHES "^${CMAKE_SOURCE_DIR}/sensor/")
      set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
    endif()
    get_target_property(unity ${t} UNITY_BUILD)
    if(NOT unity OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(s IN LISTS sources)
      if(s MATCHES "\\$<" OR NOT s MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir})
      get_source_file_property(skip ${s} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
      if(EXISTS ${s} AND NOT skip)
        string(APPEND rows "${t}\t${dir}\t${s}\n")
      endif()
    endforeach()
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/unity)
  file(WRITE ${out}/sources.tsv "${rows}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unity_guard.py ${KESTRANE_CTAGS} ${CMAKE_SOURCE_DIR}
            ${out}/sources.tsv ${out}/alone.cmake ${out}/alone.txt
    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "unity: cmake/unity_guard.py failed")
  endif()
  include(${out}/alone.cmake)
  message(STATUS "unity: ${count} sources compiled alone, for names or macros they share (${out}/alone.txt)")
  # The fuzz build (scripts/fuzz) has no tests and no GoogleTest.
  if(KESTRANE_TESTS)
    _kestrane_precompiled_headers("${targets}")
  endif()
endfunction()

# Precompiled GoogleTest and GoogleMock headers for the test programs of unity builds, made once by
# a stub program and reused. A header is only taken by sources compiled with its settings (clang stops
# at any other, gcc ignores it): the stub has the test programs' options and defines nothing they do
# not, and all test programs compile position-independent code with POSIX threads, as Qt and GLib ask
# of their users. Qt's own headers are left out: forced into every source, their keyword macros (slots,
# signals, emit) break sources that use those words.
function(_kestrane_precompiled_headers targets)
  set(stub ${CMAKE_BINARY_DIR}/unity/pch_main.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "int main() { return 0; }\n")
  add_executable(kestrane_pch_gtest ${stub})
  target_link_libraries(kestrane_pch_gtest PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_precompile_headers(kestrane_pch_gtest PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  set(options -fPIC -pthread)
  target_compile_options(kestrane_pch_gtest PRIVATE ${KESTRANE_TEST_COMPILE_OPTIONS} ${options})
  foreach(t IN LISTS targets)
    get_target_property(test ${t} KESTRANE_TEST)
    if(test)
      target_compile_options(${t} PRIVATE ${options})
      target_precompile_headers(${t} REUSE_FROM kestrane_pch_gtest)
    endif()
  endforeach()
endfunction()

# In sanitizer builds the test programs' own sources skip the optimiser: GoogleTest's assertions and
# printers are most of their code, and -O0 takes some 40 % off their compile time. The code under
# test keeps -O1 and every program keeps the sanitizers.
set(KESTRANE_TEST_COMPILE_OPTIONS "")
if(KESTRANE_SANITIZE)
  set(KESTRANE_TEST_COMPILE_OPTIONS -O0)
endif()

if(KESTRANE_TESTS AND KESTRANE_TEST_PROGRAMS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Each program entry starts the interpreter: the real one, since a version manager's shim (pyenv's)
  # costs over a second of CPU per start, as much as many a program's run.
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE KESTRANE_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT IS_ABSOLUTE "${KESTRANE_PYTHON}" OR NOT EXISTS "${KESTRANE_PYTHON}")
    set(KESTRANE_PYTHON ${Python3_EXECUTABLE})
  endif()
endif()

# kestrane_test(NAME SOURCES... LIBS ... [DEFINES ...] [DEPENDS ...] [LIVE]): a GoogleTest program
# registered with CTest; DEFINES are its compile definitions, DEPENDS targets built before it.
# LIVE: its cases mostly wait (on a daemon, a peer, the clock). Each case is a CTest entry of its
# own; with KESTRANE_TEST_PROGRAMS the other programs are one entry each, run by
# cmake/run_test_program.py, which names a failing case and survives a case that ends the process.
function(kestrane_test name)
  if(NOT KESTRANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "LIVE" "" "SOURCES;LIBS;DEFINES;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_LIVE)
    # A failed live case keeps what its daemons logged (platform/process/DaemonTrail.h).
    target_link_libraries(${name} PRIVATE kestrane_test_trail)
  endif()
  target_compile_options(${name} PRIVATE ${KESTRANE_TEST_COMPILE_OPTIONS})
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set_property(TARGET ${name} PROPERTY KESTRANE_TEST ON)
  # Daemons that tests start keep the processors they were given instead of all binding to one.
  set(environment TARNWICK_NO_CPU_BINDING=1)
  if(KESTRANE_TEST_PROGRAMS AND NOT T_LIVE)
    add_test(NAME ${name} COMMAND ${KESTRANE_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/run_test_program.py
                                  $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT ${environment} LABELS program)
  else()
    # A clone has no CTest timings yet: the long waiting cases start first, not last.
    set(cost "")
    if(T_LIVE)
      set(cost COST 60)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT ${environment} ${cost})
  endif()
endfunction()

# kestrane_bench(NAME SOURCES... LIBS ... [DEFINES ...] [DEPENDS ...]): a Google Benchmark
# program (not run by CTest).
function(kestrane_bench name)
  if(NOT KESTRANE_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;DEFINES;DEPENDS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  if(B_DEFINES)
    target_compile_definitions(${name} PRIVATE ${B_DEFINES})
  endif()
  if(B_DEPENDS)
    add_dependencies(${name} ${B_DEPENDS})
  endif()
  # Nothing is timed in the sanitizer build: its benchmarks only have to build and start, so their own
  # sources skip the instrumentation and the optimiser (the libraries they link keep both).
  # Without instrumentation a source cannot tell the build is sanitized: KESTRANE_SANITIZED_BUILD says so
  # (a benchmark then keeps its data small).
  if(KESTRANE_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all -O0 -g0)
    target_compile_definitions(${name} PRIVATE KESTRANE_SANITIZED_BUILD=1)
  endif()
  # CI runs each benchmark once, briefly, so it keeps building and running; nothing is timed there.
  if(KESTRANE_TESTS)
    add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 300)
  endif()
endfunction()

# Whether the compiler has libFuzzer (clang; the build scripts/fuzz makes). Asked once, before any
# folder, so that every folder can add its fuzz targets.
include(CheckCXXSourceCompiles)
if(NOT DEFINED QEB_HAVE_LIBFUZZER)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
    QEB_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()
if(KESTRANE_FUZZ AND NOT QEB_HAVE_LIBFUZZER)
  message(WARNING "KESTRANE_FUZZ is set but ${CMAKE_CXX_COMPILER_ID} has no libFuzzer; configure with clang++")
endif()
# Fuzz targets and coverage only when asked for: coverage callbacks without the fuzzer's runtime do not
# link (a clang Release build of the daemon).
set(KESTRANE_FUZZING OFF)
if(KESTRANE_FUZZ AND QEB_HAVE_LIBFUZZER)
  set(KESTRANE_FUZZING ON)
endif()

# kestrane_fuzzer(NAME SOURCES... LIBS...): a libFuzzer program, made only where the compiler has
# libFuzzer. scripts/fuzz runs every target whose name ends in "fuzz"; kestrane_fuzz_coverage() names
# the sources it exercises, so that the fuzzer sees their branches.
function(kestrane_fuzzer name)
  if(NOT KESTRANE_FUZZING)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

# kestrane_fuzz_coverage(TARGET SOURCE...): the sources of TARGET (paths relative to the current folder)
# whose branches a fuzz target needs to see, compiled with coverage. Only those: coverage callbacks on
# every comparison slow the card's rendering and the daemon's dwells that the targets drive. Such
# sources leave their unity batches. The fuzz targets have a build of their own (scripts/fuzz), so the
# tests never run instrumented code.
function(kestrane_fuzz_coverage target)
  if(NOT KESTRANE_FUZZING)
    return()
  endif()
  set(sources "")
  foreach(s IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${s})
  endforeach()
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endfunction()
