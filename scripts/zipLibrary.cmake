# minizip, the zip reader beside zlib, for the .npz archives of learned detectors: the target
# `zipReader`. The program links its archive where the toolkit's are linked (see
# toolkitLibraries.cmake), everything else the shared library.
find_path(MINIZIP_INCLUDE_DIR minizip/unzip.h REQUIRED)
find_library(MINIZIP_LIBRARY minizip REQUIRED)
find_package(ZLIB REQUIRED)
find_library(FEATURES_ARCHIVE_minizip NAMES libminizip.a)
find_library(FEATURES_ARCHIVE_zlib NAMES libz.a)
set(zip_shared ${MINIZIP_LIBRARY} ZLIB::ZLIB)
if(FEATURES_ARCHIVE_minizip AND FEATURES_ARCHIVE_zlib)
  set(zip_static ${FEATURES_ARCHIVE_minizip} ${FEATURES_ARCHIVE_zlib})
else()
  set(zip_static ${zip_shared})
endif()
add_library(zipReader INTERFACE)
target_include_directories(zipReader INTERFACE ${MINIZIP_INCLUDE_DIR})
target_link_libraries(zipReader INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:FEATURES_STATIC_TOOLKIT>>,${zip_static},${zip_shared}>")
