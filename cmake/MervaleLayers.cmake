# The layers, each a target that sees only its own headers and those of the layers below it, in the
# order cmake/MervaleLayerOrder.cmake writes: platform <- engine <- schema <- library <- import <-
# app <- {serve, tools}, and platform <- streams <- import.
# Includes are written from the repository root ("engine/WDB_CTable.h"), so a layer's include path
# is not the root but its view, layers/<layer>/ in the build tree: one symbolic link per folder
# the layer may include from. An include that runs upward finds no file and fails to compile.
# The links name folders, not files, so a header added or renamed needs no new configuration.

# Makes the view of `layer` over its own folder and the views of the layers named after it, and
# sets mervale_view_<layer> (its folders) in the caller's scope.
function(mervale_layer_view layer)
  set(folders ${layer})
  foreach(lower IN LISTS ARGN)
    list(APPEND folders ${mervale_view_${lower}})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(view ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  # A link the view no longer holds goes (file(REMOVE) takes the link, never what it names).
  file(GLOB present LIST_DIRECTORIES true RELATIVE ${view} ${view}/*)
  foreach(entry IN LISTS present)
    if(NOT entry IN_LIST folders)
      file(REMOVE ${view}/${entry})
    endif()
  endforeach()
  foreach(folder IN LISTS folders)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  set(mervale_view_${layer} ${folders} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY mervale_layers ${layer})
endfunction()

# The object library mervale_<layer>: the sources of <layer>/ and of the further folders named
# after SOURCES, but for the file names after EXCLUDE, over the layer's view, linked to the layers
# BELOW it (directly below; theirs come along).
function(mervale_layer layer)
  cmake_parse_arguments(arg "" "" "BELOW;SOURCES;EXCLUDE" ${ARGN})
  mervale_layer_view(${layer} ${arg_BELOW})
  set(globs ${PROJECT_SOURCE_DIR}/${layer}/*.cpp)
  foreach(folder IN LISTS arg_SOURCES)
    list(APPEND globs ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(name IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${name}$")
  endforeach()
  add_library(mervale_${layer} OBJECT ${sources})
  mervale_layer_include(mervale_${layer} ${layer})
  foreach(lower IN LISTS arg_BELOW)
    target_link_libraries(mervale_${layer} PUBLIC mervale_${lower})
  endforeach()
  set(mervale_view_${layer} ${mervale_view_${layer}} PARENT_SCOPE)
  set_property(GLOBAL PROPERTY mervale_layer_${layer}_objects ON)  # a layer with objects to link
endfunction()

# Makes every layer of cmake/MervaleLayerOrder.cmake from `first` up to `last` (both included) in
# its order, with the sources and exclusions its mervale_layer_sources_<layer> and
# mervale_layer_exclude_<layer> name.
macro(mervale_layers first last)
  set(mervale_layers_on OFF)
  foreach(entry IN LISTS mervale_layer_order)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 name)
    if(name STREQUAL "${first}")
      set(mervale_layers_on ON)
    endif()
    if(mervale_layers_on)
      set(below "")
      list(LENGTH entry parts)
      if(parts GREATER 1)
        list(GET entry 1 below)
        string(REPLACE "," ";" below "${below}")
      endif()
      mervale_layer(${name} BELOW ${below} SOURCES ${mervale_layer_sources_${name}}
                    EXCLUDE ${mervale_layer_exclude_${name}})
    endif()
    if(name STREQUAL "${last}")
      set(mervale_layers_on OFF)
    endif()
  endforeach()
endmacro()

# Gives `target` the view of `layer` as its include path for project headers.
function(mervale_layer_include target layer)
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/layers/${layer})
endfunction()

# The checks that the layers hold, built and run with the tests:
#   - mervale_<layer>_headers compiles every header of the layer's folder in its view, so a header
#     that includes upward fails the build even when only a higher layer includes it;
#   - mervale_<layer>_linked links the layer with the layers below it alone, leaving no symbol
#     undefined, so a call that runs upward (a declaration in sight, its definition above) fails
#     the build too;
#   - the test "layers" (cmake/MervaleLayerCheck.cmake) includes a header of every folder of the
#     project in every layer's settings: its own folder's and those below it must be found, every
#     other one must not.
# Call once every layer is made, with every folder of the project that holds headers.
function(mervale_layer_checks)
  get_property(layers GLOBAL PROPERTY mervale_layers)
  set(check ${PROJECT_BINARY_DIR}/layers/check)
  foreach(layer IN LISTS layers)
    set(target mervale_${layer})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${layer}/*.h)
    list(SORT headers)
    if(headers)
      set(content "// Generated: every header of ${layer}/, compiled in the layer's view.\n")
      foreach(header IN LISTS headers)
        string(APPEND content "#include \"${header}\"\n")
      endforeach()
      file(CONFIGURE OUTPUT ${check}/${layer}_headers.cpp CONTENT "${content}")
      add_library(${target}_headers OBJECT ${check}/${layer}_headers.cpp)
      foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
        set_property(TARGET ${target}_headers
                     PROPERTY ${property} $<TARGET_PROPERTY:${target},${property}>)
      endforeach()
    endif()

    # Linking an object library links its objects and what it links in turn (TagLib, GIO).
    get_property(objects GLOBAL PROPERTY mervale_layer_${layer}_objects)
    if(objects)
      add_library(${target}_linked MODULE)
      foreach(folder IN LISTS mervale_view_${layer})
        target_link_libraries(${target}_linked PRIVATE mervale_${folder})
      endforeach()
      target_link_options(${target}_linked PRIVATE LINKER:--no-undefined)
      set_target_properties(${target}_linked PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${check})
    endif()

    # What the build gives the layer's sources, one entry a line: its view's folders, its
    # include path, its definitions and options.
    string(REPLACE ";" "\n" view "${mervale_view_${layer}}")
    file(GENERATE OUTPUT ${check}/${layer}.view CONTENT "${view}\n")
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      file(GENERATE OUTPUT ${check}/${layer}.${property}
           CONTENT "$<JOIN:$<TARGET_PROPERTY:${target},${property}>,\n>\n")
    endforeach()
  endforeach()
  add_test(NAME layers
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DSOURCE=${PROJECT_SOURCE_DIR}
                   -DCHECK=${check} "-DLAYERS=${layers}" "-DFOLDERS=${ARGN}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/MervaleLayerCheck.cmake)
endfunction()
