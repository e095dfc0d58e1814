# zentra_simd_sources(<source>...) adds each source to the library twice, for SSE2 and for AVX2. All
# that it defines must lie in the namespace zentra::ZENTRA_ISA of kernels/lanes.h.
#
# The linker keeps one copy of an inline function, and it may be the AVX2 one. The test
# avx2_isolation therefore refuses any such copy whose name does not set it apart.
function(zentra_simd_sources)
    set(options -mavx2 -mbmi -mbmi2)
    if(WIN32)
        # No 32-byte spill may depend on how MinGW aligns the stack.
        list(APPEND options -Wa,-muse-unaligned-vector-move)
    endif()
    foreach(source ${ARGN})
        cmake_path(ABSOLUTE_PATH source)
        cmake_path(GET source STEM name)
        set(twin ${CMAKE_CURRENT_BINARY_DIR}/${name}.avx2.cpp)
        file(CONFIGURE OUTPUT ${twin} CONTENT "#include \"${source}\"\n")
        target_sources(zentra_objects PRIVATE ${source} ${twin})
        set_source_files_properties(${twin} TARGET_DIRECTORY zentra_objects PROPERTIES
                                    COMPILE_OPTIONS "${options}" COMPILE_DEFINITIONS ZENTRA_AVX2)
    endforeach()
endfunction()
