zaf_test(exchange_tests
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/qvcrossfade_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvwavelogwriter_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasio_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasiortsafety_test.cpp
    LIBS zaf_exchange zaf_testsupport_rt
    ENGINE)
