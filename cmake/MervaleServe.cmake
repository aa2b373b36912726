# What `mervale serve` needs beside the program's own sources: the HTTP library (Debian's
# libcpp-httplib-dev), JSON (nlohmann-json3-dev, header only) and the page, built into the program
# from tools/web/index.html as a string, regenerated when the page changes.
pkg_check_modules(MERVALE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(nlohmann_json 3 REQUIRED)

set(mervale_page_source ${PROJECT_SOURCE_DIR}/tools/web/index.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mervale_page_source})
file(READ ${mervale_page_source} MERVALE_SERVE_PAGE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ServePage.cpp.in
               ${PROJECT_BINARY_DIR}/generated/ServePage.cpp @ONLY)

# Adds the page to the program's library `target`, and the server's dependencies to it and to
# what links it.
function(mervale_add_serve target)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated/ServePage.cpp)
  target_link_libraries(${target} PUBLIC PkgConfig::MERVALE_HTTPLIB nlohmann_json::nlohmann_json)
endfunction()
