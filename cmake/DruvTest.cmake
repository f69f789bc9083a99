# druv_add_test(NAME <target> SOURCES <files...> LIBS <libs...> LABELS <labels...>)
# Builds one GoogleTest binary and registers every TEST as its own CTest test, so each runs in a
# fresh process and the library's singletons start anew.
function(druv_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT DRUV_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} druv_testsupport druv_testenv GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES TIMEOUT 120)
  # The discovered tests get their labels at CTest time, after the discovery above ran.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${label_file}
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  # For scripts/test-binaries.sh, which runs every binary whole once.
  set_property(GLOBAL APPEND PROPERTY DRUV_TEST_BINARIES "$<TARGET_FILE:${T_NAME}>")
endfunction()
