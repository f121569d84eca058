# The latency measurement module on the simulated driver, with windowless scopes that keep what
# they are given. The loop thread works beside the driver's, so the suite also runs under the
# thread sanitizer.
zaf_test(latency_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/latencyscopes.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvmyasiomodule_test.cpp
    LIBS zaf_monitoring zaf_audio
    ENGINE TSAN)
target_include_directories(latency_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# zaf-latency: how it finds the pulses, and the tool itself on a dummy JACK server of the suite's
# own, started with the helpers of the JACK driver's suite.
zaf_test(zaflatency_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/zaflatency_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/audio/jackdummyserver.cpp
    LIBS zaf_latency_runner PkgConfig::JACK)
target_include_directories(zaflatency_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(zaflatency_tests PRIVATE
    ZAF_LATENCY_EXECUTABLE="$<TARGET_FILE:zaf-latency>")
add_dependencies(zaflatency_tests zaf-latency)
# Timed on a real-time server: alone, as the exchange's JACK suite.
set_tests_properties(zaflatency_tests PROPERTIES RUN_SERIAL TRUE)
