# Runs the WebAssembly program PROGRAM under NODE on every shared map in
# MAPS (valve220/ and standard/), plain, with --keep-alignment and with
# --to-valve, and fails unless it writes the very bytes that the native
# program NATIVE writes for the same map and options, or fails where that
# one fails. Files go to SCRATCH.
if(NOT EXISTS "${MAPS}")
    message("${MAPS} not found: the WebAssembly build's bytes are not compared")
    return()
endif()
if(NOT NATIVE)
    message("no native program given (-DFACEFOLD_NATIVE_PROGRAM=build/facefold): "
        "the WebAssembly build's bytes are not compared")
    return()
endif()
if(NOT NODE)
    message(FATAL_ERROR "node not found: the WebAssembly program cannot run")
endif()
file(GLOB maps "${MAPS}/valve220/*.map" "${MAPS}/standard/*.map")
if(NOT maps)
    message(FATAL_ERROR "no maps in ${MAPS}/valve220 or ${MAPS}/standard")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(native_out "${SCRATCH}/native.map")
set(wasm_out "${SCRATCH}/wasm.map")
set(compared 0)
set(failures "")
foreach(map IN LISTS maps)
    foreach(options IN ITEMS "" "--keep-alignment" "--to-valve")
        file(REMOVE "${native_out}" "${wasm_out}")
        execute_process(COMMAND "${NATIVE}" -q ${options} "${map}" "${native_out}"
            RESULT_VARIABLE native_status OUTPUT_QUIET ERROR_QUIET)
        execute_process(COMMAND "${NODE}" "${PROGRAM}" ${options} "${map}" "${wasm_out}"
            RESULT_VARIABLE wasm_status OUTPUT_QUIET ERROR_VARIABLE wasm_error)
        set(case "${map} ${options}")
        if(NOT native_status EQUAL 0)
            if(wasm_status EQUAL 0)
                string(APPEND failures "${case}: the native program failed (${native_status}), "
                    "the WebAssembly one converted\n")
            endif()
        elseif(NOT wasm_status EQUAL 0)
            string(APPEND failures "${case}: not converted (${wasm_status}): ${wasm_error}\n")
        else()
            execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                "${native_out}" "${wasm_out}" RESULT_VARIABLE different)
            if(different)
                string(APPEND failures "${case}: other bytes than the native program's\n")
            endif()
            math(EXPR compared "${compared} + 1")
        endif()
    endforeach()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
list(LENGTH maps map_count)
message("${compared} conversions of ${map_count} shared maps: "
    "the same bytes as the native program")
