# Pulse lists and device events, monitor requests and the radio list, console commands.
list(APPEND SMC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/smc_fmt.cpp)
