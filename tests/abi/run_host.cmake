# Runs a host program and fails unless it exits 0 and its standard output is
# exactly the text of the expected file.
#
#   cmake -DPROGRAM=<executable> -DEXPECTED=<file> -P run_host.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE result
  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(READ "${EXPECTED}" expected)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${result}\n"
    "standard output:\n${output}\nstandard error:\n${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} printed:\n${output}\ninstead of:\n${expected}\n"
    "standard error:\n${errors}")
endif()
