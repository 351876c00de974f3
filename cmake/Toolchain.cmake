# Compiler settings shared by every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Reproducible numerics: one rounding per operation, plain x86-64 baseline.
# The engine's outputs are compared bit for bit; never add -ffast-math,
# -Ofast, -mfma or -march=native.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>)

# Smaller debug info keeps links of the JUCE-based binaries fast.
string(REPLACE "-g" "-g1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-g" "-g1" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

option(ATELIER_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ATELIER_TSAN "Build with ThreadSanitizer" OFF)
# Coverage-guided fuzzing with libFuzzer (clang only): every target gets the
# fuzzer's coverage hooks, and the fuzz entry points link libFuzzer's main.
option(ATELIER_LIBFUZZER "Build the fuzz targets for libFuzzer (clang)" OFF)
if(ATELIER_LIBFUZZER)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ATELIER_LIBFUZZER needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()
    set(ATELIER_ASAN ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(ATELIER_ASAN AND ATELIER_TSAN)
    message(FATAL_ERROR "ATELIER_ASAN and ATELIER_TSAN cannot be combined")
endif()
if(ATELIER_ASAN)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(ATELIER_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Guard: these flags break the engine's numeric conventions.
foreach(flags_var CMAKE_CXX_FLAGS CMAKE_C_FLAGS CMAKE_CXX_FLAGS_RELEASE CMAKE_CXX_FLAGS_RELWITHDEBINFO)
    foreach(bad -ffast-math -Ofast -march=native -mfma)
        string(FIND "${${flags_var}}" "${bad}" pos)
        if(NOT pos EQUAL -1)
            message(FATAL_ERROR "${flags_var} contains ${bad}, which breaks reproducible numerics")
        endif()
    endforeach()
endforeach()
