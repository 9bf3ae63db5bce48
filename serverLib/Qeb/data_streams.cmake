# Data streams: the exported stream interface, the live stream classes and the session's
# routing of stream records.
target_sources(qeb PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/QebStream.cpp)
foreach(stream SensorQebStream SensorHwFftStream SensorPvfStream SensorPvtStream SensorAqStream SensorClassStream
               SensorPrt1Stream SensorGeigerStream SensorSbStream SensorFastRssStream)
  target_sources(qeb PRIVATE ${CMAKE_CURRENT_LIST_DIR}/streams/${stream}.cpp)
endforeach()

