# The library's front: value types and callbacks, status, the Orvex interface, entry points,
# maintenance and the language module.
list(APPEND ORVEX_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RfRange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationRelay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallbackList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Orvex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvexImpl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvexClassifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvexClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemOrvexClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QebSensorLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QebCallbackImpl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LiveBackgroundCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstanceReaper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvexEntryPoints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvexResources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AggregationTask.cpp)

# The language module, beside the library.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../res ${CMAKE_CURRENT_BINARY_DIR}/res)

# The classifier archive in the library's archive folder (the program folder's "Classifiers").
set(ORVEX_CLASSIFIER_SET ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Classifiers/classifierSet.zip)
add_custom_command(
  OUTPUT ${ORVEX_CLASSIFIER_SET}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Classifiers
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/classifierSet.zip
          ${ORVEX_CLASSIFIER_SET}
  DEPENDS qeb_classifier_set ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/classifierSet.zip
  COMMENT "Installing classifierSet.zip into Classifiers")
add_custom_target(orvex_classifier_set ALL DEPENDS ${ORVEX_CLASSIFIER_SET})

# The daemon in the library's daemon folder (the program folder's "firmware"), where the sensor
# link starts it from. A link, so the daemon still finds the scenes beside the real program.
# The daemon's folder is added after this one: look for its target once everything is read.
function(orvex_link_daemon)
  if(NOT TARGET tarnwick2)
    message(FATAL_ERROR "No daemon target tarnwick2: the analysis library starts it from its firmware folder")
  endif()
  set(firmware ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/firmware)
  add_custom_target(orvex_daemon_link ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${firmware}
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:tarnwick2> ${firmware}/tarnwick2
    DEPENDS tarnwick2
    COMMENT "Linking tarnwick2 into firmware")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orvex_link_daemon)
