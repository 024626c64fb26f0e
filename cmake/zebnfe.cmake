# Sanitizer build (scripts/sanitizadores): ASan + UBSan everywhere, except UBSan's vptr
# check in the units that cast SOCI's backend classes, whose type information Debian's
# library does not export (every such cast would be reported).
if(ZEBNFE_SANITIZADORES)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer build (scripts/sanitizadores --threads): the workers of one process.
if(ZEBNFE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Fuzz build (scripts/fuzz): every unit carries libFuzzer's coverage and ASan + UBSan.
if(ZEBNFE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
function(zebnfe_sem_vptr)
  if(NOT ZEBNFE_SANITIZADORES)
    return()
  endif()
  foreach(f ${ARGN})
    file(READ ${f} conteudo)
    if(conteudo MATCHES "_backend|banco_teste\\.hpp|documentos_teste\\.hpp|instancia\\.hpp|cenario_despachante\\.hpp|fila_gravada\\.hpp")
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
    endif()
  endforeach()
endfunction()

# zebnfe_test(NAME SOURCES... [LIBS libs...]) builds one GoogleTest executable and registers its cases.
function(zebnfe_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  zebnfe_sem_vptr(${T_UNPARSED_ARGUMENTS})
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
  # Under the sanitizers everything runs several times slower.
  set(tempo 300)
  if(ZEBNFE_SANITIZADORES OR ZEBNFE_TSAN)
    set(tempo 1200)
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_BINARY_DIR} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${tempo})
endfunction()

# zebnfe_sala(alvo [DEPS libs...] [INCLUDES dirs...] [extra sources...]): the static
# library of one folder of src/ (every .cpp of the folder), with the include root and the
# libraries it uses. A folder uses only folders below it (see the README's layers).
function(zebnfe_sala alvo)
  cmake_parse_arguments(B "" "" "DEPS;INCLUDES" ${ARGN})
  file(GLOB fontes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${alvo} STATIC ${fontes} ${B_UNPARSED_ARGUMENTS})
  zebnfe_sem_vptr(${fontes})
  target_include_directories(${alvo} PUBLIC ${PROJECT_SOURCE_DIR}/src ${B_INCLUDES})
  target_link_libraries(${alvo} PUBLIC ${B_DEPS})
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
