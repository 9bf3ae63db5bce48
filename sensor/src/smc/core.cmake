# Pools live in the chip layer (kestrane_hal); schedules, radios and the scheduler here.
list(APPEND SMC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/smc1_reg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc1_sched.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc1_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc0_sched.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc0_install.cpp)
