zaf_library(zaf_exchange
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/qvcrossfade.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvpilotsubject.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvwavelogwriter.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasio.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasioexchange.cpp
    LIBS zaf_audio zaf_audio_store zaf_dsp zaf_audiodata zaf_threading)
