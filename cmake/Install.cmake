# What `cmake --install` puts where, and the Debian package CPack makes of it.
#
#   lib/vst3/Velmarind Noisegate.vst3       the VST3 bundle (where hosts look, also on
#                                           multiarch systems)
#   lib/lv2/Velmarind Noisegate.lv2         the LV2 bundle
#   lib/clap/Velmarind Noisegate.clap       the CLAP plug-ins
#   bin/velmarind-noisegate                 the stand-alone pedal, with its desktop entry
#                                           and icons in share/applications, share/icons
#   bin/velmarind-gate                      the command-line tool
#   share/man/man1/                         their manual pages
#   share/doc/velmarind-noisegate/          README, copyright, changelog, and in
#                                           examples/ the PipeWire gated microphone
include(GNUInstallDirs)

set(VELMARIND_PACKAGE_NAME velmarind-noisegate)
set(VELMARIND_ARTEFACTS "${CMAKE_BINARY_DIR}/VelmarindNoisegate_artefacts/$<CONFIG>")
set(VELMARIND_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${VELMARIND_PACKAGE_NAME}")
set(VELMARIND_GENERATED "${CMAKE_BINARY_DIR}/packaging")

# The JUCE tree adds install rules of its own (its CMake files and module sources). A
# plain `cmake --install` (and CPack) installs the product alone: this rule, the first
# to run, names our component when none was asked for, so JUCE's are passed over.
install(CODE "if(NOT CMAKE_INSTALL_COMPONENT)\n  set(CMAKE_INSTALL_COMPONENT velmarind)\nendif()" COMPONENT velmarind)

install(DIRECTORY "${VELMARIND_ARTEFACTS}/VST3/Velmarind Noisegate.vst3"
        DESTINATION lib/vst3 COMPONENT velmarind) # shared objects, not programs: 0644
install(DIRECTORY "${VELMARIND_ARTEFACTS}/LV2/Velmarind Noisegate.lv2"
        DESTINATION lib/lv2 COMPONENT velmarind)
install(FILES "${VELMARIND_ARTEFACTS}/CLAP/Velmarind Noisegate.clap" DESTINATION lib/clap COMPONENT velmarind)
install(PROGRAMS "${VELMARIND_ARTEFACTS}/Standalone/Velmarind Noisegate"
        DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME velmarind-noisegate COMPONENT velmarind)
install(TARGETS velmarind-gate RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT velmarind)

# `cmake --install --strip` (and CPack) strips installed targets only; the plug-in
# binaries and the stand-alone program come from JUCE's bundles, so they are stripped
# here, as Debian's dh_strip would.
set(VELMARIND_BUNDLE_BINARIES
  "lib/vst3/Velmarind Noisegate.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux/Velmarind Noisegate.so"
  "lib/lv2/Velmarind Noisegate.lv2/velmarind_noisegate.so"
  "lib/clap/Velmarind Noisegate.clap"
  "${CMAKE_INSTALL_BINDIR}/velmarind-noisegate")
foreach(binary IN LISTS VELMARIND_BUNDLE_BINARIES)
  set(strip_options --remove-section=.comment --remove-section=.note)
  if(binary MATCHES "[.](so|clap)$")
    list(APPEND strip_options --strip-unneeded)
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" ${strip_options} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT velmarind)
endforeach()

# Generated once per build: icons drawn from the pedal picture, compressed manual
# pages and changelog, and the copyright file composed from the JUCE tree's own.
set(VELMARIND_ICON_SIZES 48 128 256)
set(VELMARIND_GENERATED_FILES)
foreach(size IN LISTS VELMARIND_ICON_SIZES)
  set(icon "${VELMARIND_GENERATED}/icons/${size}x${size}/velmarind-noisegate.png")
  add_custom_command(OUTPUT "${icon}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELMARIND_GENERATED}/icons/${size}x${size}"
    COMMAND velmarind-render-editor "${icon}" --icon ${size}
    DEPENDS velmarind-render-editor VERBATIM)
  list(APPEND VELMARIND_GENERATED_FILES "${icon}")
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" COMPONENT velmarind)
endforeach()

find_program(VELMARIND_GZIP gzip REQUIRED)
foreach(page velmarind-gate.1 velmarind-noisegate.1 changelog)
  add_custom_command(OUTPUT "${VELMARIND_GENERATED}/${page}.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELMARIND_GENERATED}"
    COMMAND "${VELMARIND_GZIP}" -9n -c "${PROJECT_SOURCE_DIR}/packaging/${page}" > "${VELMARIND_GENERATED}/${page}.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/${page}" VERBATIM)
  list(APPEND VELMARIND_GENERATED_FILES "${VELMARIND_GENERATED}/${page}.gz")
endforeach()
install(FILES "${VELMARIND_GENERATED}/velmarind-gate.1.gz" "${VELMARIND_GENERATED}/velmarind-noisegate.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT velmarind)

if(EXISTS "${VELMARIND_JUCE_DIR}/debian/copyright")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # The system libraries our programs take from static archives (tools/CMakeLists.txt).
  set(VELMARIND_STATIC_LIBRARIES)
  if(TARGET VelmarindCodecs) # their Debian packages' copyright files state the same
    list(APPEND VELMARIND_STATIC_LIBRARIES
      "zlib=/usr/share/doc/zlib1g-dev/copyright=*"
      "libpng=/usr/share/doc/libpng-dev/copyright=*"
      "libjpeg-turbo=/usr/share/doc/libjpeg62-turbo-dev/copyright=cderror.h"
      "libjpeg-turbo=/usr/share/doc/libjpeg62-turbo-dev/copyright=jsimd.h")
  endif()
  if(VELMARIND_FLAC_ARCHIVE AND VELMARIND_OGG_ARCHIVE AND VELMARIND_VORBIS_ARCHIVE)
    list(APPEND VELMARIND_STATIC_LIBRARIES
      "libFLAC=/usr/share/doc/libflac-dev/copyright=include/FLAC++/*"
      "libogg=/usr/share/doc/libogg-dev/copyright=*"
      "libvorbis=/usr/share/doc/libvorbis-dev/copyright=*")
  endif()
  foreach(library IN LISTS VELMARIND_STATIC_LIBRARIES)
    string(REPLACE "=" ";" parts "${library}")
    list(GET parts 1 copyright_file)
    if(NOT EXISTS "${copyright_file}")
      message(FATAL_ERROR "${copyright_file} is missing: the copyright file could not name a library linked in")
    endif()
  endforeach()
  add_custom_command(OUTPUT "${VELMARIND_GENERATED}/copyright"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELMARIND_GENERATED}"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/packaging/compose-copyright.py" "${VELMARIND_JUCE_DIR}"
            "${VELMARIND_GENERATED}/copyright" ${VELMARIND_STATIC_LIBRARIES}
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/compose-copyright.py" "${VELMARIND_JUCE_DIR}/debian/copyright" VERBATIM)
  list(APPEND VELMARIND_GENERATED_FILES "${VELMARIND_GENERATED}/copyright")
  install(FILES "${VELMARIND_GENERATED}/copyright" DESTINATION "${VELMARIND_DOC_DIR}" COMPONENT velmarind)
else()
  message(STATUS "No debian/copyright in the JUCE tree: the install carries no copyright file")
endif()
add_custom_target(VelmarindPackageFiles ALL DEPENDS ${VELMARIND_GENERATED_FILES})

install(FILES "${PROJECT_SOURCE_DIR}/packaging/velmarind-noisegate.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT velmarind)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${VELMARIND_GENERATED}/changelog.gz"
        DESTINATION "${VELMARIND_DOC_DIR}" COMPONENT velmarind)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/pipewire/velmarind-gated-microphone.conf"
        DESTINATION "${VELMARIND_DOC_DIR}/examples" COMPONENT velmarind)

# The Debian package: bash scripts/package.sh (or cpack in the build tree).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${VELMARIND_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Korvel Audio")
set(CPACK_PACKAGE_CONTACT "Korvel Audio <support@korvel-audio.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL velmarind)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "noise gate plug-in (VST3, LV2 and CLAP) with a pedal editor")
# The synopsis is the summary above; CPack indents these lines and turns empty ones
# into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmarind Noisegate is a noise gate for digital audio workstations: a
downward expander (ratio 10, attack 0.99 ms, release 300 ms) whose threshold
is set from -100 to 0 dB on a picture of a guitar pedal, with an on/off
footswitch and its lamp. Hosts save the threshold and the switch with their
projects.

The package holds the VST3 plug-in (for Bitwig, Reaper, Ardour, Carla and
other VST3 hosts), the LV2 plug-in (for Ardour, Qtractor, Carla, Zrythm and
pedalboard hosts), the CLAP plug-in (for Bitwig, Reaper, Qtractor and other
CLAP hosts), a stand-alone program that gates live audio, and
velmarind-gate, which gates audio files from the command line, one or a whole
session at a time, and draws what the gate did.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvel Audio <support@korvel-audio.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.korvel-audio.com")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries itself when a window first shows, where dpkg-shlibdeps
# cannot see them: the two every window needs, and those it uses when present (cursors,
# the screens' layout and scale).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1")
# Debian's name for the architecture the binaries are for (a cross build's, not the
# build machine's); dpkg-shlibdeps then looks up that architecture's libraries.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
                  OUTPUT_VARIABLE VELMARIND_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${VELMARIND_DEB_ARCH}")
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/packaging/cpack-cross.cmake")
  file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "set(ENV{DEB_HOST_ARCH} \"${VELMARIND_DEB_ARCH}\")\n")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 0) # compress on every core
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebWithoutLdconfig.cmake")
include(CPack)
