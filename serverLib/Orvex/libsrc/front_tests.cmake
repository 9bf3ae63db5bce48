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

  kestrane_test(orvex_front_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/ValueTypesTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/LibStatusTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/MaintenanceTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/EntryPointsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/OrvexImplTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/LogCapture.cpp
    LIBS orvex_fake orvex qeb)
  add_dependencies(orvex_front_tests orvex_resENU)
  if(TARGET orvex_classifier_set)
    add_dependencies(orvex_front_tests orvex_classifier_set)
  endif()
endif()
