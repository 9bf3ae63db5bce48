# Tests of the pulse lists, monitor requests and console commands.
kestrane_test(smc_req_fmt_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ReqFmtTest.cpp LIBS tarnwick_smc)
