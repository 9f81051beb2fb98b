# The test encoder library, shared by the tests, the fuzzer's seed maker and the benchmark.
include_guard(GLOBAL)
add_library(lzss_test_encoder STATIC ${CMAKE_CURRENT_LIST_DIR}/LzssEncoder.cpp)
target_link_libraries(lzss_test_encoder PUBLIC delzss)
qm_warnings(lzss_test_encoder)
