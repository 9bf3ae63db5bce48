# Pulse lists and device events, monitor requests and the radio list, console commands.
list(APPEND SMC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/smc_fmt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pd_lvltrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc2_plist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc2_mon.cpp)
