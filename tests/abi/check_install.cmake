# Installs the build into a scratch prefix, checks the installed files, then
# builds and runs the consumer project against that prefix twice: once found
# through the CMake package (Tarn::tarn), once through pkg-config (tarn.pc).
#
#   cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DWORK_DIR=... -DLIBDIR=...
#         -DINCLUDEDIR=... -DVERSION=... -DSOVERSION=... -DGENERATOR=...
#         -DC_COMPILER=... -DOBJDUMP=... [-DCONSUMER_FLAGS=...]
#         -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

foreach(arg BUILD_DIR CONSUMER_DIR WORK_DIR LIBDIR INCLUDEDIR VERSION SOVERSION
            GENERATOR C_COMPILER OBJDUMP)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "check_install.cmake needs -D${arg}=...")
  endif()
endforeach()

# Runs a command; fails the test with its output when it does not exit 0.
# Leaves its standard output in run_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "'${command}' failed (${result}):\n${output}${errors}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")
file(REMOVE_RECURSE "${WORK_DIR}")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The header, and the library under its full version, its SONAME and the
# development name.
foreach(file "${INCLUDEDIR}/tarn.h" "${LIBDIR}/libtarn.so.${VERSION}"
             "${LIBDIR}/cmake/Tarn/TarnConfig.cmake" "${LIBDIR}/pkgconfig/tarn.pc"
             "bin/tarn-profile-report")
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
function(expect_link name wanted)
  file(READ_SYMLINK "${libdir}/${name}" target)
  if(NOT target STREQUAL wanted)
    message(FATAL_ERROR "${name} points to '${target}', not to ${wanted}")
  endif()
endfunction()
expect_link("libtarn.so.${SOVERSION}" "libtarn.so.${VERSION}")
expect_link("libtarn.so" "libtarn.so.${SOVERSION}")
run("${OBJDUMP}" -p "${libdir}/libtarn.so.${VERSION}")
string(REGEX MATCH "SONAME +([^\n]*)" _ "${run_output}")
if(NOT CMAKE_MATCH_1 STREQUAL "libtarn.so.${SOVERSION}")
  message(FATAL_ERROR "the SONAME is '${CMAKE_MATCH_1}', not libtarn.so.${SOVERSION}")
endif()

set(expected "Tarn ${VERSION}: x: 2, y: 3\n")
foreach(mode cmake pkg-config)
  set(build "${WORK_DIR}/consumer-${mode}")
  set(configure "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${build}"
      -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
      "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}"
      "-DTARN_FIND_WITH=${mode}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  if(mode STREQUAL "cmake")
    run(${configure} "-DCMAKE_PREFIX_PATH=${prefix}")
    set(foundKey "Tarn_DIR:PATH")
    set(foundAt "${libdir}/cmake/Tarn")
  else()
    run("${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${libdir}/pkgconfig" ${configure})
    set(foundKey "TARN_PREFIX:INTERNAL")
    set(foundAt "${prefix}")
  endif()
  file(STRINGS "${build}/CMakeCache.txt" found REGEX "^${foundKey}=")
  if(NOT found STREQUAL "${foundKey}=${foundAt}")
    message(FATAL_ERROR "the ${mode} consumer found Tarn elsewhere: ${found}")
  endif()
  run("${CMAKE_COMMAND}" --build "${build}")
  run("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}" "${build}/consumer")
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "the ${mode} consumer printed '${run_output}', not '${expected}'")
  endif()
  message(STATUS "${mode} consumer: ${run_output}")
endforeach()
