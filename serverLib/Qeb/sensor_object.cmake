# The sensor object, its open and local daemon, the sensor commands, radio and monitored bands
# and the channel map.
target_sources(qeb PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CardAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonitoredBand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Qeb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QebEntryPoints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RadioBand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorMonitoredBand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorMsg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorQebImpl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorRadioBand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorStreamLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarnwickProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WifiChannelTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZUrNCardDetector.cpp)
foreach(cmd SysPollCmd SysPingCmd GetClientsCmd KickCmd PltRestartCmd PltDebugCmd PltInfoCmd PrtQueryCmd
            PrtMntrCmd ApListCmd RadioQueryCmd MonBandCmd SmcCloseCmd HwFftOpenCmd AqOpenCmd ClassLoadCmd
            SetSmcAntCmd Prt1OpenCmd GeigerOpenCmd TestSmcAntCmd SnapshotBufferCmd PvfOpenCmd PvtOpenCmd
            SmcArmCmd GetChannelListCmd SetChannelsCmd FastRssOpenCmd)
  target_sources(qeb PRIVATE ${CMAKE_CURRENT_LIST_DIR}/commands/${cmd}.cpp)
endforeach()
# The card check reads the chip through the card's driver interface.
target_sources(qeb PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ZurnCardAccess.cpp)
target_link_libraries(qeb PRIVATE kestrane_process kestrane_card)

