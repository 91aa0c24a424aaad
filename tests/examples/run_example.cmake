# Runs one example program and checks its answer. Invoked by ctest as
#   cmake -DPROGRAM=<exe> -DARGS=<args> -DEXPECT=<regex>
#         [-DCHECKER=<exe> -DCHECK_ARGS=<args> -DOUTPUT_FILE=<file>] -P run_example.cmake
# ARGS and CHECK_ARGS are space-separated. The program must exit with status
# 0 and print output matching EXPECT; when CHECKER is given, it reads that
# output on its standard input and must accept it.
separate_arguments(program_args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${program_args}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${output}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} exited with ${status}\n${errors}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match '${EXPECT}'\n${errors}")
endif()
if(CHECKER)
  file(WRITE "${OUTPUT_FILE}" "${output}")
  separate_arguments(checker_args UNIX_COMMAND "${CHECK_ARGS}")
  execute_process(COMMAND ${CHECKER} ${checker_args}
    INPUT_FILE "${OUTPUT_FILE}" ERROR_VARIABLE verdict RESULT_VARIABLE checked)
  if(NOT checked STREQUAL "0")
    message(FATAL_ERROR "${verdict}")
  endif()
endif()
