# The audio processor: parameters, lifecycle and bridge attachment, render path, routing and
# track-input configurations, saved state.
list(APPEND VANTREL_PLUGIN_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/AttributeValueRepair.cpp
     ${CMAKE_CURRENT_LIST_DIR}/InstanceName.cpp
     ${CMAKE_CURRENT_LIST_DIR}/PluginEntry.cpp
     ${CMAKE_CURRENT_LIST_DIR}/ProcessorEditor.cpp
     ${CMAKE_CURRENT_LIST_DIR}/ReturnRender.cpp
     ${CMAKE_CURRENT_LIST_DIR}/RoutingText.cpp
     ${CMAKE_CURRENT_LIST_DIR}/SendRender.cpp
     ${CMAKE_CURRENT_LIST_DIR}/StateBytes.cpp
     ${CMAKE_CURRENT_LIST_DIR}/StateXml.cpp
     ${CMAKE_CURRENT_LIST_DIR}/TrackConfig.cpp
     ${CMAKE_CURRENT_LIST_DIR}/Utf8Text.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelProcessor.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelProcessorLifecycle.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelProcessorRouting.cpp
     ${CMAKE_CURRENT_LIST_DIR}/VantrelProcessorState.cpp)
