# Installation: the shared library, the mervale program and its web server's module (component
# "runtime"); the public headers, the CMake package and the pkg-config file (component "development"). Every path is
# relative to the prefix, so `cmake --install BUILD --prefix DIR` and the Debian packages
# (cmake/MervalePackages.cmake) place the same tree anywhere.
include(CMakePackageConfigHelpers)

set(mervale_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/mervale)
set(mervale_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Mervale)
set(mervale_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS mervale EXPORT MervaleTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development)
# The media module, in the folder "mervale" beside the library, where the library looks for it
# (platform/posix/MediaLoader.cpp). It is loaded by the library, which the loader has found already.
install(TARGETS mervale_media_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/mervale
                                     COMPONENT runtime)
# The public headers, the list of cmake/MervalePublic.cmake; every other header stays private.
foreach(header IN LISTS mervale_public_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${mervale_include_dir}/${folder}
          COMPONENT development)
endforeach()

# The program's own library folder (lib/mervale/) holds the application code it shares with its
# web server's module (libmervale-app.so) and the module, which the system's loader never
# searches: the program finds it through a relative run path, as the module finds it beside
# itself. libmervale-app.so holds the engine itself, so neither needs libmervale.so.
if(TARGET mervale_cli)
  set_target_properties(mervale_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${mervale_bin_to_module}")
  set_target_properties(mervale_serve_module PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS mervale_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # The web server's module and the application code, in the program's own library folder
  # (tools/ServeModule.h).
  install(TARGETS mervale_serve_module mervale_app_library
          LIBRARY DESTINATION ${mervale_module_dir} COMPONENT runtime)
  # The program's manual page and shell completions, written by the built program from its
  # command table, go in the runtime component where Debian's man, bash and zsh look;
  # scripts/check-packaging.sh lists the files each package must hold.
  set(generated ${PROJECT_BINARY_DIR}/generated)
  set(generated_files "")
  foreach(entry "mervale.1|help;--man" "mervale.bash|completion;bash" "_mervale|completion;zsh")
    string(REPLACE "|" ";" entry "${entry}")
    list(POP_FRONT entry name)
    add_custom_command(
      OUTPUT ${generated}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:mervale_cli> "-DARGS=${entry}"
              -DOUT=${generated}/${name} -P ${PROJECT_SOURCE_DIR}/cmake/MervaleGenerated.cmake
      DEPENDS mervale_cli ${PROJECT_SOURCE_DIR}/cmake/MervaleGenerated.cmake VERBATIM)
    list(APPEND generated_files ${generated}/${name})
  endforeach()
  add_custom_target(mervale_program_files ALL DEPENDS ${generated_files})
  install(FILES ${generated}/mervale.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${generated}/mervale.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME mervale COMPONENT runtime)
  install(FILES ${generated}/_mervale DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
          COMPONENT runtime)
endif()

# The CMake package: find_package(Mervale) gives Mervale::mervale.
install(EXPORT MervaleTargets NAMESPACE Mervale:: DESTINATION ${mervale_cmake_dir}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/MervaleConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/MervaleConfig.cmake
                              INSTALL_DESTINATION ${mervale_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MervaleConfigVersion.cmake
                                 COMPATIBILITY ${mervale_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/MervaleConfig.cmake
              ${PROJECT_BINARY_DIR}/MervaleConfigVersion.cmake
        DESTINATION ${mervale_cmake_dir} COMPONENT development)

# The pkg-config file names its folders from its own place, so it holds wherever the tree goes.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/mervale.pc.in ${PROJECT_BINARY_DIR}/mervale.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mervale.pc DESTINATION ${mervale_pkgconfig_dir}
        COMPONENT development)

include(${PROJECT_SOURCE_DIR}/cmake/MervalePackages.cmake)
