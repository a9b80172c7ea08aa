# gl_add_test(<name> <limit> <command...>): a ctest test under scripts/test_guard.sh. One that still runs
# after <limit> seconds is a hang: the stacks of its processes are printed, then it is killed and fails.
# ctest's own time-out comes a minute later (it would kill without a word). The command's program is a
# path (`$<TARGET_FILE:t>`), as it is not the command's first word.
function(gl_add_test name limit)
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/test_guard.sh ${limit} ${ARGN})
  math(EXPR ctest_limit "${limit} + 60")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_limit})
endfunction()
