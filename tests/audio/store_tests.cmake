# The store of recordings and the trimming.
zaf_test(audio_store_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvinjectbuffers_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvrecordingtrimmer_test.cpp
    LIBS zaf_audio_store
    ENGINE)
