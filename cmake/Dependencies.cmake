# Every dependency comes from a Debian package (scripts/setup installs them).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# ---- JUCE: every module compiled exactly once, into atelier_juce -----------
if(NOT ATELIER_PLAIN_ONLY)
find_package(JUCE CONFIG REQUIRED)

set(ATELIER_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_devices
    juce_audio_formats
    juce_audio_processors
    juce_audio_utils
    juce_opengl)

# Debian's JUCE leaves the bundled codecs out; these replace them.
pkg_check_modules(ATELIER_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib libcurl)

add_library(atelier_juce STATIC)
foreach(module IN LISTS ATELIER_JUCE_MODULES)
    target_link_libraries(atelier_juce PRIVATE juce::${module})
endforeach()
target_compile_definitions(atelier_juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_APPLICATION_NAME_STRING="Marovel Atelier"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")
# Third-party code: its warnings are not ours to fix.
target_compile_options(atelier_juce PRIVATE -w)
target_link_libraries(atelier_juce PUBLIC PkgConfig::ATELIER_CODECS Threads::Threads)
# Consumers see the module headers and the module definitions that the
# PRIVATE module targets set on atelier_juce itself.
target_include_directories(atelier_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:atelier_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(atelier_juce INTERFACE
    $<TARGET_PROPERTY:atelier_juce,COMPILE_DEFINITIONS>)
endif()

# ---- Plain C++ dependencies ---------------------------------------------------

find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_path(UTFCPP_INCLUDE_DIR utf8.h PATH_SUFFIXES utf8cpp REQUIRED)
add_library(atelier_utfcpp INTERFACE)
target_include_directories(atelier_utfcpp SYSTEM INTERFACE "${UTFCPP_INCLUDE_DIR}")
find_package(ZLIB REQUIRED)
