# Fails if an object compiled for AVX2 offers the linker a function that other objects could define
# too, or runs code at load time: either would crash a processor without AVX2.
if(NOT OBJECTS)
    message(FATAL_ERROR "No AVX2 objects to check")
endif()
foreach(object ${OBJECTS})
    execute_process(COMMAND ${NM} --defined-only ${object} OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " [TW] _?_Z[^\n]*| t _?_GLOBAL__sub_I[^\n]*" functions "${symbols}")
    list(FILTER functions EXCLUDE REGEX " [TW] .*4avx2")
    if(functions)
        message(SEND_ERROR "${object} has AVX2 code outside zentra::avx2: ${functions}")
    endif()
endforeach()
