# Tests run by the shells themselves: completion in bash, zsh and fish, the shape of the PowerShell script.
foreach(test bash_completion zsh_completion fish_completion powershell_script)
  add_test(NAME shell.${test} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${test}.sh $<TARGET_FILE:quorvel>)
  set_tests_properties(shell.${test} PROPERTIES TIMEOUT 120)
endforeach()
