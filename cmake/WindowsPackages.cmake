# The Windows edition's packages, velmarind-noisegate-VERSION-windows-x64.zip and
# ...-setup.exe (NSIS), in the build tree: cmake --build build-windows --target
# VelmarindWindowsPackages. packaging/windows/make-packages.cmake makes both.
find_program(VELMARIND_MAKENSIS makensis)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VELMARIND_WINDOWS_SIGN_COMMAND "" CACHE STRING
    "A command that signs the Windows binary named after it in place (none: the packages are not signed)")

# The licence texts: ours and those of JUCE's code compiled in (as in the Debian package),
# then those of the codecs compiled in, from their Debian sources' copyright files.
set(VELMARIND_WINDOWS_GENERATED "${CMAKE_BINARY_DIR}/packaging")
set(codec_copyrights
  "zlib=${VELMARIND_CODECS_DIR}/zlib/debian/copyright=*"
  "libpng=${VELMARIND_CODECS_DIR}/libpng1.6/debian/copyright=*"
  "libjpeg-turbo=${VELMARIND_CODECS_DIR}/libjpeg-turbo/debian/copyright=cderror.h"
  "libjpeg-turbo=${VELMARIND_CODECS_DIR}/libjpeg-turbo/debian/copyright=jsimd.h"
  "libFLAC=${VELMARIND_CODECS_DIR}/flac/debian/copyright=include/FLAC++/*"
  "libogg=${VELMARIND_CODECS_DIR}/libogg/debian/copyright=*"
  "libvorbis=${VELMARIND_CODECS_DIR}/libvorbis/debian/copyright=*")
add_custom_command(OUTPUT "${VELMARIND_WINDOWS_GENERATED}/LICENCES.txt"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELMARIND_WINDOWS_GENERATED}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/packaging/compose-copyright.py" "${VELMARIND_JUCE_DIR}"
          "${VELMARIND_WINDOWS_GENERATED}/LICENCES.txt" ${codec_copyrights}
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/compose-copyright.py" VERBATIM)

set(VELMARIND_WINDOWS_PACKAGE "velmarind-noisegate-${PROJECT_VERSION}-windows-x64")
set(vst3_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:VelmarindNoisegate_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_custom_target(VelmarindWindowsPackages
  COMMAND "${CMAKE_COMMAND}" "-DNAME=${VELMARIND_WINDOWS_PACKAGE}" "-DOUT_DIR=${CMAKE_BINARY_DIR}"
          "-DVST3_BUNDLE=${vst3_bundle}" "-DCLAP_FILE=$<TARGET_FILE:VelmarindNoisegate_CLAP>"
          "-DSTANDALONE=$<TARGET_FILE:VelmarindNoisegate_Standalone>" "-DGATE_TOOL=$<TARGET_FILE:velmarind-gate>"
          "-DSTRIP=${CMAKE_STRIP}" "-DMAKENSIS=${VELMARIND_MAKENSIS}"
          "-DINSTALLER_SCRIPT=${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi" "-DVERSION=${PROJECT_VERSION}"
          "-DREADME=${PROJECT_SOURCE_DIR}/README.md" "-DCHANGELOG=${PROJECT_SOURCE_DIR}/packaging/changelog"
          "-DLICENCES=${VELMARIND_WINDOWS_GENERATED}/LICENCES.txt" "-DSIGN_COMMAND=${VELMARIND_WINDOWS_SIGN_COMMAND}"
          -P "${PROJECT_SOURCE_DIR}/packaging/windows/make-packages.cmake"
  DEPENDS "${VELMARIND_WINDOWS_GENERATED}/LICENCES.txt" "${PROJECT_SOURCE_DIR}/packaging/windows/make-packages.cmake"
          "${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi"
  BYPRODUCTS "${CMAKE_BINARY_DIR}/${VELMARIND_WINDOWS_PACKAGE}.zip" "${CMAKE_BINARY_DIR}/${VELMARIND_WINDOWS_PACKAGE}-setup.exe"
  VERBATIM)
add_dependencies(VelmarindWindowsPackages VelmarindNoisegate_VST3 VelmarindNoisegate_CLAP VelmarindNoisegate_Standalone
                 velmarind-gate)
if(NOT VELMARIND_MAKENSIS)
  message(STATUS "No makensis (Debian package nsis): VelmarindWindowsPackages cannot make the installer")
endif()
