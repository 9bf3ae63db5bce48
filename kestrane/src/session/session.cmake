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
