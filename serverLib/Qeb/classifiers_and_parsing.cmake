# Stream-record parsing, record bodies, the classifier archive and the language-tagged file
# names, kept apart from the session core's source list.
find_package(XercesC REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

target_sources(qeb PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LocaleFileSelector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamRecordParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiskIO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordBodies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Classifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SensorClassifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClassifierSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClassifierXMLHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClassifierDescriptionHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClassifierArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZipArchiveReader.cpp)
target_link_libraries(qeb PRIVATE kestrane_locale kestrane_textcodec XercesC::XercesC PkgConfig::MINIZIP)

# classifierSet.zip beside the programs, packed from the sources in classifiers/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB QEB_CLASSIFIER_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/classifiers/*.xml
  ${CMAKE_CURRENT_LIST_DIR}/classifiers/templates/classifier.*)
set(QEB_CLASSIFIER_SET ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/classifierSet.zip)
add_custom_command(
  OUTPUT ${QEB_CLASSIFIER_SET}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/classifiers/make_classifier_set.py
          ${CMAKE_CURRENT_LIST_DIR}/classifiers ${QEB_CLASSIFIER_SET}
  DEPENDS ${QEB_CLASSIFIER_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/classifiers/make_classifier_set.py
  COMMENT "Packing classifierSet.zip")
add_custom_target(qeb_classifier_set ALL DEPENDS ${QEB_CLASSIFIER_SET})
add_dependencies(qeb qeb_classifier_set)

# libFuzzer targets for the stream-record parsers and the record bodies: built when asked for
# or when the compiler has libFuzzer (clang); the library is then instrumented for coverage.
include(CheckCXXSourceCompiles)
if(NOT DEFINED QEB_HAVE_LIBFUZZER)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
    QEB_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()
if(KESTRANE_FUZZ AND NOT QEB_HAVE_LIBFUZZER)
  message(WARNING "KESTRANE_FUZZ is set but ${CMAKE_CXX_COMPILER_ID} has no libFuzzer; configure with clang++")
endif()
if(QEB_HAVE_LIBFUZZER)
  target_compile_options(qeb PRIVATE -fsanitize=fuzzer-no-link)
  foreach(fuzzer StreamParseFuzz RecordBodyFuzz)
    string(TOLOWER ${fuzzer} fuzzer_target)
    add_executable(qeb_${fuzzer_target} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${fuzzer}.cpp)
    target_compile_options(qeb_${fuzzer_target} PRIVATE -fsanitize=fuzzer)
    target_link_options(qeb_${fuzzer_target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(qeb_${fuzzer_target} PRIVATE qeb)
  endforeach()
endif()
