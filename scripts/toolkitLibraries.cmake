# The toolkit (FLTK with its picture readers) and the X, font and picture libraries beneath it, as
# one interface target, `toolkit`, that the parts link.
#
# An executable whose FEATURES_STATIC_TOOLKIT property is on links their archives where every one
# is installed, and the C++ runtime's too outside the sanitizer builds (whose runtimes expect the
# shared one): it then maps and binds 2 shared libraries at start instead of 28, which takes about
# 5 ms off every run, a sixth of a short command. Everything else (the tests, the Python module,
# which as a shared object cannot take these archives) links the shared libraries.

# Found directly: Debian's package config for FLTK also demands fluid.
find_path(FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
find_library(FLTK_BASE_LIBRARY fltk REQUIRED)
find_library(FLTK_IMAGES_LIBRARY fltk_images REQUIRED)
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
set(toolkit_shared ${FLTK_IMAGES_LIBRARY} ${FLTK_BASE_LIBRARY} ${X11_LIBRARIES} ${PNG_LIBRARIES} ${JPEG_LIBRARIES})

# In link order: each archive only uses those after it.
set(toolkit_archives fltk_images fltk Xft fontconfig freetype png16 jpeg brotlidec brotlicommon expat Xcursor
    Xinerama Xrender Xfixes Xext X11 xcb Xau Xdmcp bsd md z)
set(toolkit_static)
foreach(name ${toolkit_archives})
  find_library(FEATURES_ARCHIVE_${name} NAMES lib${name}.a)
  if(NOT FEATURES_ARCHIVE_${name})
    message(STATUS "lib${name}.a is not installed: the program links the toolkit's shared libraries")
    set(toolkit_static)
    break()
  endif()
  list(APPEND toolkit_static ${FEATURES_ARCHIVE_${name}})
endforeach()
if(toolkit_static)
  list(APPEND toolkit_static m dl Threads::Threads)
  if(NOT FEATURES_SANITIZE AND NOT FEATURES_TSAN AND NOT FEATURES_FUZZ)
    list(APPEND toolkit_static -static-libstdc++ -static-libgcc)
  endif()
else()
  set(toolkit_static ${toolkit_shared})
endif()

add_library(toolkit INTERFACE)
target_include_directories(toolkit INTERFACE ${FLTK_INCLUDE_DIR} ${PNG_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS})
target_compile_definitions(toolkit INTERFACE ${PNG_DEFINITIONS})
# Evaluated for the executable or module being linked, so that one program never holds both forms.
target_link_libraries(toolkit INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:FEATURES_STATIC_TOOLKIT>>,${toolkit_static},${toolkit_shared}>")
