# The Windows x86-64 build (cross-compiled by scripts/build-windows with cmake/mingw-w64.cmake): quorvel.exe,
# self-contained (static C and C++ runtimes, libcurl linked in with Schannel), and the tests that run under Wine.
# Included from CMakeLists.txt after QUORVEL_SOURCES is known.

set(QUORVEL_CURL_PREFIX "" CACHE PATH "where scripts/build-windows installed the static libcurl")
if(NOT EXISTS "${QUORVEL_CURL_PREFIX}/lib/libcurl.a")
  message(FATAL_ERROR "no static libcurl under QUORVEL_CURL_PREFIX='${QUORVEL_CURL_PREFIX}': build with scripts/build-windows")
endif()

# fmt and nlohmann/json are header-only: the host's copies serve, seen through a folder that holds nothing else
# (the host's /usr/include as a whole would bring glibc's headers).
set(QUORVEL_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
foreach(library fmt nlohmann)
  if(NOT EXISTS "/usr/include/${library}")
    message(FATAL_ERROR "/usr/include/${library} is missing: install libfmt-dev and nlohmann-json3-dev")
  endif()
  file(MAKE_DIRECTORY "${QUORVEL_HOST_HEADERS}")
  file(CREATE_LINK "/usr/include/${library}" "${QUORVEL_HOST_HEADERS}/${library}" SYMBOLIC)
endforeach()

# Windows 10 and later: the console's UTF-8 code page and virtual terminal output.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        CURL_STATICLIB FMT_HEADER_ONLY=1)

add_library(quorvel_core STATIC ${QUORVEL_SOURCES} "${QUORVEL_GENERATED}/case_fold_table.inc")
target_include_directories(quorvel_core PUBLIC src)
target_include_directories(quorvel_core SYSTEM PUBLIC "${QUORVEL_HOST_HEADERS}" "${QUORVEL_CURL_PREFIX}/include")
target_include_directories(quorvel_core PRIVATE "${QUORVEL_GENERATED}")
target_link_libraries(quorvel_core PUBLIC "${QUORVEL_CURL_PREFIX}/lib/libcurl.a"
                      bcrypt crypt32 secur32 ws2_32 iphlpapi winhttp advapi32)

# Everything static, the winpthreads runtime too, so quorvel.exe runs with no DLL beside it.
set(QUORVEL_STATIC_LINK -static -static-libgcc -static-libstdc++)
add_executable(quorvel src/main.cpp cmake/windows/quorvel.rc)
target_link_libraries(quorvel PRIVATE quorvel_core)
target_link_options(quorvel PRIVATE ${QUORVEL_STATIC_LINK})

option(QUORVEL_TESTS "build the tests" ON)
if(QUORVEL_TESTS)
  enable_testing()
  # GoogleTest from Debian's source package (googletest), built for the target.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  include(tests/windows_tests.cmake)
endif()
