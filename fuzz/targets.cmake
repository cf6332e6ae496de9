# The fuzz targets: each NAME is fuzz/NAME_fuzz.cpp, built as a libFuzzer
# program by fuzz/CMakeLists.txt and as a corpus replay test by
# fuzz/replay.cmake.
set(OX_MKN_FUZZ_TARGETS readers byte_order convert store header_text walk find document
    c_constant opened values)
