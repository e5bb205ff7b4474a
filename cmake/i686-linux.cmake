# Everything builds for i686: the module stores addresses in 32-bit fields, so the host
# program must have 4-byte pointers for those stores to be exact.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Header-only packages (nlohmann-json, CLI11) are found in the host's /usr/share.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
