# Runs one example program on input it must reject. Invoked by ctest as
#   cmake -DPROGRAM=<exe> -DARGS=<args> -DEXPECT=<regex> -P run_failing_example.cmake
# The program must exit with a non-zero status and write a message matching
# EXPECT to its standard error.
separate_arguments(program_args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${program_args}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${errors}")
if(status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} succeeded on input it must reject\n${output}")
endif()
if(NOT errors MATCHES "${EXPECT}")
  message(FATAL_ERROR "message does not match '${EXPECT}'")
endif()
