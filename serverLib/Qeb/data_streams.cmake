# Data streams: the exported stream interface, the live stream classes and the session's
# routing of stream records.
target_sources(qeb PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/QebStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorQebImplStreams.cpp)
foreach(stream SensorQebStream SensorHwFftStream SensorPvfStream SensorPvtStream SensorAqStream SensorClassStream
               SensorPrt1Stream SensorGeigerStream SensorSbStream SensorFastRssStream)
  target_sources(qeb PRIVATE ${CMAKE_CURRENT_LIST_DIR}/streams/${stream}.cpp)
endforeach()

if(KESTRANE_TESTS)
  kestrane_test(qeb_stream_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/DataStreamTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/ScriptedSensor.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/NsiTestPeer.cpp
    LIBS qeb kestrane_sync kestrane_textcodec OpenSSL::Crypto)
  if(TARGET qeb_stream_tests)
    target_compile_definitions(qeb_stream_tests PRIVATE QEB_CLASSIFIER_SET_DIR="$<TARGET_FILE_DIR:qeb>")
    if(TARGET qeb_classifier_set)
      add_dependencies(qeb_stream_tests qeb_classifier_set)
    endif()
  endif()
endif()
