zaf_benchmark(bench_precision_sleep
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/precisionsleep_bench.cpp
    LIBS zaf_threading)
