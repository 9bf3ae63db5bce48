# The library's front: value types and callbacks, status, the Orvex interface, entry points,
# maintenance and the language module.
list(APPEND ORVEX_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RfRange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationRelay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallbackList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Orvex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvexClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemOrvexClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QebSensorLink.cpp)
