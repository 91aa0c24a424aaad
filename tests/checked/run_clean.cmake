# Runs a program linked against the checked library and fails unless it
# exits 0, prints output matching EXPECT and reports no misuse on stderr
# (the checked library's default CS_ERR_MISUSE handler writes each one).
#
#   cmake -DPROGRAM=<exe> -DARGS=<args> -DEXPECT=<regex> -P run_clean.cmake
separate_arguments(program_args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${program_args}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} exited with ${status}\n${output}\n${errors}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match '${EXPECT}':\n${output}\n${errors}")
endif()
if(errors MATCHES "CS_ERR_MISUSE")
  message(FATAL_ERROR "a documented use was reported as misuse:\n${errors}")
endif()
