# Fails when a program needs at its start one of the libraries it loads only at their first use
# (through a module of lib/kestrova): linked again by some library of the program, it would be
# mapped, with what it brings, into every start.
#   cmake -DBINARY=<program> -DLIBRARIES=<name;name...> -P late_library_check.cmake
execute_process(COMMAND readelf -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${BINARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" entries "${dynamic}")
if(NOT entries)
  message(FATAL_ERROR "readelf gave no needed library of ${BINARY}")
endif()
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\].*" "\\1" needed "${entry}")
  foreach(late IN LISTS LIBRARIES)
    if(needed MATCHES "^${late}\\.so")
      message(FATAL_ERROR "${BINARY} needs ${needed} at its start, which is loaded only at its first use")
    endif()
  endforeach()
endforeach()
