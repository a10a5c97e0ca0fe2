# The flavour's window differences, built into each flavour's plug-in library.
list(APPEND VANTREL_PLUGIN_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/ColumnModel.cpp)
