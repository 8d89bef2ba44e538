# The tests of the Windows build, run under Wine: the unit tests, the HTTP session against the fake API and the
# raw-socket server on loopback, the command tests, the tool server through pipes, the built quorvel.exe as a
# child process (exit status, the error line, piped input, `mcp` over pipes), and the Windows platform layer's own
# tests (tests/windows, which also holds the Windows forms of the tests' pipes and child processes). The shared
# tests name their zones in TZ; tests/windows/posix/posix_env.h gives them the Windows zone of each place.
# Left to the Linux build, and why:
#   e2e_terminal_test, terminal_test  a pseudo-terminal (forkpty, openpty) and fork
#   http_environment_test           fork and openssl s_server for a TLS server; the Windows network settings
#                                   (proxy, trust store) are tested in tests/windows
#   completion_test                 bash, zsh and fish (a POSIX shell)
#   mcp_peer_test                   a shell running Node.js's real client
#   overview_descriptors_test       prlimit, run by a POSIX shell
#   connect_ahead_test              raw POSIX sockets; on Windows no connection is opened ahead
#   keyfile_test                    POSIX file modes, FIFOs and symbolic links; the Windows key file is tested
#                                   in tests/windows
#   local_time_test                 zone files and POSIX TZ rules
#   sandbox_*                       the sandbox (SQLite) is not built for Windows
set(QUORVEL_HTTPLIB_INCLUDE "" CACHE PATH "the folder holding cpp-httplib's httplib.h (scripts/build-windows)")
set(QUORVEL_WINDOWS_TEST_FILES
    activity_test addresses_test base64_test case_fold_test cli_engine_test credentials_test domains_test
    e2e_test error_texts_test httpapi_test key_plan_dashboard_test manpage_test mcp_engine_test mcp_pipe mcp_tools_test
    fake_api filters_test mailbox_test paging_test proxy_list_test quote_test rawjson_test records_test run_command
    scripted_server send_test shared_helpers_test structural_index_test templates_scheduled_test textout_test
    tree_test)
list(TRANSFORM QUORVEL_WINDOWS_TEST_FILES PREPEND "${CMAKE_SOURCE_DIR}/tests/")
list(TRANSFORM QUORVEL_WINDOWS_TEST_FILES APPEND ".cpp")
file(GLOB QUORVEL_WINDOWS_ONLY_TESTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/windows/*.cpp")
add_executable(quorvel_tests ${QUORVEL_WINDOWS_TEST_FILES} ${QUORVEL_WINDOWS_ONLY_TESTS})
target_include_directories(quorvel_tests PRIVATE tests tests/windows/posix)
target_include_directories(quorvel_tests SYSTEM PRIVATE "${QUORVEL_HTTPLIB_INCLUDE}")
target_compile_options(quorvel_tests PRIVATE -include "${CMAKE_SOURCE_DIR}/tests/windows/posix/posix_env.h")
target_link_libraries(quorvel_tests PRIVATE quorvel_core gtest gmock gtest_main ws2_32)
target_link_options(quorvel_tests PRIVATE ${QUORVEL_STATIC_LINK})
target_compile_definitions(quorvel_tests PRIVATE QUORVEL_BINARY="$<TARGET_FILE:quorvel>"
                           QUORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(quorvel_tests quorvel)
# The zone the command tests expect (Asia/Kolkata), given to Wine, which makes it the Windows zone.
add_test(NAME quorvel_tests COMMAND quorvel_tests)
set_tests_properties(quorvel_tests PROPERTIES ENVIRONMENT "TZ=Asia/Kolkata;WINEDEBUG=-all" TIMEOUT 900)
