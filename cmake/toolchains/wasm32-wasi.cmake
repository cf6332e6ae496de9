# WebAssembly (wasm32-wasi) with Debian's clang, wasm-ld (lld), wasi-libc,
# libc++'s headers for wasm32 and clang's builtins for it.  The library's
# objects are the same as on every other target; wasm/CMakeLists.txt links
# them into the module the JavaScript package loads, and the C API test
# into a WASI program that Node runs (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME WASI)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})  # Platform/WASI.cmake
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CROSSCOMPILING_EMULATOR node --no-warnings ${CMAKE_CURRENT_LIST_DIR}/../../wasm/run_wasi.mjs)
