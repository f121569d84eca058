zaf_library(zaf_exchange
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/qvcrossfade.cpp
    LIBS zaf_audiodata)
