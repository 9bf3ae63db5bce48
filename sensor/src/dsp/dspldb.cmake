# The integer logarithms of power sums (the dwell statistics and air quality use them).
target_sources(kestrane_dsp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dspldb.cpp)
kestrane_test(kestrane_dspldb_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/dspldb_test.cpp LIBS kestrane_dsp)
