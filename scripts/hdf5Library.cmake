# The HDF5 library, for the features and matches files of localisation toolboxes: the target
# `hdf5Reader`. The program links its archive where the toolkit's are linked (see
# toolkitLibraries.cmake), which keeps the 30-odd shared libraries beneath Debian's build of it
# (curl, TLS, Kerberos) out of every run; everything else links the shared library.
find_package(HDF5 REQUIRED COMPONENTS C)
find_library(FEATURES_ARCHIVE_hdf5 NAMES libhdf5_serial.a libhdf5.a PATHS ${HDF5_C_LIBRARY_DIRS})
find_library(FEATURES_ARCHIVE_sz NAMES libsz.a)
find_library(FEATURES_ARCHIVE_aec NAMES libaec.a)
find_package(ZLIB REQUIRED)
set(hdf5_shared ${HDF5_C_LIBRARIES})
if(FEATURES_ARCHIVE_hdf5 AND FEATURES_ARCHIVE_sz AND FEATURES_ARCHIVE_aec AND FEATURES_ARCHIVE_zlib)
  set(hdf5_static ${FEATURES_ARCHIVE_hdf5} ${FEATURES_ARCHIVE_sz} ${FEATURES_ARCHIVE_aec} ${FEATURES_ARCHIVE_zlib} m dl)
else()
  set(hdf5_static ${hdf5_shared})
endif()
add_library(hdf5Reader INTERFACE)
target_include_directories(hdf5Reader INTERFACE ${HDF5_C_INCLUDE_DIRS})
target_compile_definitions(hdf5Reader INTERFACE ${HDF5_C_DEFINITIONS})
target_link_libraries(hdf5Reader INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:FEATURES_STATIC_TOOLKIT>>,${hdf5_static},${hdf5_shared}>")
