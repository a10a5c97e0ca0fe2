# The plug-in window, built into each flavour's plug-in library.
list(APPEND VANTREL_PLUGIN_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/VantrelEditor.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelEditorPaint.cpp
     ${CMAKE_CURRENT_LIST_DIR}/WindowLayout.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelEditorPointer.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelEditorTick.cpp)
