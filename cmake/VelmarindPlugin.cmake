# The pictures, compiled in as read-only data, in catalogue order: the 301 knob
# frames, the backdrop, the pedal with the lamp dark, then lit.
set(VELMARIND_PICTURES)
foreach(frame RANGE 300)
  string(LENGTH "${frame}" digits)
  if(digits EQUAL 1)
    set(frame "00${frame}")
  elseif(digits EQUAL 2)
    set(frame "0${frame}")
  endif()
  list(APPEND VELMARIND_PICTURES "${PROJECT_SOURCE_DIR}/resources/knob_${frame}.png")
endforeach()
foreach(picture floor effect_base_off effect_base_on)
  list(APPEND VELMARIND_PICTURES "${PROJECT_SOURCE_DIR}/resources/${picture}.png")
endforeach()

juce_add_binary_data(VelmarindPictures
  HEADER_NAME BinaryData.h
  NAMESPACE Velmarind_1_0_0_BinaryData
  SOURCES ${VELMARIND_PICTURES})
set_target_properties(VelmarindPictures PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

# The plug-in: one shared-code static target (our sources plus the JUCE modules,
# compiled once) that the VST3, the standalone app, the tests and the tools link.

juce_add_plugin(VelmarindNoisegate
  PRODUCT_NAME "Velmarind Noisegate"
  COMPANY_NAME "Korvel Audio"
  COMPANY_WEBSITE "${VELMARIND_WEBSITE}"
  COMPANY_EMAIL "${VELMARIND_EMAIL}"
  BUNDLE_ID "com.korvelaudio.velmarindnoisegate"
  VERSION 1.0.1
  PLUGIN_MANUFACTURER_CODE Manu
  PLUGIN_CODE Hiql
  FORMATS VST3 Standalone
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  VST3_CATEGORIES Fx Dynamics
  COPY_PLUGIN_AFTER_BUILD FALSE)

if(VELMARIND_ASAN_RUNTIME)
  target_link_libraries(VelmarindNoisegate_VST3 PRIVATE "${VELMARIND_ASAN_RUNTIME}")
endif()

# The plug-in binaries show hosts their entry points and nothing else, and load only
# the libraries they use (whatever the toolchain's default: Debian's gcc links as
# needed, clang does not).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(VelmarindNoisegate_VST3 PRIVATE "-Wl,--as-needed")
  target_link_options(VelmarindNoisegate_VST3 PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/vst3-exports.map")
  set_property(TARGET VelmarindNoisegate_VST3 APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/vst3-exports.map")
endif()

set(VELMARIND_PLUGIN_SOURCES
  source/PluginProcessor.cpp
  source/PluginEditor.cpp
  source/PedalControls.cpp
  source/KnobFrameDecoder.cpp
  source/PictureResources.cpp)
target_sources(VelmarindNoisegate PRIVATE ${VELMARIND_PLUGIN_SOURCES})

target_include_directories(VelmarindNoisegate PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/source")

target_compile_definitions(VelmarindNoisegate
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

# The plug-in reads no audio files: no codecs in its binaries. (A property of the
# source in this directory only: our tools compile the module again with FLAC, Ogg
# Vorbis and JUCE's MP3 decoder.)
set(VELMARIND_JUCE_MODULES "${VELMARIND_JUCE_DIR}/modules")
set_source_files_properties("${VELMARIND_JUCE_MODULES}/juce_audio_formats/juce_audio_formats.cpp"
  PROPERTIES COMPILE_DEFINITIONS "JUCE_USE_FLAC=0;JUCE_USE_OGGVORBIS=0")

# The gate's per-sample path starts on a cache line in every binary that links it, so
# its speed does not hang on where each binary's linker happens to place it.
set_source_files_properties("${VELMARIND_JUCE_MODULES}/juce_dsp/juce_dsp.cpp"
  PROPERTIES COMPILE_OPTIONS "-falign-functions=64")

# Debian's JUCE has its bundled codecs stripped and links the system's zlib, libpng and
# libjpeg, as a Debian package should. The portable build (VELMARIND_STATIC_CODECS, for
# the tarball) compiles them from Debian's sources and links them statically instead
# (cmake/StaticCodecs.cmake). FLAC and Ogg Vorbis, for our programs only, come from
# the system. A stock JUCE checkout (the macOS build) compiles its own.
# The Windows build (cmake/toolchains/x86_64-w64-mingw32.cmake) compiles all of them.
if(NOT EXISTS "${VELMARIND_JUCE_DIR}/modules/juce_graphics/image_formats/pnglib")
  if(VELMARIND_STATIC_CODECS OR WIN32)
    include(cmake/StaticCodecs.cmake)
    target_link_libraries(VelmarindNoisegate PUBLIC VelmarindCodecs)
    add_dependencies(VelmarindNoisegate VelmarindCodecs)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VELMARIND_SYSTEM_CODECS REQUIRED IMPORTED_TARGET libpng zlib libjpeg)
    target_link_libraries(VelmarindNoisegate PUBLIC PkgConfig::VELMARIND_SYSTEM_CODECS)
  endif()
  if(NOT WIN32)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VELMARIND_SYSTEM_FLAC REQUIRED IMPORTED_TARGET flac)
    pkg_check_modules(VELMARIND_SYSTEM_VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbisenc vorbis)
  endif()
endif()

# JUCE names the Windows libraries it uses in MSVC's `#pragma comment (lib)`, which GCC
# does not read: every Windows binary that links the plug-in's code links them here.
if(WIN32)
  target_link_libraries(VelmarindNoisegate PUBLIC
    d2d1 d3d11 dcomp dxgi dwrite dxguid dwmapi dbghelp imm32 comctl32 comdlg32 shlwapi shell32 version vfw32
    ksuser winmm wininet ws2_32 ole32 oleaut32 uuid gdi32 user32 advapi32 kernel32)
endif()

target_link_libraries(VelmarindNoisegate
  PRIVATE
    juce::juce_audio_utils
    juce::juce_dsp
  PUBLIC
    VelmarindPictures
    juce::juce_recommended_config_flags)

# Warnings are errors in our own code, not in JUCE's.
set(VELMARIND_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wunused -Woverloaded-virtual -Werror)

function(velmarind_own_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${VELMARIND_WARNING_FLAGS}")
endfunction()

velmarind_own_sources(${VELMARIND_PLUGIN_SOURCES})
set_property(SOURCE source/PluginProcessor.cpp APPEND PROPERTY COMPILE_OPTIONS "-falign-functions=64")

# Our tools and tests host the built bundles and read and write audio files: the
# VelmarindHosting library (tools/CMakeLists.txt) holds what they need beyond the
# plug-in's code, with these settings.
set(VELMARIND_HOSTING_DEFINITIONS
  JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1 JUCE_USE_MP3AUDIOFORMAT=1 JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=$<BOOL:${UNIX}>)
set(VELMARIND_PLUGIN_DEFINITIONS
  "$<FILTER:$<TARGET_PROPERTY:VelmarindNoisegate,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_(USE_FLAC|PLUGINHOST_)>")

# Programs of ours (tests, benchmarks, tools) that use the shared target: they get its
# JUCE headers and settings (with hosting and codecs) and link its objects instead of
# compiling JUCE again.
function(velmarind_add_program target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE VelmarindHosting VelmarindNoisegate)
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:VelmarindNoisegate,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE
    ${VELMARIND_PLUGIN_DEFINITIONS}
    ${VELMARIND_HOSTING_DEFINITIONS}
    "VELMARIND_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\""
    "VELMARIND_WEBSITE=\"${VELMARIND_WEBSITE}\""
    "VELMARIND_EMAIL=\"${VELMARIND_EMAIL}\""
    "VELMARIND_VST3_BUNDLE=\"$<GENEX_EVAL:$<TARGET_PROPERTY:VelmarindNoisegate_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\""
    "VELMARIND_LV2_BUNDLE=\"${VELMARIND_LV2_BUNDLE_DIR}\""
    "VELMARIND_LV2_URI=\"${VELMARIND_LV2_URI}\"")
  target_compile_options(${target} PRIVATE ${VELMARIND_WARNING_FLAGS})
endfunction()

# The LV2 edition, for Linux's LV2 hosts; the CLAP edition, for Linux's and Windows' CLAP hosts.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(cmake/Lv2Bundle.cmake)
endif()
if(CMAKE_SYSTEM_NAME MATCHES "Linux|Windows")
  include(cmake/ClapBundle.cmake)
endif()
