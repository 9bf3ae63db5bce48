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
  ${CMAKE_CURRENT_LIST_DIR}/SensorQebImplChannels.cpp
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
target_link_libraries(qeb PRIVATE kestrane_process)
# The card check reads the chip through the card's driver interface when it is built.
if(TARGET kestrane_card)
  target_sources(qeb PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ZurnCardAccess.cpp)
  target_link_libraries(qeb PRIVATE kestrane_card)
  target_compile_definitions(qeb PRIVATE QEB_HAVE_CARD)
endif()

if(KESTRANE_TESTS)
  add_executable(qeb_standin_daemon ${CMAKE_CURRENT_LIST_DIR}/tests/StandInDaemon.cpp)
  target_link_libraries(qeb_standin_daemon PRIVATE kestrane_sync)
  kestrane_test(qeb_sensor_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/CommandGoldenTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/ScriptedSensor.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/NsiTestPeer.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/BandsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/SensorOpenTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/CardDetectionTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/LocalDaemonTest.cpp
    LIBS qeb kestrane_sync kestrane_textcodec kestrane_process OpenSSL::Crypto)
  if(TARGET qeb_sensor_tests)
    target_compile_definitions(qeb_sensor_tests PRIVATE QEB_STANDIN_PATH="$<TARGET_FILE:qeb_standin_daemon>"
                                                        QEB_CLASSIFIER_SET_DIR="$<TARGET_FILE_DIR:qeb>")
    add_dependencies(qeb_sensor_tests qeb_standin_daemon)
    if(TARGET kestrane_card)
      target_compile_definitions(qeb_sensor_tests PRIVATE QEB_HAVE_CARD)
    endif()
  endif()
endif()
