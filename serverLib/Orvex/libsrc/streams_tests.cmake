if(TARGET orvex_fake)
  kestrane_test(orvex_streams_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/SweepTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/HardwareFftRequestTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/RtFftPlotBufferTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/HwFftRequestTableTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/BandListTest.cpp
    LIBS orvex orvex_fake)
endif()
if(TARGET orvex_streams_tests AND TARGET orvex_resENU)
  # Band names come from the language module beside the library.
  add_dependencies(orvex_streams_tests orvex_resENU)
endif()
