# The drivers' control panel on Qt's offscreen platform, driven by a real host on simulated drivers.
zaf_test(driverpanel_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qvqtdrivercontrolpanel_test.cpp
    LIBS zaf_driver_panel zaf_audio Qt6::Widgets
    GUI)
