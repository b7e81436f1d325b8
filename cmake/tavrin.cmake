# Project-wide helpers: one static library per component, one test executable per component.

# -Wrestrict gives false positives on std::string in g++ 12 at -O3 (clang has no such option).
set(TAVRIN_WARNINGS -Wall -Wextra -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

# tavrin_component(<name> SOURCES ... DEPS ...)
function(tavrin_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TAVRIN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Tests compile at -O0: they are most of the build's work and run in moments at any level;
# the code under test keeps the build type's level, since it lives in the components' libraries.
set(TAVRIN_TEST_OPTIMIZE $<$<NOT:$<CONFIG:Debug>>:-O0>)

# The headers nearly every test includes (GoogleTest and the standard library's most used),
# parsed once into a precompiled header that every test program reuses: tavrin_test_pch compiles
# it with the flags the tests compile with.
if(TAVRIN_TESTS)
  add_library(tavrin_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_include_directories(tavrin_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(tavrin_test_pch PRIVATE ${TAVRIN_WARNINGS} ${TAVRIN_TEST_OPTIMIZE})
  target_link_libraries(tavrin_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(tavrin_test_pch PRIVATE <gtest/gtest.h> <algorithm> <cstdint> <functional> <map>
                            <memory> <optional> <set> <string> <string_view> <utility> <vector>)
endif()

# tavrin_test(<name> SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
function(tavrin_test name)
  if(NOT TAVRIN_TESTS)
    return()
  endif()
  # SPLIT <part>=<gtest filter> ...: one CTest entry <name>.<part> per filter instead of one for
  # the whole program, so that its long tests run side by side.
  # COST <seconds>: about how long it runs (under wine, the longer build), so that CTest starts
  # the long ones first and none is left running alone at the end of a run on few cores (a clean
  # clone has no times of its own yet).
  cmake_parse_arguments(ARG "" "COST" "SOURCES;DEPS;SPLIT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TAVRIN_WARNINGS} ${TAVRIN_TEST_OPTIMIZE})
  target_precompile_headers(${name} REUSE_FROM tavrin_test_pch)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} testsupport GTest::gtest GTest::gtest_main)
  set(entries)
  if(ARG_SPLIT)
    foreach(part IN LISTS ARG_SPLIT)
      string(REPLACE "=" ";" pair "${part}")
      list(GET pair 0 suffix)
      list(GET pair 1 filter)
      add_test(NAME ${name}.${suffix} COMMAND ${name} --gtest_brief=1 --gtest_filter=${filter})
      list(APPEND entries ${name}.${suffix})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set(entries ${name})
  endif()
  set_tests_properties(${entries} PROPERTIES
    ENVIRONMENT "TAVRIN_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;TAVRINCTL_BIN=$<TARGET_FILE:tavrinctl>;KEZ_BIN=$<TARGET_FILE:kez>")
  if(ARG_COST)
    set_tests_properties(${entries} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()
