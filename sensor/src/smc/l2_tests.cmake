# SMC L2 speaks NSI: the server library and its kernel port come with the engine library (the
# port's objects are only pulled in by programs that do not bring their own).
target_link_libraries(tarnwick_smc PUBLIC tarnwick_smc_math nsi tarnwick_kernel PRIVATE nsi_daemon)

kestrane_test(smc_l2_math_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/L2AqMathTest.cpp LIBS tarnwick_smc_math)
