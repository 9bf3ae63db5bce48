# Tests of the pulse lists, monitor requests and console commands.
kestrane_test(smc_req_fmt_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ReqFmtTest.cpp LIBS tarnwick_smc)
kestrane_test(smc_req_plist_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ReqPlistTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/L2Fixture.cpp
          ${PROJECT_SOURCE_DIR}/sensor/src/kernel/tests/KernelFixture.cpp
  LIBS tarnwick_smc kestrane_card nsi_daemon)
kestrane_test(smc_req_mon_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ReqMonTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ReqMonFixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/L2Fixture.cpp ${PROJECT_SOURCE_DIR}/sensor/src/kernel/tests/KernelFixture.cpp
  LIBS tarnwick_smc kestrane_card nsi_daemon)
kestrane_test(smc_req_cmd_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ReqCmdTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ReqMonFixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/L2Fixture.cpp ${PROJECT_SOURCE_DIR}/sensor/src/kernel/tests/KernelFixture.cpp
  LIBS tarnwick_smc kestrane_card nsi_daemon)
kestrane_test(smc_req_st_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ReqStRangesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/L2Fixture.cpp
          ${PROJECT_SOURCE_DIR}/sensor/src/kernel/tests/KernelFixture.cpp
  LIBS tarnwick_smc kestrane_card nsi_daemon)
