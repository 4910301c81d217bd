# Fails when a program does not export a function it defines for the libraries it loads to call
# in place of their own (the libraries look it up in the program first only when it is exported).
#   cmake -DBINARY=<program> -DFUNCTIONS=<name;name...> -P exported_function_check.cmake
execute_process(COMMAND readelf --wide --dyn-syms "${BINARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${BINARY}")
endif()
foreach(function IN LISTS FUNCTIONS)
  # A defined one has a section index (an undefined one has UND); a version may follow the name.
  if(NOT symbols MATCHES "FUNC +GLOBAL +DEFAULT +[0-9]+ ${function}(@|\n)")
    message(FATAL_ERROR "${BINARY} does not export ${function}")
  endif()
endforeach()
