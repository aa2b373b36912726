# Debian packages of the two install components, built with `cpack -G DEB` in the build folder:
# mervale (the shared library and the program) and mervale-dev (headers, CMake package,
# pkg-config file). Only a top-level build makes packages; a parent project packages itself.
if(NOT mervale_top_level)
  return()
endif()

set(CPACK_PACKAGE_NAME mervale)
set(CPACK_PACKAGE_VENDOR "The Mervale developers")
set(CPACK_PACKAGE_CONTACT "The Mervale developers <mervale@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)

# The runtime package's dependencies come from the libraries its files link (dpkg-shlibdeps);
# its shlibs file lets other packages depend on the library in turn.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME mervale)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "music-library engine and its mervale program
The engine keeps a music library in one self-describing .wdb file and imports
MP3, WAV and WMA files with their tags; the mervale program imports, lists,
searches and edits the library from the command line.")

# The development package needs the library of the same version, and the headers of what the
# pkg-config file names as its private requirements.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME mervale-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "mervale (= ${PROJECT_VERSION}), libtag1-dev, libglib2.0-dev, pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "music-library engine - development files
Headers, the CMake package (find_package(Mervale)) and the pkg-config file
(mervale) for building applications on the mervale library.")

include(CPack)
