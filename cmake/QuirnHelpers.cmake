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
    set_property(GLOBAL APPEND PROPERTY QUIRN_QT_AREAS ${tname})
  endif()
  if(A_PUBLIC_DEPS)
    target_link_libraries(${tname} PUBLIC ${A_PUBLIC_DEPS})
  endif()
  if(A_DEPS)
    target_link_libraries(${tname} PRIVATE ${A_DEPS})
  endif()
  quirn_unity(${tname})
  set_property(GLOBAL APPEND PROPERTY QUIRN_AREAS ${tname})
endfunction()

# The test programs' own sources are compiled at -O1: the code they test is in the areas' libraries
# (-O2), and a test file full of assertion macros compiles in half the time at -O1. The test PCH
# carries the same flag, so that the two stay compatible.
function(quirn_test_optimization target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# quirn_unity(target): the target's sources are compiled a few at a time as one translation unit,
# so the precompiled header (some 200 MB, about a second and a half to load) is loaded, and the
# inline code of Qt, GoogleTest and the JSON library is instantiated, once per batch rather than
# once per file. Names a source keeps to itself (in an anonymous namespace, `static`, a macro)
# must therefore be unique within the target; a file that cannot follow that sets the source
# property SKIP_UNITY_BUILD_INCLUSION. QUIRN_UNITY=OFF builds file by file.
option(QUIRN_UNITY "Compile the areas, the native core and the test programs in batches of sources" ON)
set(QUIRN_UNITY_BATCH 8 CACHE STRING "Sources per translation unit of a batched target")
function(quirn_unity_separate)
  foreach(file IN LISTS ARGN)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
function(quirn_unity target)
  if(QUIRN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUIRN_UNITY_BATCH})
    # A test fixture in an anonymous namespace is a base of its TEST_F classes; gcc warns of that
    # only when the fixture's file is not the translation unit's own, as in a batch.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# quirn_test(NAME <name> SOURCES ... [DEPS ...] [GUI] [LABELS ...])
# A GoogleTest program under build/tests; each test case becomes one CTest test.
# GUI tests run under Qt's offscreen platform with the shared application fixture.
function(quirn_test)
  cmake_parse_arguments(T "GUI;NO_QT" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  quirn_warnings(${T_NAME})
  quirn_test_optimization(${T_NAME})
  quirn_unity(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUIRN_TEST_OUT})
  if(T_NO_QT)
    target_link_libraries(${T_NAME} PRIVATE quirn_test_main_plain ${T_DEPS})
  else()
    target_link_libraries(${T_NAME} PRIVATE quirn_test_main ${T_DEPS})
    target_precompile_headers(${T_NAME} REUSE_FROM quirn_pch_qt_test)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(label_props)
  if(T_LABELS)
    set(label_props LABELS "${T_LABELS}")
  endif()
  # End-to-end checks run beside each other and the rest: each starts its own virtual display
  # (-displayfd), its services on ports the system picks and its sound server in its own folder.
  # Each asks CTest for two processors here; tests/e2e/CMakeLists.txt then gives each check one
  # (they wait more than they compute, so two share a two-core machine) and the longest a COST.
  if("e2e" IN_LIST T_LABELS)
    list(APPEND label_props PROCESSORS 2)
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

# quirn_test_folder(NAME <name> [NO_QT] [SOURCES ...] [DEPS ...] [LABELS ...] [TIMEOUT <s>]
#                   [SEPARATE ...])
# One test program for a folder of tests/: every "*_test.cpp" in it and in its sub-folders (a new
# test file joins its folder's program by its name alone), with the further sources given.
# SEPARATE names the files (relative to the folder) compiled on their own, outside the batches
# (see quirn_unity): those whose file-local names another file of the folder also uses.
function(quirn_test_folder)
  cmake_parse_arguments(F "NO_QT" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS;SEPARATE" ${ARGN})
  quirn_unity_separate(${F_SEPARATE})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER tests EXCLUDE REGEX "/fixtures/")
  list(SORT tests)
  set(forward NAME ${F_NAME} SOURCES ${tests} ${F_SOURCES} DEPS ${F_DEPS})
  if(F_NO_QT)
    list(APPEND forward NO_QT)
  endif()
  if(F_LABELS)
    list(APPEND forward LABELS ${F_LABELS})
  endif()
  if(F_TIMEOUT)
    list(APPEND forward TIMEOUT ${F_TIMEOUT})
  endif()
  quirn_test(${forward})
endfunction()
