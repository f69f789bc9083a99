cmake_minimum_required(VERSION 3.25)
# Checks what libdruv.so holds and needs: libdruv-platform.so is needed and libdruv-sim.so is
# not, and no symbol of the platform layer or of the simulators is defined in it, so the library
# uses the one platform of the process.
#   cmake -DDRUV_LIB=<path> -P CheckLibraries.cmake
execute_process(COMMAND readelf -d ${DRUV_LIB} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d failed on ${DRUV_LIB}: ${rc}")
endif()
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libdruv-platform\\.so\\]")
  message(FATAL_ERROR "libdruv.so does not need libdruv-platform.so:\n${dynamic}")
endif()
if(dynamic MATCHES "libdruv-sim")
  message(FATAL_ERROR "libdruv.so needs libdruv-sim.so:\n${dynamic}")
endif()

execute_process(
  COMMAND nm -C --defined-only ${DRUV_LIB}
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -C failed on ${DRUV_LIB}: ${rc}")
endif()
# "<address> <type> <name>": a name of the platform or simulator namespaces, or their virtual
# tables and type information. Library functions that only take platform types are fine.
string(REPLACE "\n" ";" lines "${symbols}")
set(bad)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* [A-Za-z] ((vtable|typeinfo|typeinfo name|VTT|guard variable) for )?(platform|sim)::"
     OR line MATCHES "GnssBoardSim|BoardStarter")
    list(APPEND bad "${line}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "libdruv.so defines platform or simulator symbols:\n  ${text}")
endif()
message(STATUS "libdruv.so needs libdruv-platform.so, not libdruv-sim.so, and holds neither")
