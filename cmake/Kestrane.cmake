# kestrane_test(NAME SOURCES... LIBS ... [DEFINES ...] [DEPENDS ...]): a GoogleTest program
# registered with CTest; DEFINES are its compile definitions, DEPENDS targets built before it.
function(kestrane_test name)
  if(NOT KESTRANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEFINES;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  # Daemons that tests start keep the processors they were given instead of all binding to one.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT TARNWICK_NO_CPU_BINDING=1)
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
  if(KESTRANE_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all -O0 -g0)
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

# kestrane_fuzzer(NAME SOURCES... LIBS...): a libFuzzer program, made only where the compiler has
# libFuzzer. scripts/fuzz runs every target whose name ends in "fuzz"; the libraries it exercises
# are compiled with -fsanitize=fuzzer-no-link in their own folders so that the fuzzer sees their
# branches.
function(kestrane_fuzzer name)
  if(NOT QEB_HAVE_LIBFUZZER)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()
