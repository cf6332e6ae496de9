# The WASI platform for wasm32-wasi.cmake: programs are .wasm modules, and
# there are no shared libraries (the top-level CMakeLists.txt builds the
# module of wasm/ in their place).
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_STATIC_LIBRARY_PREFIX lib)
set(CMAKE_STATIC_LIBRARY_SUFFIX .a)
