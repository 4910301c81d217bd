# Fails while COMMITTED (the copy in the tree) differs from BUILT (the one the build just made).
if(NOT EXISTS ${BUILT})
  message(FATAL_ERROR "${BUILT} has not been built")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT} ${COMMITTED} RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${COMMITTED} differs from the file the build makes from its sources "
                      "(${BUILT}): run scripts/generate.sh and commit the result")
endif()
message(STATUS "${COMMITTED} is the file the build makes")
