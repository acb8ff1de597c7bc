# Small functions that keep every folder's CMakeLists.txt short and alike.

set(QUIRN_WARNINGS -Wall -Wextra)

# quirn_warnings(target): the warning set every target of ours builds with.
function(quirn_warnings target)
  target_compile_options(${target} PRIVATE ${QUIRN_WARNINGS})
endfunction()

# quirn_area(NAME <area> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...] [NO_QT])
# One static library per area folder of src/, linked into the shared library `app`.
# The target is called quirn_<area>, with '/' in the area name turned into '_'.
function(quirn_area)
  cmake_parse_arguments(A "NO_QT" "NAME" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  string(REPLACE "/" "_" tname "quirn_${A_NAME}")
  add_library(${tname} STATIC ${A_SOURCES})
  target_include_directories(${tname} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  quirn_warnings(${tname})
  if(NOT A_NO_QT)
    target_link_libraries(${tname} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
    target_precompile_headers(${tname} REUSE_FROM quirn_pch_qt)
  endif()
  if(A_PUBLIC_DEPS)
    target_link_libraries(${tname} PUBLIC ${A_PUBLIC_DEPS})
  endif()
  if(A_DEPS)
    target_link_libraries(${tname} PRIVATE ${A_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUIRN_AREAS ${tname})
endfunction()

# The test programs' own sources are compiled at -O1: the code they test is in the areas' libraries
# (-O2), and a test file full of assertion macros compiles in half the time at -O1. The test PCH
# carries the same flag, so that the two stay compatible.
function(quirn_test_optimization target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# quirn_test(NAME <name> SOURCES ... [DEPS ...] [GUI] [LABELS ...])
# A GoogleTest program under build/tests; each test case becomes one CTest test.
# GUI tests run under Qt's offscreen platform with the shared application fixture.
function(quirn_test)
  cmake_parse_arguments(T "GUI;NO_QT" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  quirn_warnings(${T_NAME})
  quirn_test_optimization(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUIRN_TEST_OUT})
  if(T_NO_QT)
    target_link_libraries(${T_NAME} PRIVATE quirn_test_main_plain ${T_DEPS})
  else()
    target_link_libraries(${T_NAME} PRIVATE quirn_test_support ${T_DEPS})
    target_precompile_headers(${T_NAME} REUSE_FROM quirn_pch_qt_test)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(label_props)
  if(T_LABELS)
    set(label_props LABELS "${T_LABELS}")
  endif()
  # End-to-end checks drive a real window, real time and real audio: they run alone, so a busy
  # machine cannot starve their timings.
  if("e2e" IN_LIST T_LABELS)
    list(APPEND label_props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${label_props}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # The other folders the tests read come from tests/support/test_env.h: gtest_discover_tests
  # would split a list of variables into separate properties.
endfunction()

# quirn_bench(NAME <name> SOURCES ... [DEPS ...]): a Google Benchmark program under build/bench.
function(quirn_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  quirn_warnings(${B_NAME})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUIRN_BENCH_OUT})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark ${B_DEPS})
  # bench_core.h finds the build tree from any working folder.
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_compile_definitions(${B_NAME} PRIVATE QUIRN_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
endfunction()
