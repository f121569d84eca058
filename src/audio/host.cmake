# The sound host and its drivers (PortAudio, simulated).
zaf_library(zaf_audio
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvbasicasio.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvdrivercontrolpanel.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvaudiodriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvdriverlist.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvjackdriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvportaudiodriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvportaudiosession.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvsimulateddriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvsimulatedwavefile.cpp
    LIBS zaf_foundation zaf_threading zaf_audiodata PkgConfig::PORTAUDIO PkgConfig::JACK)
