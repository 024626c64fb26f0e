# zebnfe_test(NAME SOURCES... [LIBS libs...]) builds one GoogleTest executable and registers its cases.
function(zebnfe_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Any test may make its passwords and certificates at run time, or run the programs.
  if(TARGET zebnfe_certgen)
    target_link_libraries(${name} PRIVATE zebnfe_certgen)
  endif()
  foreach(programa zebnfe zebnfe-cli zebnfe-sefaz-sim)
    if(TARGET ${programa})
      add_dependencies(${name} ${programa})
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    ZEBNFE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZEBNFE_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZEBNFE_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_BINARY_DIR} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# Include path and the common libraries of a subsystem library (static or interface).
# zebnfe_biblioteca(alvo [DEPS libs...] [INCLUDES dirs...])
function(zebnfe_biblioteca alvo)
  cmake_parse_arguments(B "" "" "DEPS;INCLUDES" ${ARGN})
  get_target_property(tipo ${alvo} TYPE)
  set(vis PUBLIC)
  if(tipo STREQUAL "INTERFACE_LIBRARY")
    set(vis INTERFACE)
  endif()
  target_include_directories(${alvo} ${vis} ${PROJECT_SOURCE_DIR}/src ${B_INCLUDES})
  target_link_libraries(${alvo} ${vis} zebnfe_app ${B_DEPS})
endfunction()

# tests/<sub>/CMakeLists.txt: zebnfe_testes_da_pasta(LIBS ...) makes one test executable
# per test_*.cpp of the folder.
function(zebnfe_testes_da_pasta)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB testes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(f ${testes})
    get_filename_component(nome ${f} NAME_WE)
    get_filename_component(pasta ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    zebnfe_test(${pasta}_${nome} ${f} LIBS ${T_LIBS})
  endforeach()
endfunction()
