# zebnfe_test(NAME SOURCES... [LIBS libs...]) builds one GoogleTest executable and registers its cases.
function(zebnfe_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    ZEBNFE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZEBNFE_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZEBNFE_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_BINARY_DIR} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
