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
