# The speech-onset benchmark: a plain program over a corpus that bench/onset/makecorpus.sh makes
# with espeak-ng and sox (bench/onset/run.sh does both).
add_executable(bench_onset ${CMAKE_CURRENT_SOURCE_DIR}/onset/onsetbench.cpp)
target_link_libraries(bench_onset PRIVATE zaf_dsp)
