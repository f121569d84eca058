zaf_benchmark(bench_precision_sleep
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/precisionsleep_bench.cpp
    LIBS zaf_threading)
# How long the machine itself stalls a thread that never waits: the floor under any worst case.
zaf_benchmark(bench_machine_stalls
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/machinestalls.cpp)
