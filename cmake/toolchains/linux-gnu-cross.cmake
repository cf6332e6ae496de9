# A cross build with Debian's <triple>-g++ and the target's libraries under
# /usr/<triple>; included by the per-target toolchain files, which set
# OX_MKN_CROSS_TRIPLE, CMAKE_SYSTEM_PROCESSOR and OX_MKN_CROSS_EMULATOR.
#
# Test programs run through CMAKE_CROSSCOMPILING_EMULATOR: ctest, the
# build-time seed writer and the tool's end-to-end cases all use it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${OX_MKN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${OX_MKN_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${OX_MKN_CROSS_TRIPLE})
# Programs come from the build machine, libraries only from the target.
# Header-only packages (CLI11, nlohmann_json, {fmt} header-only) and
# GoogleTest's sources are target-neutral, so packages and headers are also
# looked up on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OX_MKN_CROSS_EMULATOR})
