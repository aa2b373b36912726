# The web server's module, mervale-serve.so, made of the serve layer: the code that speaks HTTP
# (Debian's libcpp-httplib-dev, which links TLS and compression libraries) is loaded by the
# program only for `mervale serve` and for a command sent to a running server
# (tools/ServeModule.h), so every other command starts without it. JSON (nlohmann-json3-dev) is
# header only and used on both sides. The page is built into the module from serve/web/index.html
# as a string, regenerated when the page changes. Included by CMakeLists.txt once the layers up to
# tools are made.
pkg_check_modules(MERVALE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The page is compressed once a run, by the same zlib and Brotli encoder the HTTP library links
# (serve/EncodedPage.h).
pkg_check_modules(MERVALE_PAGE_COMPRESSION REQUIRED IMPORTED_TARGET libbrotlienc zlib)

set(mervale_page_source ${PROJECT_SOURCE_DIR}/serve/web/index.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mervale_page_source})
file(READ ${mervale_page_source} MERVALE_SERVE_PAGE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ServePage.cpp.in
               ${PROJECT_BINARY_DIR}/generated/ServePage.cpp @ONLY)
target_sources(mervale_serve PRIVATE ${PROJECT_BINARY_DIR}/generated/ServePage.cpp)
target_link_libraries(mervale_serve PUBLIC PkgConfig::MERVALE_HTTPLIB PkgConfig::MERVALE_PAGE_COMPRESSION)
# Only the entry (serve/ServeEntries.cpp) is exported; the rest stays the module's own.
set_target_properties(mervale_serve PROPERTIES CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)

# Where the module is installed, relative to the program's folder (tools/ServeModule.cpp).
set(mervale_module_dir ${CMAKE_INSTALL_LIBDIR}/mervale)
file(RELATIVE_PATH mervale_bin_to_module ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/mervale)

# The module, placed beside the program in the build tree; nothing may be left for the loader to
# find elsewhere than in the libraries it names.
add_library(mervale_serve_module MODULE $<TARGET_OBJECTS:mervale_serve>)
target_link_libraries(mervale_serve_module PRIVATE mervale_app_library PkgConfig::MERVALE_HTTPLIB
                                                   PkgConfig::MERVALE_PAGE_COMPRESSION)
target_link_options(mervale_serve_module PRIVATE LINKER:--no-undefined)
set_target_properties(mervale_serve_module PROPERTIES OUTPUT_NAME mervale-serve PREFIX ""
                      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
