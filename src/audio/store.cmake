# The store of recordings and their trimming.
zaf_library(zaf_audio_store
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/qvinjectbuffers.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvrecordingtrimmer.cpp
    LIBS zaf_dsp zaf_audiodata zaf_foundation)
