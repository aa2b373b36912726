# The web server's module, mervale-serve.so: the code that speaks HTTP (Debian's
# libcpp-httplib-dev, which links TLS and compression libraries) is loaded by the program only
# for `mervale serve` and for a command sent to a running server (tools/ServeModule.h), so every
# other command starts without it. JSON (nlohmann-json3-dev) is header only and used on both
# sides. The page is built into the module from tools/web/index.html as a string, regenerated
# when the page changes.
pkg_check_modules(MERVALE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(nlohmann_json 3 REQUIRED)

set(mervale_page_source ${PROJECT_SOURCE_DIR}/tools/web/index.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mervale_page_source})
file(READ ${mervale_page_source} MERVALE_SERVE_PAGE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ServePage.cpp.in
               ${PROJECT_BINARY_DIR}/generated/ServePage.cpp @ONLY)

# The program's sources that belong to the module instead (tools/ServeEntries.cpp is its entry).
set(mervale_serve_sources ServeApi.cpp ServeBackground.cpp ServeClient.cpp ServeListen.cpp)
list(TRANSFORM mervale_serve_sources PREPEND ${PROJECT_SOURCE_DIR}/tools/)
set(mervale_serve_entry ${PROJECT_SOURCE_DIR}/tools/ServeEntries.cpp)

# Where the module is installed, relative to the program's folder (tools/ServeModule.cpp).
set(mervale_module_dir ${CMAKE_INSTALL_LIBDIR}/mervale)
file(RELATIVE_PATH mervale_bin_to_module ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/mervale)

# Takes the module's sources out of `sources_var` (the program's library's), for the module.
function(mervale_serve_remove_sources sources_var)
  set(sources ${${sources_var}})
  list(REMOVE_ITEM sources ${mervale_serve_sources} ${mervale_serve_entry})
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

# The server's code as a library of its own, mervale_serve (the tests link it directly), over
# the program's library `tools_target`, and the module mervale_serve_module made of it, placed
# beside the program in the build tree.
function(mervale_add_serve tools_target)
  target_compile_definitions(${tools_target} PRIVATE
                             MERVALE_MODULE_FOLDER="${mervale_bin_to_module}")
  target_link_libraries(${tools_target} PUBLIC nlohmann_json::nlohmann_json)
  add_library(mervale_serve STATIC ${mervale_serve_sources}
                                   ${PROJECT_BINARY_DIR}/generated/ServePage.cpp)
  mervale_layer_include(mervale_serve tools)
  target_link_libraries(mervale_serve PUBLIC ${tools_target} PkgConfig::MERVALE_HTTPLIB)

  add_library(mervale_serve_module MODULE ${mervale_serve_entry})
  mervale_layer_include(mervale_serve_module tools)
  target_link_libraries(mervale_serve_module PRIVATE mervale_serve mervale)
  # Only the entry is exported: the program's code linked in from the static libraries stays
  # the module's own, and nothing may be left for the loader to find elsewhere.
  target_link_options(mervale_serve_module PRIVATE LINKER:--exclude-libs,ALL
                      LINKER:--no-undefined)
  set_target_properties(mervale_serve_module PROPERTIES OUTPUT_NAME mervale-serve PREFIX ""
                        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()
