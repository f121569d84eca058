# The sound host and its drivers (JACK, PipeWire, PortAudio, simulated).
zaf_library(zaf_audio
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvbasicasio.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvdrivercontrolpanel.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvframeratecheck.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvsegmentplayer.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvaudiodriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvdriverlist.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvdriverbuffers.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvserverdriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvjackdriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvpipewiredriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvpipewiregraph.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvportaudiodriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvportaudiosession.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvsimulateddriver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvsimulatedwavefile.cpp
        ${CMAKE_CURRENT_LIST_DIR}/drivers/qvsoundlibrarymessages.cpp
    LIBS zaf_foundation zaf_threading zaf_audiodata PkgConfig::PORTAUDIO PkgConfig::JACK
         PkgConfig::PIPEWIRE)
# ALSA's own messages are kept off the terminal through its error handler (PortAudio's ALSA
# devices use the same library).
pkg_check_modules(ALSA IMPORTED_TARGET alsa)
if(ALSA_FOUND)
    target_link_libraries(zaf_audio PUBLIC PkgConfig::ALSA)
    target_compile_definitions(zaf_audio PRIVATE ZAF_HAVE_ALSA)
endif()
