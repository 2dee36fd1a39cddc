# Starts the Windows program PROGRAM under the Wine command WINE from a Unix
# shell with standard output appended to the destination it names, as
# `wine facefold.exe -q wc.map all.map >> all.map` does: the handle Wine
# hands over answers no identity, so the existing destination is refused
# and keeps what it held. From Wine's cmd, whose handles are Windows' own,
# the same command appends. Run with cmake -DPROGRAM=facefold.exe
# -DWINE=wine -DMAP=room.map -DSCRATCH=folder -P
# check_unidentified_output.cmake; without PROGRAM and WINE it checks
# nothing.
if(PROGRAM STREQUAL "" OR WINE STREQUAL "")
    message("no Windows program run under Wine in this build: standard output from a Unix shell is not checked")
    return()
endif()
find_program(SH sh)
if(NOT SH)
    message("no Unix shell: standard output from a Unix shell is not checked")
    return()
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
configure_file("${MAP}" "${SCRATCH}/wc.map" COPYONLY)
file(WRITE "${SCRATCH}/all.map" "OLD\n")

execute_process(COMMAND ${SH} -c "'${WINE}' '${PROGRAM}' -q wc.map all.map >> all.map"
                WORKING_DIRECTORY "${SCRATCH}" INPUT_FILE /dev/null TIMEOUT 120
                RESULT_VARIABLE status ERROR_VARIABLE err)
file(READ "${SCRATCH}/all.map" kept)
set(refusal "* ERROR: Destination may be standard output, which cannot be identified here; it is not replaced.\nfacefold: all.map: destination may be standard output, which cannot be identified here; it is not replaced\n")
string(REPLACE "\r\n" "\n" err "${err}")
if(NOT status EQUAL 1 OR NOT err STREQUAL refusal OR NOT kept STREQUAL "OLD\n")
    message(FATAL_ERROR "from a Unix shell, `>>` onto the destination: status ${status}, "
                        "standard error:\n${err}\nthe destination holds:\n${kept}")
endif()

# A destination that does not exist yet cannot be standard output's file.
execute_process(COMMAND ${SH} -c "'${WINE}' '${PROGRAM}' -q wc.map new.map >> all.map"
                WORKING_DIRECTORY "${SCRATCH}" INPUT_FILE /dev/null TIMEOUT 120
                RESULT_VARIABLE status ERROR_VARIABLE err)
file(SIZE "${SCRATCH}/new.map" size)
if(NOT status EQUAL 0 OR size EQUAL 0)
    message(FATAL_ERROR "from a Unix shell, a new destination: status ${status}\n${err}")
endif()

# Wine's cmd opens the file itself: the program knows it and appends.
configure_file("${PROGRAM}" "${SCRATCH}/facefold.exe" COPYONLY)
execute_process(COMMAND ${WINE} cmd /c "facefold.exe -q wc.map all.map >> all.map"
                WORKING_DIRECTORY "${SCRATCH}" INPUT_FILE /dev/null TIMEOUT 120
                RESULT_VARIABLE status ERROR_VARIABLE err)
file(READ "${SCRATCH}/all.map" appended)
file(READ "${SCRATCH}/new.map" converted)
if(NOT status EQUAL 0 OR NOT appended STREQUAL "OLD\n${converted}")
    message(FATAL_ERROR "from cmd, `>>` onto the destination did not append: status ${status}\n"
                        "${err}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message("from a Unix shell the destination was refused and kept; from cmd the map was appended")
