# Renders the manual page PAGE as plain text with Windows line ends into OUT,
# for readers without a manual viewer. Run with
# cmake -DGROFF=... -DPAGE=... -DOUT=... -P manual_as_text.cmake.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not render ${PAGE}:\n${err}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
