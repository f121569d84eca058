zaf_test(exchange_tests
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/qvcrossfade_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvwavelogwriter_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasio_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasioblocks_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasiorace_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasiortsafety_test.cpp
    LIBS zaf_exchange zaf_testsupport_rt
    ENGINE TSAN)

# End to end on a dummy JACK server that the suite starts itself.
zaf_test(exchange_jack_tests
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/qvzafasiojack_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/jackonsetclient.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/jackdummyserver.cpp
    LIBS zaf_exchange PkgConfig::JACK)
target_include_directories(exchange_jack_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# Its figures are to the sample on a server that runs in real time: it runs alone, so no other
# suite's load or JACK server makes the dummy server miss a period.
set_tests_properties(exchange_jack_tests PROPERTIES RUN_SERIAL TRUE)
