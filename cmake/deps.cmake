# Third-party libraries, all from Debian packages (native and mingw-w64 builds).
if(WIN32)
  # Link the Windows programs statically: take the .a archives, never the DLL import libraries.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(ZLIB REQUIRED)

find_path(GCRYPT_INCLUDE_DIR gcrypt.h REQUIRED)
find_library(GCRYPT_LIBRARY NAMES gcrypt REQUIRED)
find_library(GPG_ERROR_LIBRARY NAMES gpg-error REQUIRED)
add_library(tavrin_gcrypt INTERFACE)
target_include_directories(tavrin_gcrypt INTERFACE ${GCRYPT_INCLUDE_DIR})
target_link_libraries(tavrin_gcrypt INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY})
if(WIN32)
  target_link_libraries(tavrin_gcrypt INTERFACE ws2_32)
endif()

# libcurl's header, for the Linux HTTP client, which loads the library itself on first use
# (the runtime package libcurl4 must be installed; nothing links against it).
if(NOT WIN32)
  find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
  add_library(tavrin_curl_headers INTERFACE)
  target_include_directories(tavrin_curl_headers SYSTEM INTERFACE ${CURL_INCLUDE_DIR})
endif()

if(TAVRIN_TESTS OR TAVRIN_BENCH)
  if(WIN32)
    # Debian ships GoogleTest's sources; build them for the cross target.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)  # newer GoogleTest sources define the namespaced names
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
