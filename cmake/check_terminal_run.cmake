# Starts the Windows program PROGRAM under the Wine command WINE on a
# terminal of its own, as a user does from a Unix shell. The terminal stays
# open when the program ends: the program must end at once, without asking
# for Enter. Run with cmake -DPROGRAM=facefold.exe -DWINE=wine
# -P check_terminal_run.cmake; without them it checks nothing.
if(PROGRAM STREQUAL "" OR WINE STREQUAL "")
    message("no Windows program run under Wine in this build: the run on a terminal is not checked")
    return()
endif()
find_program(SCRIPT script)
if(NOT SCRIPT)
    message("no script (util-linux) installed: the run on a terminal is not checked")
    return()
endif()
if(NOT EXISTS "${PROGRAM}")
    message(FATAL_ERROR "${PROGRAM} is missing")
endif()

# Wine starts slowly on a fresh prefix: a first run off the terminal
# leaves only the program's own time to measure.
execute_process(COMMAND ${WINE} ${PROGRAM} --version INPUT_FILE /dev/null TIMEOUT 120
                OUTPUT_QUIET ERROR_QUIET)
# A program that waits never ends; one that asks Wine for the console's
# window ends only after Wine has given up making it, seconds later.
string(TIMESTAMP started "%s" UTC)
execute_process(COMMAND ${SCRIPT} -qec "'${WINE}' '${PROGRAM}' --version" /dev/null
                INPUT_FILE /dev/null TIMEOUT 60
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(TIMESTAMP ended "%s" UTC)
math(EXPR seconds "${ended} - ${started}")
# Wine's console draws with escape sequences, and moves the cursor for blanks.
string(ASCII 27 escape)
string(ASCII 7 bell)
string(REGEX REPLACE "${escape}\\[[0-9;?]*[A-Za-z]" "" text "${out}")
string(REGEX REPLACE "${escape}\\][^${bell}]*${bell}" "" text "${text}")
string(REGEX REPLACE "[ \t\r\n]" "" text "${text}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "on a terminal the program did not end by itself with status 0: "
                        "${status}\nthe terminal showed: ${text}\n${err}")
endif()
if(seconds GREATER 5)
    message(FATAL_ERROR "on a terminal the program took ${seconds} seconds to end")
endif()
if(NOT text MATCHES "Copyright\\(c\\)")
    message(FATAL_ERROR "the version did not reach the terminal: ${text}\n${err}")
endif()
if(text MATCHES "PressEnter")
    message(FATAL_ERROR "on a terminal the program asked for Enter: ${text}")
endif()
message("ended at once, without asking for Enter: ${text}")
