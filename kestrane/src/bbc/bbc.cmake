# The band and channel catalogue: model, definitions file, selection settings, monitoring set-up.
target_sources(kestrane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BBCBand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCChannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCChannelGroup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCChannelIDList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCChannelPlan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCChannelizationID.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCExtendedChannelWrpr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCManagerDefinitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCManagerMonitoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCRFRange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BBCSettings.cpp)

kestrane_test(kestrane_bbc_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/BBCModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/BBCDefinitionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/BBCSettingsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/BBCMonitoringTest.cpp
  LIBS kestrane_session_testing kestrane_core
  DEPENDS kestrane_resENU)
