# Pulse lists and device events, monitor requests and the radio list, console commands; and the
# DSP call manager's views of the scheduler's dwells, which need the engine's records.
list(APPEND SMC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/smc_fmt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pd_lvltrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc2_plist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc2_mon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc2_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dspm/dspm_show.cpp)
