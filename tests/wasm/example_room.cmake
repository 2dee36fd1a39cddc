# Runs the WebAssembly program PROGRAM under NODE on the example map ROOM,
# read from standard input and written to standard output, and fails unless
# the bytes are those of EXPECTED. Files go to SCRATCH.
if(NOT NODE)
    message(FATAL_ERROR "node not found: the WebAssembly program cannot run")
endif()
file(MAKE_DIRECTORY "${SCRATCH}")
set(out "${SCRATCH}/room_standard.map")
execute_process(COMMAND "${NODE}" "${PROGRAM}" INPUT_FILE "${ROOM}" OUTPUT_FILE "${out}"
    RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "not converted (${status}): ${error}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${out}"
    RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "${out}: other bytes than ${EXPECTED}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
