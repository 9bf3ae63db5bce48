kestrane_test(orvex_streams_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/SweepTest.cpp
  LIBS orvex)
