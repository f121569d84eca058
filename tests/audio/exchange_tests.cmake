zaf_test(exchange_tests
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/qvcrossfade_test.cpp
    LIBS zaf_exchange
    ENGINE)
