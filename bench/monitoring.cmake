# The recording oscilloscopes, offscreen with the Qt windows: what the display thread does after a
# ten-second capture (normalise, trim, the three views).
zaf_benchmark(bench_monitoring
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitoring/asiovisualbench.cpp
            ${CMAKE_CURRENT_LIST_DIR}/support/guibenchmain.cpp
    LIBS zaf_monitoring zaf_components zaf_audio)
