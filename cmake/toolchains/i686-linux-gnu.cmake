# 32-bit x86 with Debian's g++-i686-linux-gnu.  The programs run on an x86-64
# machine directly, through the target's own loader and libraries.
set(OX_MKN_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OX_MKN_CROSS_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path
    /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
