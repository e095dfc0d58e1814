# Language level, warnings and code generation for everything in the tree.
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
endif()

add_compile_options(-Wall -Wextra -Wshadow $<$<BOOL:${ZENTRA_WERROR}>:-Werror>)

# Both word sizes must compute the same doubles: x87 arithmetic turns the frame period 1126125
# into 1126124, and a fused multiply-add changes rate control's decisions.
add_compile_options(-msse2 -mfpmath=sse -ffp-contract=off)

if(WIN32)
    # Windows hosts and thread entries keep the stack aligned to 4 bytes only.
    add_compile_options(-mincoming-stack-boundary=2)
    add_link_options(-static)
endif()

if(ZENTRA_SANITIZE)
    add_compile_options(-fsanitize=${ZENTRA_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${ZENTRA_SANITIZE})
endif()
