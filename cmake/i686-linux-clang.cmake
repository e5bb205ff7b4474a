# The fuzzing build: i686 like every other build, with clang 14, whose libFuzzer and
# sanitizer runtimes come for i386 in libclang-rt-14-dev.
include(${CMAKE_CURRENT_LIST_DIR}/i686-linux.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
