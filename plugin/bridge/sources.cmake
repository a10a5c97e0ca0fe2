# The device bridge's sources, built into each flavour's plug-in library.
list(APPEND VANTREL_PLUGIN_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/DeviceBridge.cpp
     ${CMAKE_CURRENT_LIST_DIR}/SendIoProc.cpp
     ${CMAKE_CURRENT_LIST_DIR}/ReturnIoProc.cpp)
