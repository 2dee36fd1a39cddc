# Compresses the file IN into OUT with gzip. gzip -n leaves the name and the
# time out of the header, so the same page gives the same bytes; without
# gzip, CMake's own compression does. Run with
# cmake -DIN=... -DOUT=... -P gzip_file.cmake.
find_program(GZIP gzip)
if(GZIP)
    execute_process(COMMAND ${GZIP} -9nc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${IN}")
    endif()
else()
    file(ARCHIVE_CREATE OUTPUT ${OUT} PATHS ${IN} FORMAT raw COMPRESSION GZip
         COMPRESSION_LEVEL 9)
endif()
