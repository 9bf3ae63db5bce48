if(TARGET orvex_fake)
  kestrane_test(orvex_streams_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/SweepTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/HardwareFftRequestTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/RtFftPlotBufferTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/HwFftRequestTableTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/BandListTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/LiveSpectrumFakeTest.cpp
    LIBS orvex orvex_fake)
  if(TARGET orvex_classifier_set)
    add_dependencies(orvex_streams_tests orvex_classifier_set)
  endif()
endif()
kestrane_test(orvex_example_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SpectrumPeaksTest.cpp
  LIBS live_spectrum_peaks orvex)

if(TARGET orvex_streams_tests AND TARGET orvex_resENU)
  # Band names come from the language module beside the library.
  add_dependencies(orvex_streams_tests orvex_resENU)
endif()

# Against the real sensor link and the local daemon on its simulated card. The daemon's folder is
# read after this one: define the test once everything is read.
function(orvex_live_spectrum_test dir)
  if(KESTRANE_TESTS AND TARGET tarnwick2 AND TARGET orvex)
    kestrane_test(orvex_live_spectrum_test SOURCES ${dir}/tests/LiveSpectrumTest.cpp LIBS orvex qeb)
    add_dependencies(orvex_live_spectrum_test tarnwick2)
    foreach(needed orvex_resENU orvex_daemon_link orvex_classifier_set)
      if(TARGET ${needed})
        add_dependencies(orvex_live_spectrum_test ${needed})
      endif()
    endforeach()
  endif()
endfunction()
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL orvex_live_spectrum_test [[${CMAKE_CURRENT_LIST_DIR}]])")
