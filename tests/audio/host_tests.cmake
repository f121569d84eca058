# The sound host and its drivers. The simulated-driver suites run in the sanitizer passes; the
# JACK suite starts its own dummy JACK server.
zaf_test(qvsimulateddriver_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qvsimulateddrivertest.cpp
    LIBS zaf_audio
    ENGINE TSAN)
target_include_directories(qvsimulateddriver_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)

zaf_test(qvbasicasio_test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvbasicasiotest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvframeratechecktest.cpp
    LIBS zaf_audio
    ENGINE TSAN)
target_include_directories(qvbasicasio_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# Needs jackd: the suite starts a dummy JACK server of its own.
zaf_test(qvjackdriver_test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvjackdrivertest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvportaudiodrivertest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/jackdummyserver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/jacktestclient.cpp
    LIBS zaf_audio PkgConfig::JACK)
target_include_directories(qvjackdriver_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# Counts allocations and locks on the buffer-switch thread.
zaf_test(qvbasicasiorealtime_test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvbasicasiorealtimetest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvsegmentplayer_test.cpp
    LIBS zaf_audio zaf_testsupport_rt)
target_include_directories(qvbasicasiorealtime_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# Suites that start and stop JACK servers take turns.
set_tests_properties(qvjackdriver_test PROPERTIES RESOURCE_LOCK jackd)

# Needs pipewire, wireplumber and dbus-daemon: the suite starts a private PipeWire session of its
# own (and skips, saying so, where they are not installed).
zaf_test(qvpipewiredriver_test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvpipewiredrivertest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/pipewiresession.cpp
    LIBS zaf_audio)
target_include_directories(qvpipewiredriver_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
