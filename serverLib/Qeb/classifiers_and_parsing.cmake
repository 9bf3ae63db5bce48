# Stream-record parsing, record bodies, the classifier archive and the language-tagged file
# names, kept apart from the session core's source list.
find_package(XercesC REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

target_sources(qeb PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LocaleFileSelector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamRecordParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiskIO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordBodies.cpp)
target_link_libraries(qeb PRIVATE kestrane_locale kestrane_textcodec XercesC::XercesC PkgConfig::MINIZIP)

set(QEB_CLASSIFIER_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/LocaleFileSelectorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/StreamRecordParserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/RecordBodiesTest.cpp)
set(QEB_CLASSIFIER_TEST_LIBS qeb kestrane_locale kestrane_textcodec XercesC::XercesC PkgConfig::MINIZIP)

if(KESTRANE_TESTS)
  if(TARGET qeb_tests)
    target_sources(qeb_tests PRIVATE ${QEB_CLASSIFIER_TEST_SOURCES})
    target_link_libraries(qeb_tests PRIVATE ${QEB_CLASSIFIER_TEST_LIBS})
  else()
    kestrane_test(qeb_tests SOURCES ${QEB_CLASSIFIER_TEST_SOURCES} LIBS ${QEB_CLASSIFIER_TEST_LIBS})
  endif()
endif()
