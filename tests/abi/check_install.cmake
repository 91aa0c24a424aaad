# Installs the build into a scratch prefix, checks the installed files, then
# builds and runs the consumer project against that prefix: found through the
# CMake package (Tarn::tarn) and through pkg-config (tarn.pc), and with
# STATIC set also linked statically through each (Tarn::tarn_static, and
# tarn-static.pc read with --static). A statically linked consumer runs with
# no search path for libraries and needs no libtarn.so. With CHECKED set,
# the checked library is installed under its own SONAME and linked through
# each (Tarn::tarn_checked, tarn-checked.pc). Every consumer's profile must
# name its own call sites.
#
#   cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DWORK_DIR=... -DLIBDIR=...
#         -DINCLUDEDIR=... -DVERSION=... -DSOVERSION=... -DGENERATOR=...
#         -DC_COMPILER=... -DOBJDUMP=... [-DCONSUMER_FLAGS=...] [-DSTATIC=ON]
#         [-DCHECKED=ON] [-DPKG_CONFIG=...] -P check_install.cmake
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
set(installed "${INCLUDEDIR}/tarn.h" "${LIBDIR}/libtarn.so.${VERSION}"
    "${LIBDIR}/cmake/Tarn/TarnConfig.cmake" "${LIBDIR}/pkgconfig/tarn.pc"
    "bin/tarn-profile-report")
set(modes cmake pkg-config)
if(STATIC)
  list(APPEND installed "${LIBDIR}/libtarn.a" "${LIBDIR}/pkgconfig/tarn-static.pc")
  list(APPEND modes cmake-static pkg-config-static)
endif()
if(CHECKED)
  list(APPEND installed "${LIBDIR}/libtarn-checked.so.${VERSION}"
       "${LIBDIR}/pkgconfig/tarn-checked.pc")
  list(APPEND modes cmake-checked pkg-config-checked)
endif()
foreach(file ${installed})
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
if(CHECKED)
  expect_link("libtarn-checked.so.${SOVERSION}" "libtarn-checked.so.${VERSION}")
  expect_link("libtarn-checked.so" "libtarn-checked.so.${SOVERSION}")
  run("${OBJDUMP}" -p "${libdir}/libtarn-checked.so.${VERSION}")
  if(NOT run_output MATCHES "SONAME +libtarn-checked\\.so\\.${SOVERSION}\n")
    message(FATAL_ERROR "the checked library's SONAME is not libtarn-checked.so.${SOVERSION}")
  endif()
endif()

# A static link needs what Libs.private names (the loader's library, and
# libdw where the library reads line tables with it), and no C++ run-time
# library: the C consumers below link with the C compiler and no -lstdc++.
if(STATIC AND PKG_CONFIG)
  run("${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${libdir}/pkgconfig"
      "${PKG_CONFIG}" --static --libs tarn)
  if(NOT run_output MATCHES "-ltarn .*-ldl" OR run_output MATCHES "stdc")
    message(FATAL_ERROR "pkg-config --static --libs tarn gives '${run_output}'")
  endif()
endif()

# The profile of a consumer names its call sites: the cs_Lt row names the
# consumer (its source file or, without line tables, its program) and main.
function(check_profile mode path)
  file(STRINGS "${path}" rows REGEX "\tcs_Lt\t")
  list(LENGTH rows count)
  if(NOT count EQUAL 1 OR NOT rows MATCHES "^[^\t]*consumer(\\.c)?\t[0-9]+\t0x[0-9a-f]+\tmain\t")
    file(READ "${path}" profile)
    message(FATAL_ERROR "the ${mode} consumer's profile does not name its call site:\n${profile}")
  endif()
endfunction()

set(expected "Tarn ${VERSION}: x: 2, y: 3\n")
foreach(mode ${modes})
  set(build "${WORK_DIR}/consumer-${mode}")
  set(configure "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${build}"
      -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
      "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}"
      "-DTARN_FIND_WITH=${mode}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  if(mode MATCHES "^cmake")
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
  set(profile "${build}/profile.txt")
  if(mode MATCHES "static$")
    run("${OBJDUMP}" -p "${build}/consumer")
    if(run_output MATCHES "NEEDED +lib(tarn|stdc)")
      message(FATAL_ERROR "the ${mode} consumer needs the shared library:\n${run_output}")
    endif()
    run("${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${build}/consumer" "${profile}")
  else()
    run("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}" "${build}/consumer" "${profile}")
  endif()
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "the ${mode} consumer printed '${run_output}', not '${expected}'")
  endif()
  check_profile(${mode} "${profile}")
  message(STATUS "${mode} consumer: ${run_output}")
endforeach()

# The README's commands for a prefix outside the loader's path: linked with
# the flags of pkg-config alone the program cannot start; with the run-time
# path recorded it can, with no LD_LIBRARY_PATH.
if(PKG_CONFIG)
  set(pc_env "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${libdir}/pkgconfig")
  run(${pc_env} "${PKG_CONFIG}" --cflags --libs tarn)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
  set(plain "${WORK_DIR}/consumer-plain")
  set(with_path "${WORK_DIR}/consumer-rpath")
  run("${C_COMPILER}" ${consumer_flags} "${CONSUMER_DIR}/consumer.c" ${pc_flags} -o "${plain}")
  run("${C_COMPILER}" ${consumer_flags} "${CONSUMER_DIR}/consumer.c" ${pc_flags}
      "-Wl,-rpath,${libdir}" -o "${with_path}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${plain}"
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(result EQUAL 0 OR NOT errors MATCHES "libtarn.so.${SOVERSION}: cannot open shared object")
    message(FATAL_ERROR "without a run-time path the consumer gave ${result}: ${errors}")
  endif()
  run("${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${with_path}")
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "the consumer with a run-time path printed '${run_output}'")
  endif()
  message(STATUS "run-time path: the consumer runs with -Wl,-rpath only")
endif()
