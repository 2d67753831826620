# The LV2 bundle "Velmarind Noisegate.lv2": a stereo and a mono edition of the gate
# and their X11 UI, from our own binding on the LV2 C API (source/lv2/) around the
# plug-in's shared code, and the Turtle that describes them, written from the templates
# in source/lv2/ with this build's URI, maker and version.

find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMARIND_LV2_API REQUIRED IMPORTED_TARGET lv2)

set(VELMARIND_LV2_BINARY velmarind_noisegate.so)
set(VELMARIND_LV2_BUNDLE_DIR "${CMAKE_BINARY_DIR}/VelmarindNoisegate_artefacts/$<CONFIG>/LV2/Velmarind Noisegate.lv2")

# The binding, compiled once: the bundle's binary links it, and so does the LV2 fuzzer
# (which calls the entry points in its own process).
add_library(VelmarindLv2Binding OBJECT
  source/lv2/Lv2Entry.cpp
  source/lv2/Lv2Gate.cpp
  source/lv2/Lv2GateUi.cpp
  source/lv2/Lv2StateText.cpp)
set_target_properties(VelmarindLv2Binding PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(VelmarindLv2Binding PUBLIC "${PROJECT_SOURCE_DIR}/source/lv2"
  PRIVATE $<TARGET_PROPERTY:VelmarindNoisegate,INCLUDE_DIRECTORIES>)
target_compile_definitions(VelmarindLv2Binding PRIVATE
  ${VELMARIND_PLUGIN_DEFINITIONS}
  "VELMARIND_LV2_URI=\"${VELMARIND_LV2_URI}\"")
target_compile_options(VelmarindLv2Binding PRIVATE ${VELMARIND_WARNING_FLAGS})
# Linking an object library takes only the shared target's compile settings.
target_link_libraries(VelmarindLv2Binding PRIVATE VelmarindNoisegate PUBLIC PkgConfig::VELMARIND_LV2_API)

add_library(VelmarindNoisegate_LV2 MODULE $<TARGET_OBJECTS:VelmarindLv2Binding>)
set_target_properties(VelmarindNoisegate_LV2 PROPERTIES
  PREFIX ""
  OUTPUT_NAME velmarind_noisegate
  LIBRARY_OUTPUT_DIRECTORY "${VELMARIND_LV2_BUNDLE_DIR}")
target_link_libraries(VelmarindNoisegate_LV2 PRIVATE VelmarindNoisegate PkgConfig::VELMARIND_LV2_API)
if(VELMARIND_ASAN_RUNTIME)
  target_link_libraries(VelmarindNoisegate_LV2 PRIVATE "${VELMARIND_ASAN_RUNTIME}")
endif()
# It shows hosts its two descriptor functions and nothing else, loads only the
# libraries it uses, and leaves no symbol for the host to supply.
target_link_options(VelmarindNoisegate_LV2 PRIVATE
  "-Wl,--as-needed" "-Wl,--no-undefined" "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/lv2-exports.map")
set_property(TARGET VelmarindNoisegate_LV2 APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/lv2-exports.map")

# The Turtle: the control ports are the same in both editions but for their indices.
function(velmarind_lv2_control_ports threshold_index out_var)
  math(EXPR on_index "${threshold_index} + 1")
  math(EXPR enabled_index "${threshold_index} + 2")
  set(ports_file "${CMAKE_CURRENT_BINARY_DIR}/lv2/control-ports-${threshold_index}.ttl")
  configure_file("${PROJECT_SOURCE_DIR}/source/lv2/control-ports.ttl.in" "${ports_file}" @ONLY)
  file(READ "${ports_file}" ports)
  string(REGEX REPLACE "^(#[^\n]*\n)+" "" ports "${ports}") # the template's own comment
  string(REGEX REPLACE "\n$" "" ports "${ports}")
  set(${out_var} "${ports}" PARENT_SCOPE)
endfunction()
velmarind_lv2_control_ports(4 VELMARIND_LV2_STEREO_CONTROLS)
velmarind_lv2_control_ports(2 VELMARIND_LV2_MONO_CONTROLS)

foreach(turtle manifest dsp ui)
  configure_file("${PROJECT_SOURCE_DIR}/source/lv2/${turtle}.ttl.in" "${CMAKE_CURRENT_BINARY_DIR}/lv2/${turtle}.ttl" @ONLY)
  file(GENERATE OUTPUT "${VELMARIND_LV2_BUNDLE_DIR}/${turtle}.ttl" INPUT "${CMAKE_CURRENT_BINARY_DIR}/lv2/${turtle}.ttl")
endforeach()
