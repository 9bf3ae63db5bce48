if(KESTRANE_TESTS)
  # A scripted sensor in place of the sensor link, for every test of the library.
  add_library(orvex_fake STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tests/fake/FakeQeb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/fake/FakeRadioBand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/fake/FakeMonitoredBand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/fake/FakeQebStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/fake/FakeSensorLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/fake/FakeOrvexClock.cpp)
  target_link_libraries(orvex_fake PUBLIC orvex qeb)
endif()
