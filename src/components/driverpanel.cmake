# The drivers' control panel: a Qt dialog of ours that the sound host opens through its panel
# interface. Apart from the other components, so that only the program links the drivers here.
zaf_library(zaf_driver_panel
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qvdriverpaneldialog.cpp
        ${CMAKE_CURRENT_LIST_DIR}/qvqtdrivercontrolpanel.cpp
    LIBS zaf_audio zaf_foundation Qt6::Widgets)
