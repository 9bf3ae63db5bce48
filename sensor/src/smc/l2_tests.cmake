# SMC L2 speaks NSI. Programs bring the server's kernel port themselves (tarnwick2 and tests link
# the object library nsi_daemon).
target_link_libraries(tarnwick_smc PUBLIC tarnwick_smc_math nsi tarnwick_kernel)

kestrane_test(smc_l2_math_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/L2AqMathTest.cpp LIBS tarnwick_smc_math)
kestrane_test(smc_l2_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/L2Fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/L2StreamTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/L2AirQualityTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/L2DemuxTest.cpp
          ${PROJECT_SOURCE_DIR}/sensor/src/kernel/tests/KernelFixture.cpp
  LIBS tarnwick_smc kestrane_card nsi_daemon)

# The daemon program is defined after this folder: refer to it by name.
kestrane_test(smc_l2_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/L2EndToEndTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/L2MonitorClient.cpp
          ${PROJECT_SOURCE_DIR}/sensor/src/nsi/tests/NsiTestClient.cpp
  LIBS nsi_utils kestrane_process kestrane_sync kestrane_card)
if(TARGET smc_l2_e2e_test)
  target_compile_definitions(smc_l2_e2e_test PRIVATE TARNWICK2_PATH="$<TARGET_FILE:tarnwick2>")
  add_dependencies(smc_l2_e2e_test tarnwick2)
endif()
