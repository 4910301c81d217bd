# Fails when a program's run path names the working directory (an empty or a relative entry):
# started from some folder, the program would load the libraries it finds there.
#   cmake -DBINARY=<program> -P library_search_path_check.cmake
execute_process(COMMAND readelf -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${BINARY}")
endif()
string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" entries "${dynamic}")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\].*" "\\1" path "${entry}")
  if(path MATCHES "(^|:)(:|$)" OR path MATCHES "(^|:)[^/$:]")
    message(FATAL_ERROR "${BINARY} looks for libraries in the working directory: run path \"${path}\"")
  endif()
endforeach()
