# JUCE 7.0.5 from Debian's juce-modules-source-data, compiled once into one static library
# that every plug-in target, test and tool links. JUCE's own sources are built without warnings.
set(JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "Folder holding JUCE's module sources")
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_core/juce_core.h")
  message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR} (apt-get install juce-modules-source-data)")
endif()

set(VANTREL_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_processors juce_cryptography)

find_package(PkgConfig REQUIRED)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)

set(_juce_sources)
foreach(m IN LISTS VANTREL_JUCE_MODULES)
  list(APPEND _juce_sources "${JUCE_MODULES_DIR}/${m}/${m}.cpp")
endforeach()

add_library(juce STATIC ${_juce_sources})
target_include_directories(juce SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
set(_juce_defs
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_XRANDR=0
    JUCE_USE_XINERAMA=0
    JUCE_USE_XRENDER=0
    JUCE_USE_XCURSOR=0
    JUCE_USE_XSHM=1)
foreach(m IN LISTS VANTREL_JUCE_MODULES)
  list(APPEND _juce_defs JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(juce PUBLIC ${_juce_defs} $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1> $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
target_compile_options(juce PRIVATE -w)
target_include_directories(juce SYSTEM PRIVATE /usr/include/freetype2)
target_link_libraries(juce PUBLIC PkgConfig::FREETYPE PNG::PNG JPEG::JPEG ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)
