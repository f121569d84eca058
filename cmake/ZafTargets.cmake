# Helpers that keep every library and test suite declared the same way.

# Aggregate targets for the sanitizer passes of scripts/test.sh.
add_custom_target(zaf_engine_tests)
add_custom_target(zaf_tsan_tests)

# zaf_library(NAME SOURCES ... LIBS ...)
function(zaf_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# zaf_test(NAME SOURCES ... LIBS ... [ENGINE] [TSAN] [GUI] [LABELS ...])
# ENGINE: runs again in the address/undefined sanitizer pass. TSAN: runs in the thread sanitizer
# pass. GUI: the suite gets a QApplication (offscreen unless QT_QPA_PLATFORM says otherwise).
function(zaf_test name)
    cmake_parse_arguments(ARG "ENGINE;TSAN;GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zaf_testsupport GTest::gtest GTest::gmock)
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE zaf_testsupport_gui)
    endif()
    set(labels ${ARG_LABELS})
    if(ARG_ENGINE)
        list(APPEND labels engine)
        add_dependencies(zaf_engine_tests ${name})
    endif()
    if(ARG_TSAN)
        list(APPEND labels tsan)
        add_dependencies(zaf_tsan_tests ${name})
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZAF_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# zaf_benchmark(NAME SOURCES ... LIBS ...)
function(zaf_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
