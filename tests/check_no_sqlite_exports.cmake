# Fails when the shared library given as LIBRARY exports any sqlite3_ symbol.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]* sqlite3_[^\n]*" exported "${symbols}")
if(exported)
  list(LENGTH exported count)
  list(GET exported 0 first)
  message(FATAL_ERROR "${LIBRARY} exports ${count} sqlite3_ symbols, e.g. ${first}")
endif()
message(STATUS "no sqlite3_ symbol exported by ${LIBRARY}")
