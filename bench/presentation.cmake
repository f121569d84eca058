# A run of 100 word trials offscreen on two screens with the simulated driver in real time: the
# onset-to-onset interval and the subject-to-experimenter hand-over, from the drawing windows'
# frame timings.
zaf_benchmark(bench_presentation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/presentation/presentationrun.cpp
    LIBS zaf_presentation zaf_components zaf_audio)
target_compile_definitions(bench_presentation PRIVATE
    ZAF_BENCH_SCREENS="${CMAKE_SOURCE_DIR}/tests/components/twoscreens.json")
