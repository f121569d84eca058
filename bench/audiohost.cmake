# The sound host's own cost per buffer switch (copies in, empty processing hook, copies out) and
# a whole simulated buffer, in stepped mode; and the hand-over to a loop thread in mode 1.
zaf_benchmark(bench_audiohost
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audiohost/qvbasicasiobench.cpp
    LIBS zaf_audio benchmark::benchmark_main)
