if(KESTRANE_TESTS)
  kestrane_test(smc_core_tests
    SOURCES tests/CorePoolTest.cpp tests/CoreScheduleTest.cpp tests/CoreSchedulerTest.cpp tests/CoreChipTest.cpp
    LIBS tarnwick_smc nsi_daemon)
endif()
