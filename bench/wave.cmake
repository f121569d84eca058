zaf_benchmark(bench_wave
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/wavefile_bench.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/trimrecording_bench.cpp
    LIBS zaf_audio_store zaf_audiodata benchmark::benchmark_main)
