# "Velmarind Noisegate.clap": a stereo and a mono edition of the gate from our own
# binding on the CLAP C API (source/clap/) around the plug-in's shared code. CLAP's
# headers come from Debian's dpf-source (or any folder holding clap/entry.h).

set(VELMARIND_CLAP_INCLUDE_DIR "/usr/share/dpf/distrho/src"
    CACHE PATH "A folder holding CLAP's headers as clap/*.h (Debian's dpf-source has them)")
if(NOT EXISTS "${VELMARIND_CLAP_INCLUDE_DIR}/clap/entry.h")
  message(STATUS "No CLAP headers in '${VELMARIND_CLAP_INCLUDE_DIR}': the CLAP edition is not built "
                 "(apt-get install dpf-source, or -DVELMARIND_CLAP_INCLUDE_DIR=...)")
  return()
endif()

set(VELMARIND_CLAP_DIR "${CMAKE_BINARY_DIR}/VelmarindNoisegate_artefacts/$<CONFIG>/CLAP")

# The binding, compiled once: the plug-in file links it, and so do our CLAP tests.
add_library(VelmarindClapBinding OBJECT
  source/clap/ClapEntry.cpp
  source/clap/ClapGate.cpp
  source/clap/ClapGateUi.cpp)
set_target_properties(VelmarindClapBinding PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(VelmarindClapBinding SYSTEM PUBLIC "${VELMARIND_CLAP_INCLUDE_DIR}")
target_include_directories(VelmarindClapBinding PUBLIC "${PROJECT_SOURCE_DIR}/source/clap"
  PRIVATE $<TARGET_PROPERTY:VelmarindNoisegate,INCLUDE_DIRECTORIES>)
target_compile_definitions(VelmarindClapBinding PRIVATE
  ${VELMARIND_PLUGIN_DEFINITIONS}
  "VELMARIND_WEBSITE=\"${VELMARIND_WEBSITE}\""
  "VELMARIND_VERSION=\"${PROJECT_VERSION}\"")
target_compile_options(VelmarindClapBinding PRIVATE ${VELMARIND_WARNING_FLAGS})
# Linking an object library takes only the shared target's compile settings.
target_link_libraries(VelmarindClapBinding PRIVATE VelmarindNoisegate)

add_library(VelmarindNoisegate_CLAP MODULE $<TARGET_OBJECTS:VelmarindClapBinding>)
set_target_properties(VelmarindNoisegate_CLAP PROPERTIES
  PREFIX ""
  SUFFIX ".clap"
  OUTPUT_NAME "Velmarind Noisegate"
  LIBRARY_OUTPUT_DIRECTORY "${VELMARIND_CLAP_DIR}")
target_link_libraries(VelmarindNoisegate_CLAP PRIVATE VelmarindNoisegate)
if(VELMARIND_ASAN_RUNTIME)
  target_link_libraries(VelmarindNoisegate_CLAP PRIVATE "${VELMARIND_ASAN_RUNTIME}")
endif()
# It shows hosts its entry point and nothing else, loads only the libraries it uses,
# and leaves no symbol for the host to supply. (A Windows DLL exports only what is
# marked for export: clap_entry.)
if(NOT WIN32)
  target_link_options(VelmarindNoisegate_CLAP PRIVATE
    "-Wl,--as-needed" "-Wl,--no-undefined" "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/clap-exports.map")
  set_property(TARGET VelmarindNoisegate_CLAP APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/clap-exports.map")
endif()
