# Wave file reading and writing; sox is the independent reader the written files are checked with.
zaf_test(audiodata_wave_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvwavefileiobaseext_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvwavefileioext_test.cpp
    LIBS zaf_audiodata
    ENGINE TSAN)
