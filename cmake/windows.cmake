# The Windows x86-64 build (cross-compiled by scripts/build-windows with cmake/mingw-w64.cmake): quorvel.exe,
# self-contained (static C and C++ runtimes, libcurl linked in with Schannel and nghttp2), and the tests that
# run under Wine.
# Included from CMakeLists.txt after QUORVEL_SOURCES is known.

set(QUORVEL_CURL_PREFIX "" CACHE PATH "where scripts/build-windows installed the static libcurl")
if(NOT EXISTS "${QUORVEL_CURL_PREFIX}/lib/libcurl.a")
  message(FATAL_ERROR "no static libcurl under QUORVEL_CURL_PREFIX='${QUORVEL_CURL_PREFIX}': build with scripts/build-windows")
endif()
set(QUORVEL_NGHTTP2_PREFIX "" CACHE PATH "where scripts/build-windows installed the static nghttp2 (libcurl's HTTP/2)")
if(NOT EXISTS "${QUORVEL_NGHTTP2_PREFIX}/lib/libnghttp2.a")
  message(FATAL_ERROR "no static nghttp2 under QUORVEL_NGHTTP2_PREFIX='${QUORVEL_NGHTTP2_PREFIX}': build with scripts/build-windows")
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

# The system libraries that only requests, the key file's access rights and the random source need are
# delay-loaded: Windows loads each on the first call into it, not at every start (under Wine, crypt32 alone
# costs more than the rest of a start). Their import libraries are remade as delay-import ones from the names
# MinGW-w64's import libraries export.
set(QUORVEL_DELAY_LIBS "${CMAKE_BINARY_DIR}/delay-load")
file(MAKE_DIRECTORY "${QUORVEL_DELAY_LIBS}")
set(QUORVEL_SYSTEM_LIBS)
foreach(dll ws2_32 crypt32 bcrypt advapi32)
  find_library(QUORVEL_IMPORT_${dll} NAMES "lib${dll}.a" REQUIRED)
  set(delay_lib "${QUORVEL_DELAY_LIBS}/lib${dll}_delay.a")
  if(NOT EXISTS "${delay_lib}" OR "${QUORVEL_IMPORT_${dll}}" IS_NEWER_THAN "${delay_lib}")
    execute_process(COMMAND "${CMAKE_NM}" "${QUORVEL_IMPORT_${dll}}" OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE " I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(JOIN imports "\n" exports)
    file(WRITE "${QUORVEL_DELAY_LIBS}/${dll}.def" "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND "${CMAKE_DLLTOOL}" --input-def "${QUORVEL_DELAY_LIBS}/${dll}.def"
                            --output-delaylib "${delay_lib}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  list(APPEND QUORVEL_SYSTEM_LIBS "${delay_lib}")
endforeach()

add_library(quorvel_core STATIC ${QUORVEL_SOURCES} "${QUORVEL_GENERATED}/case_fold_table.inc")
target_include_directories(quorvel_core PUBLIC src)
target_include_directories(quorvel_core SYSTEM PUBLIC "${QUORVEL_HOST_HEADERS}" "${QUORVEL_CURL_PREFIX}/include")
target_include_directories(quorvel_core PRIVATE "${QUORVEL_GENERATED}")
target_link_libraries(quorvel_core PUBLIC "${QUORVEL_CURL_PREFIX}/lib/libcurl.a"
                      "${QUORVEL_NGHTTP2_PREFIX}/lib/libnghttp2.a" ${QUORVEL_SYSTEM_LIBS})

# Everything static, the winpthreads runtime too, so quorvel.exe runs with no DLL beside it.
set(QUORVEL_STATIC_LINK -static -static-libgcc -static-libstdc++)
add_executable(quorvel src/main.cpp cmake/windows/quorvel.rc)
target_link_libraries(quorvel PRIVATE quorvel_core)
# Stripped: the static libraries bring debugging sections, which Wine reads in at every start and a user has
# no use for. Sections aligned in the file as in memory (4 KiB), so that Wine maps the program's pages rather
# than copying them in: each halved the system time of a start under Wine.
target_link_options(quorvel PRIVATE ${QUORVEL_STATIC_LINK} -s -Wl,--file-alignment=0x1000)

option(QUORVEL_TESTS "build the tests" ON)
if(QUORVEL_TESTS)
  enable_testing()
  # GoogleTest from Debian's source package (googletest), built for the target.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  include(tests/windows_tests.cmake)
endif()
