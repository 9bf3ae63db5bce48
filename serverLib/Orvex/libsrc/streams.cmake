# Band monitoring, the hardware FFT streams and their sweeps.
list(APPEND ORVEX_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Sweep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoftSweep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FftSweep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FftHDSweep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FftSweepCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SweepList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SweepStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenBuffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HardwareFftRequestImpl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RtFftPlotBufferImpl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HwFftRequestTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChannelDefinitionList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BandList.cpp)

# The live-spectrum example program.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../examples/live_spectrum ${CMAKE_CURRENT_BINARY_DIR}/examples/live_spectrum)
