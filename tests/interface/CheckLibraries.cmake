cmake_minimum_required(VERSION 3.25)
# Checks what libdruv.so holds and needs: libdruv-platform.so is needed and libdruv-sim.so is
# not, and no symbol of the platform layer or of the simulators is defined in it, so the library
# uses the one platform of the process.
#   cmake -DDRUV_LIB=<path> -DDRUV_PLATFORM_LIB=<path> -DDRUV_SIM_LIB=<path>
#         [-DDRUV_STRICT_NAMES=ON] -P CheckLibraries.cmake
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

# The defined names of a library, demangled: "<address> <type> <name>" lines.
function(defined_symbols lib out)
  execute_process(COMMAND nm -C --defined-only ${lib} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm -C failed on ${lib}: ${rc}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

defined_symbols(${DRUV_LIB} druv_lines)
set(druv_names)
foreach(line IN LISTS druv_lines)
  if(line MATCHES "^[0-9a-fA-F]* [A-Za-z] (.*)$")
    list(APPEND druv_names "${CMAKE_MATCH_1}")
  endif()
endforeach()

# No function or object that the platform or the simulators define themselves (strong global
# definitions: their code and data, not inline functions that every user emits) is defined again
# in libdruv.so.
set(bad)
foreach(lib ${DRUV_PLATFORM_LIB} ${DRUV_SIM_LIB})
  defined_symbols(${lib} lib_lines)
  foreach(line IN LISTS lib_lines)
    if(line MATCHES "^[0-9a-fA-F]* [TDBR] (.*)$" AND "${CMAKE_MATCH_1}" IN_LIST druv_names)
      list(APPEND bad "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()

# In an optimised build no name of the platform or simulator namespaces is defined at all, nor
# their virtual tables and type information; library functions that take platform types are
# fine. (An unoptimised build emits the implicit members of the platform's records wherever
# they are used.)
if(DRUV_STRICT_NAMES)
  foreach(line IN LISTS druv_lines)
    if(line MATCHES "^[0-9a-fA-F]* [A-Za-z] ((vtable|typeinfo|typeinfo name|VTT|guard variable) for )?(platform|sim)::")
      list(APPEND bad "${line}")
    endif()
  endforeach()
endif()
foreach(line IN LISTS druv_lines)
  if(line MATCHES "GnssBoardSim|BoardStarter")
    list(APPEND bad "${line}")
  endif()
endforeach()
if(bad)
  list(REMOVE_DUPLICATES bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "libdruv.so defines platform or simulator symbols:\n  ${text}")
endif()
message(STATUS "libdruv.so needs libdruv-platform.so, not libdruv-sim.so, and holds neither")
