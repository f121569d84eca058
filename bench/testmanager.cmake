# The test manager of a trial list of 10000 rows on the Qt panels, offscreen: building it, and one
# MarkRow (the scroll the presentation thread makes at every trial).
zaf_benchmark(bench_testmanager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/testmanager/testmanagerbench.cpp
    LIBS zaf_testmanager zaf_components)
target_compile_definitions(bench_testmanager PRIVATE ZAF_DEMOS_DIR="${CMAKE_SOURCE_DIR}/demos")
