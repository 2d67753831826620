# zlib, libpng and libjpeg-turbo, which JUCE decodes pictures and reads archives with,
# compiled here position-independent from Debian's sources (scripts/fetch-codecs.sh) and
# linked statically into the plug-ins and programs: distributions ship these libraries
# under different names and versions, and one set of binaries then runs on all of them.
# Defines the target VelmarindCodecs.
include(ExternalProject)

set(VELMARIND_CODECS_DIR "${PROJECT_SOURCE_DIR}/.deps/codecs"
    CACHE PATH "The zlib, libpng1.6 and libjpeg-turbo sources (scripts/fetch-codecs.sh)")
foreach(source zlib libpng1.6 libjpeg-turbo)
  if(NOT EXISTS "${VELMARIND_CODECS_DIR}/${source}/CMakeLists.txt")
    message(FATAL_ERROR "No ${source} source in ${VELMARIND_CODECS_DIR}: run scripts/fetch-codecs.sh")
  endif()
endforeach()

set(codecs "${CMAKE_BINARY_DIR}/codecs")
set(codec_arguments
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DCMAKE_INSTALL_PREFIX=${codecs}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
if(CMAKE_TOOLCHAIN_FILE) # a cross build: the codecs for the same machine
  list(APPEND codec_arguments -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()

# zlib is a handful of C files (Debian's source has no working CMake build for it).
set(zlib_source "${VELMARIND_CODECS_DIR}/zlib")
add_library(velmarind_zlib STATIC
  adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c inffast.c inflate.c
  inftrees.c trees.c uncompr.c zutil.c)
get_target_property(zlib_files velmarind_zlib SOURCES)
list(TRANSFORM zlib_files PREPEND "${zlib_source}/")
set_target_properties(velmarind_zlib PROPERTIES SOURCES "${zlib_files}" POSITION_INDEPENDENT_CODE ON
                                                  C_VISIBILITY_PRESET hidden)
# Debian's source keeps zlib's own zconf.h as zconf.h.included; the upstream tarball as zconf.h.
if(EXISTS "${zlib_source}/zconf.h.included")
  configure_file("${zlib_source}/zconf.h.included" "${codecs}/include/zconf.h" COPYONLY)
else()
  configure_file("${zlib_source}/zconf.h" "${codecs}/include/zconf.h" COPYONLY)
endif()
configure_file("${zlib_source}/zlib.h" "${codecs}/include/zlib.h" COPYONLY)
target_include_directories(velmarind_zlib PRIVATE "${codecs}/include")
target_compile_definitions(velmarind_zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H _LARGEFILE64_SOURCE=1)

ExternalProject_Add(velmarind_libpng
  SOURCE_DIR "${VELMARIND_CODECS_DIR}/libpng1.6"
  CMAKE_ARGS ${codec_arguments} -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
             -DZLIB_INCLUDE_DIR=${codecs}/include -DZLIB_LIBRARY=$<TARGET_FILE:velmarind_zlib>
  BUILD_BYPRODUCTS "${codecs}/lib/libpng16.a"
  DEPENDS velmarind_zlib)
ExternalProject_Add(velmarind_libjpeg
  SOURCE_DIR "${VELMARIND_CODECS_DIR}/libjpeg-turbo"
  CMAKE_ARGS ${codec_arguments} -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
             -DWITH_SIMD=OFF -DCMAKE_INSTALL_LIBDIR=${codecs}/lib
  BUILD_BYPRODUCTS "${codecs}/lib/libjpeg.a")

# On Windows nothing can come from the system: libFLAC, libogg and libvorbis, which
# velmarind-gate reads and writes FLAC and Ogg Vorbis files with, are compiled here too
# (scripts/fetch-codecs.sh windows). Defines the target VelmarindAudioCodecs.
if(WIN32)
  foreach(source flac libogg libvorbis)
    if(NOT EXISTS "${VELMARIND_CODECS_DIR}/${source}/CMakeLists.txt")
      message(FATAL_ERROR "No ${source} source in ${VELMARIND_CODECS_DIR}: run scripts/fetch-codecs.sh windows")
    endif()
  endforeach()
  list(APPEND codec_arguments -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF)
  ExternalProject_Add(velmarind_libogg
    SOURCE_DIR "${VELMARIND_CODECS_DIR}/libogg"
    CMAKE_ARGS ${codec_arguments} -DINSTALL_DOCS=OFF -DINSTALL_PKG_CONFIG_MODULE=OFF
    BUILD_BYPRODUCTS "${codecs}/lib/libogg.a")
  ExternalProject_Add(velmarind_libvorbis
    SOURCE_DIR "${VELMARIND_CODECS_DIR}/libvorbis"
    CMAKE_ARGS ${codec_arguments} -DOGG_INCLUDE_DIR=${codecs}/include -DOGG_LIBRARY=${codecs}/lib/libogg.a
    BUILD_BYPRODUCTS "${codecs}/lib/libvorbisfile.a" "${codecs}/lib/libvorbisenc.a" "${codecs}/lib/libvorbis.a"
    DEPENDS velmarind_libogg)
  ExternalProject_Add(velmarind_libflac
    SOURCE_DIR "${VELMARIND_CODECS_DIR}/flac"
    CMAKE_ARGS ${codec_arguments} -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF
               -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
    BUILD_BYPRODUCTS "${codecs}/lib/libFLAC.a")
  add_library(VelmarindAudioCodecs INTERFACE)
  target_include_directories(VelmarindAudioCodecs SYSTEM INTERFACE "${codecs}/include")
  target_compile_definitions(VelmarindAudioCodecs INTERFACE FLAC__NO_DLL)
  target_link_libraries(VelmarindAudioCodecs INTERFACE
    "${codecs}/lib/libvorbisfile.a" "${codecs}/lib/libvorbisenc.a" "${codecs}/lib/libvorbis.a"
    "${codecs}/lib/libFLAC.a" "${codecs}/lib/libogg.a")
  add_dependencies(VelmarindAudioCodecs velmarind_libvorbis velmarind_libflac)
endif()

# JUCE's JPEG reader includes libjpeg's internal header too, which only some systems install.
configure_file("${VELMARIND_CODECS_DIR}/libjpeg-turbo/jpegint.h" "${codecs}/include/jpegint.h" COPYONLY)

add_library(VelmarindCodecs INTERFACE)
target_include_directories(VelmarindCodecs SYSTEM INTERFACE "${codecs}/include")
target_link_libraries(VelmarindCodecs INTERFACE "${codecs}/lib/libpng16.a" "${codecs}/lib/libjpeg.a" velmarind_zlib
                                                $<$<NOT:$<BOOL:${WIN32}>>:m>)
add_dependencies(VelmarindCodecs velmarind_libpng velmarind_libjpeg)
file(MAKE_DIRECTORY "${codecs}/include")

# Debian's JUCE links every plug-in and program with the system's libpng and libjpeg
# (through this target of its own): it takes ours instead.
if(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS)
  set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES
    INTERFACE_LINK_LIBRARIES VelmarindCodecs
    INTERFACE_INCLUDE_DIRECTORIES ""
    INTERFACE_COMPILE_OPTIONS ""
    INTERFACE_LINK_OPTIONS "")
endif()
