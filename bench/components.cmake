# The drawing windows and the oscilloscope, offscreen: one frame of a full-screen word and of a
# full-screen picture, and one update of a scope with a ten-second recording.
zaf_benchmark(bench_components
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/components/componentsbench.cpp
            ${CMAKE_CURRENT_LIST_DIR}/support/guibenchmain.cpp
    LIBS zaf_components)
