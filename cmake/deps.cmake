# Third-party libraries, all from Debian packages (native and mingw-w64 builds).
if(WIN32)
  # Link the Windows programs statically: take the .a archives, never the DLL import libraries.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

  # nlohmann-json is header-only and has no mingw-w64 package: the cross build uses the
  # host's headers, exposed through a directory of their own so that the rest of the host's
  # /usr/include (the host C library) never reaches the Windows compiler.
  find_path(NLOHMANN_JSON_HOST_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(_tavrin_json_dir ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_tavrin_json_dir})
  file(CREATE_LINK ${NLOHMANN_JSON_HOST_INCLUDE_DIR}/nlohmann ${_tavrin_json_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_tavrin_json_dir})
else()
  find_package(nlohmann_json 3 REQUIRED)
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

if(TAVRIN_TESTS)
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
