# The libraries VOC2TZX reads recordings with, as one target:
# reelmate_recording_libraries. On Linux Debian's libsndfile and zlib; for
# Windows static libsndfile (with FLAC, Vorbis, Opus and Ogg) cross-built by
# scripts/windows-libs.sh into REELMATE_WINDOWS_LIBS, and Debian's static
# zlib for mingw-w64, so that VOC2TZX.exe needs no DLL beside it.
add_library(reelmate_recording_libraries INTERFACE)
if(WIN32)
  set(REELMATE_WINDOWS_LIBS "" CACHE PATH "Folder made by scripts/windows-libs.sh")
  if(NOT REELMATE_WINDOWS_LIBS OR NOT EXISTS "${REELMATE_WINDOWS_LIBS}/include/sndfile.h")
    message(FATAL_ERROR "libsndfile for Windows is missing: run scripts/windows-libs.sh "
      "${CMAKE_SYSTEM_PROCESSOR} and give its folder as -DREELMATE_WINDOWS_LIBS=FOLDER.")
  endif()
  set(libraries)
  foreach(name sndfile FLAC vorbisenc vorbis opus ogg)
    find_library(REELMATE_LIB_${name} NAMES lib${name}.a PATHS "${REELMATE_WINDOWS_LIBS}/lib"
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    list(APPEND libraries "${REELMATE_LIB_${name}}")
  endforeach()
  find_library(REELMATE_LIB_z NAMES libz.a REQUIRED)
  find_path(REELMATE_ZLIB_INCLUDE zlib.h REQUIRED)
  target_include_directories(reelmate_recording_libraries SYSTEM INTERFACE
    "${REELMATE_WINDOWS_LIBS}/include" "${REELMATE_ZLIB_INCLUDE}")
  # Opus's configure builds it with _FORTIFY_SOURCE, whose checks mingw-w64
  # keeps in libssp: linked statically, as everything else (-static).
  target_link_libraries(reelmate_recording_libraries INTERFACE ${libraries} "${REELMATE_LIB_z}" ssp)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  find_package(ZLIB REQUIRED)
  target_link_libraries(reelmate_recording_libraries INTERFACE PkgConfig::SNDFILE ZLIB::ZLIB)
endif()
