# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P GzipFile.cmake
# Compresses as Debian wants its documentation compressed: best compression, no file name or time stamp inside,
# so the same source always gives the same bytes.
execute_process(COMMAND gzip -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "gzip ${INPUT} failed: ${result}")
endif()
