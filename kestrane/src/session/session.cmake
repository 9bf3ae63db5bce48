# The session state machine and what it asks of the analysis library and the windows.
target_sources(kestrane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BDisplayTimeZone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BOrvexLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BSensorStateMachine.cpp)

if(KESTRANE_TESTS)
  # A scripted analysis library for the catalogue's and the session's tests.
  add_library(kestrane_session_testing STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tests/FakeOrvex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/FakeOrvexLibrary.cpp)
  target_link_libraries(kestrane_session_testing PUBLIC kestrane_core)
endif()

kestrane_test(kestrane_session_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BSensorStateMachineTest.cpp
  LIBS kestrane_session_testing kestrane_core
  DEPENDS kestrane_resENU)

# Over the real analysis library: its scripted sensor link, and the local daemon. The daemon's
# folder is read after this one: define the test once everything is read.
function(kestrane_session_live_test dir)
  if(KESTRANE_TESTS AND TARGET orvex_testsupport AND TARGET tarnwick2)
    kestrane_test(kestrane_session_live_tests LIVE
      SOURCES ${dir}/tests/SessionLiveTest.cpp
      LIBS kestrane_session_testing kestrane_core orvex_testsupport orvex qeb
      DEPENDS kestrane_resENU tarnwick2)
    foreach(needed orvex_resENU orvex_daemon_link orvex_classifier_set)
      if(TARGET ${needed})
        add_dependencies(kestrane_session_live_tests ${needed})
      endif()
    endforeach()
  endif()
endfunction()
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL kestrane_session_live_test [[${CMAKE_CURRENT_LIST_DIR}]])")
