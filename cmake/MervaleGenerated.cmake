# Writes what the built program prints for ARGS (a ;-list) into OUT: the manual page and the
# shell completions come from the program's own command table. Run with cmake -P.
execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${PROGRAM} ${ARGS} failed: ${result}")
endif()
