# Tests run by the shells themselves: completion in bash, zsh and fish, the shape of the PowerShell script.
foreach(test bash_completion zsh_completion fish_completion powershell_script)
  add_test(NAME shell.${test} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${test}.sh $<TARGET_FILE:quorvel>)
  set_tests_properties(shell.${test} PROPERTIES TIMEOUT 120)
endforeach()
# The manual pages and the Debian package.
add_test(NAME shell.manual_pages
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/manual_pages.sh $<TARGET_FILE:quorvel> ${CMAKE_BINARY_DIR}/docs/man1)
add_test(NAME shell.debian_package
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian_package.sh $<TARGET_FILE:quorvel> ${CMAKE_BINARY_DIR})
set_tests_properties(shell.manual_pages shell.debian_package PROPERTIES TIMEOUT 300)
