# s390x, a big-endian 64-bit host, with Debian's g++-s390x-linux-gnu, run
# under qemu-user.
set(OX_MKN_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(OX_MKN_CROSS_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
