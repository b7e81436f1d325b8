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

# Tests compile at -O1: they are most of the build's work and run in moments at any level;
# the code under test keeps the build type's level, since it lives in the components' libraries.
set(TAVRIN_TEST_OPTIMIZE $<$<NOT:$<CONFIG:Debug>>:-O1>)

# tavrin_test(<name> SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
function(tavrin_test name)
  if(NOT TAVRIN_TESTS)
    return()
  endif()
  # SPLIT <part>=<gtest filter> ...: one CTest entry <name>.<part> per filter instead of one for
  # the whole program, so that its long tests run side by side.
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SPLIT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TAVRIN_WARNINGS} ${TAVRIN_TEST_OPTIMIZE})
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
endfunction()
