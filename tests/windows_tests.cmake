# The tests of the Windows build, run under Wine: the unit tests, and the command tests against the fake API on
# loopback. Tests whose harness needs a POSIX system (pseudo-terminals, fork, POSIX file modes, a shell) stay
# with the Linux build, as do the sandbox's (it needs SQLite and is not shipped for Windows).
set(QUORVEL_HTTPLIB_INCLUDE "" CACHE PATH "the folder holding cpp-httplib's httplib.h (scripts/build-windows)")
set(QUORVEL_WINDOWS_TEST_FILES
    activity_test addresses_test base64_test case_fold_test cli_engine_test credentials_test domains_test
    fake_api filters_test mailbox_test paging_test quote_test rawjson_test records_test run_command send_test
    shared_helpers_test templates_scheduled_test textout_test tree_test)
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
