# SMC L2: the component, result streams, end-of-dwell callbacks, dwell post-processing and air quality.
# The logarithm helpers are a library of their own: the dwell statistics use them too.
add_library(tarnwick_smc_math STATIC ${CMAKE_CURRENT_LIST_DIR}/smc2_aqmath.cpp)
target_include_directories(tarnwick_smc_math PUBLIC ${PROJECT_SOURCE_DIR})

list(APPEND SMC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/smc2_strm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc2_eod.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc2_aq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smc2_demux.cpp)
list(APPEND SMC_SOURCES ${CMAKE_CURRENT_LIST_DIR}/smc_daemon.cpp)
