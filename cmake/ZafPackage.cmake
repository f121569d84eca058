# What a Linux desktop needs besides the programs, and the Debian package that holds them all.
# scripts/package.sh builds the package from a clean release build; tests/package builds one from
# the test build with `cpack --config CPackConfig.cmake`.

install(FILES ${CMAKE_SOURCE_DIR}/packaging/zaf.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zaf.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/docs/user-guide.md DESTINATION share/doc/zaf)
# The guide shows these pictures by their path beside it.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screenshots DESTINATION share/doc/zaf
    FILES_MATCHING PATTERN "*.png")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zaf")
set(CPACK_PACKAGE_VENDOR "Tessik Software")
set(ZAF_PACKAGE_MAINTAINER "Tessik Software <zaf@tessik.invalid>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ZAF_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${ZAF_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "speech-production experiments with real-time exchange of auditory feedback")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

# zaf_2.0-211129D_amd64.deb: the version the program's title shows.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${ZAF_BUILD_TAG}")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JACK and PipeWire are the low-latency sound paths (their client libraries are linked, so
# dependencies; the servers are recommended); Carlito draws the stimuli where the experiments ask
# for Calibri. The program runs without them (PortAudio devices, another font).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2, pipewire, fonts-crosextra-carlito")
# The long description; CPack puts the summary line above it and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZAF runs speech-production experiments (Stroop colour naming, picture
naming): a subject names stimuli on a second monitor while hearing their own
microphone through a 64-sample low-latency audio path, and on speech onset
ZAF swaps what the subject hears for a stored recording. The experimenter
drives it with a game controller and the keyboard, records and trims the
recordings, and logs every run to WAV files and a session log on the sample
clock.

Includes demo experiments, a user guide, and the command-line tools
zaf-check-experiment, zaf-devices, zaf-latency, zaf-onsets and zaf-sim.")

include(CPack)
