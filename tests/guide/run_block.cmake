# Runs one block of the guide: a program, or a shell block with bash -e in
# the guide's folder. It must exit with status 0 and print exactly the
# expected text.
#   cmake -DPROGRAM=<exe> -DEXPECTED=<file> -P run_block.cmake
#   cmake -DSCRIPT=<file> -DWORK_DIR=<dir> -DPREFIX=<dir> -DEXPECTED=<file>
#         -P run_block.cmake
if(DEFINED SCRIPT)
  # The shell sees only what the guide's reader starts with: no search paths
  # of the library, of pkg-config or of MiniZinc's solvers.
  set(command ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    --unset=PKG_CONFIG_PATH --unset=MZN_SOLVER_PATH PREFIX=${PREFIX}
    bash -e ${SCRIPT})
  set(PROGRAM ${SCRIPT})
else()
  set(command ${PROGRAM})
  set(WORK_DIR .)
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY ${WORK_DIR}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} exited with ${status}\n${output}${errors}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} printed\n${output}\ninstead of\n${expected}")
endif()
