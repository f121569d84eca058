zaf_benchmark(bench_exchange
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zafasio_bench.cpp
    LIBS zaf_exchange)
