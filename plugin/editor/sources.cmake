# The plug-in window, built into each flavour's plug-in library.

# What the window's tick and route menu compute, kept apart from the window itself.
list(APPEND VANTREL_PLUGIN_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/RouteMenu.cpp
     ${CMAKE_CURRENT_LIST_DIR}/StatusLine.cpp)

list(APPEND VANTREL_PLUGIN_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/VantrelEditor.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelEditorPaint.cpp
     ${CMAKE_CURRENT_LIST_DIR}/WindowLayout.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelEditorPointer.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelEditorTick.cpp)
