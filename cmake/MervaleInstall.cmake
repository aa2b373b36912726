# Installation: the shared library, the mervale program and its web server's module (component
# "runtime"); the public
# headers, the CMake package and the pkg-config file (component "development"). Every path is
# relative to the prefix, so `cmake --install BUILD --prefix DIR` and the Debian packages
# (cmake/MervalePackages.cmake) place the same tree anywhere.
include(CMakePackageConfigHelpers)

# The public headers: library/Mervale.h and every header of the project it includes, followed
# through their own includes. Every other header stays private. A change to one of them runs the
# configuration again, so a header newly included is installed too.
function(mervale_public_headers out)
  set(pending library/Mervale.h)
  set(found "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included})
        list(APPEND pending ${included})
      endif()
    endforeach()
  endwhile()
  list(TRANSFORM found PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE watched)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${watched})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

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
mervale_public_headers(mervale_headers)
foreach(header IN LISTS mervale_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${mervale_include_dir}/${folder}
          COMPONENT development)
endforeach()

# The program's own library folder (lib/mervale/) holds the application code it shares with its
# web server's module (libmervale-app.so) and the module, which the system's loader never
# searches: the program finds it through a relative run path, as the module finds it beside
# itself; both find libmervale so too, unless it goes to a folder the loader searches anyway.
if(TARGET mervale_cli)
  set(system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES}
                     ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(program_rpath "$ORIGIN/${mervale_bin_to_module}")
  set(module_rpath "$ORIGIN")
  set(app_rpath "")
  if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST system_libdirs)
    list(APPEND program_rpath "$ORIGIN/${bin_to_lib}")
    list(APPEND module_rpath "$ORIGIN/..")
    set(app_rpath "$ORIGIN/..")
  endif()
  set_target_properties(mervale_cli PROPERTIES INSTALL_RPATH "${program_rpath}")
  set_target_properties(mervale_serve_module PROPERTIES INSTALL_RPATH "${module_rpath}")
  set_target_properties(mervale_app_library PROPERTIES INSTALL_RPATH "${app_rpath}")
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
