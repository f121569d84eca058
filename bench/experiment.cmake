# Loading an experiment: a definitions file of 2000 stimuli and a trial list of 10000 rows.
zaf_benchmark(bench_experiment
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/experiment/experimentbench.cpp
    LIBS zaf_experiment)
