# Compares the dynamic symbols that the shared library defines with the
# functions that the public header declares: every declared function must be
# exported as code, and nothing else may be exported.
#
#   cmake -DNM=<nm> -DLIBRARY=<libtarn.so> -DHEADER=<tarn.h> -P check_exports.cmake

cmake_minimum_required(VERSION 3.25)

foreach(arg NM LIBRARY HEADER)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "check_exports.cmake needs -D${arg}=...")
  endif()
endforeach()

# The declared names: every "CS_API <type> <name>(" outside comments and
# preprocessor lines.
file(READ "${HEADER}" header)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " header "${header}")
string(REGEX REPLACE "//[^\n]*" " " header "${header}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\n" header "${header}")
string(REGEX MATCHALL "CS_API[^(;]*\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*\\($" _ "${declaration}")
  list(APPEND declared "${CMAKE_MATCH_1}")
endforeach()
list(LENGTH declared declaredCount)
if(declaredCount EQUAL 0)
  message(FATAL_ERROR "no CS_API declaration found in ${HEADER}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(problems "")
set(exported "")
string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^@ ]+)")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  list(APPEND exported "${name}")
  if(NOT name MATCHES "^(cs_[A-Za-z0-9_]+|CSINT)$")
    string(APPEND problems "  exported but not a documented name: ${name} (${type})\n")
  elseif(NOT name IN_LIST declared)
    string(APPEND problems "  exported but not declared in tarn.h: ${name}\n")
  elseif(NOT type STREQUAL "T")
    string(APPEND problems "  exported as '${type}', not as code: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS declared)
  if(NOT name IN_LIST exported)
    string(APPEND problems "  declared in tarn.h but not exported: ${name}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "exports of ${LIBRARY} differ from tarn.h:\n${problems}")
endif()
list(LENGTH exported exportedCount)
message(STATUS "${exportedCount} exported functions, all declared in tarn.h")
