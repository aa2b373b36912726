# The test "layers": for every layer of LAYERS and every folder of FOLDERS, preprocesses a source
# that includes one header of the folder (a source file where it holds none), with the include
# path, definitions and options the build gives the layer's own sources (CHECK/<layer>.*, written
# by cmake/MervaleLayers.cmake). A folder of the layer's view must be found; any other must not
# be, the compiler failing on that very include. Run with cmake -P and COMPILER, SOURCE (the
# repository), CHECK, LAYERS and FOLDERS.
cmake_minimum_required(VERSION 3.20)
set(probe ${CHECK}/probe.cpp)
set(failures "")

# The first header of `folder` by name, or its first source when it holds no header.
function(first_header folder out)
  foreach(kind h cpp)
    file(GLOB files RELATIVE ${SOURCE} ${SOURCE}/${folder}/*.${kind})
    if(files)
      list(SORT files)
      list(GET files 0 file)
      set(${out} ${file} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${folder}/ holds nothing to include")
endfunction()

foreach(layer IN LISTS LAYERS)
  file(STRINGS ${CHECK}/${layer}.view view)
  file(STRINGS ${CHECK}/${layer}.INCLUDE_DIRECTORIES includes)
  file(STRINGS ${CHECK}/${layer}.COMPILE_DEFINITIONS definitions)
  file(STRINGS ${CHECK}/${layer}.COMPILE_OPTIONS options)
  list(TRANSFORM includes PREPEND -I)
  list(TRANSFORM definitions PREPEND -D)
  set(found "")
  set(refused "")
  foreach(folder IN LISTS FOLDERS)
    first_header(${folder} header)
    file(WRITE ${probe} "#include \"${header}\"\n")
    execute_process(COMMAND ${COMPILER} -std=c++20 -E ${options} ${definitions} ${includes} ${probe}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(result EQUAL 0)
      string(APPEND found " ${folder}")
      if(NOT folder IN_LIST view)
        string(APPEND failures "${layer} finds ${header}, outside its view\n")
      endif()
      continue()
    endif()
    string(REGEX MATCH "${header}'?:? (No such file or directory|file not found)" missing
                 "${errors}")
    if(missing)
      string(APPEND refused " ${folder}")
    endif()
    if(folder IN_LIST view OR NOT missing)
      string(APPEND failures "${layer} cannot include ${header}:\n${errors}\n")
    endif()
  endforeach()
  message(STATUS "${layer} finds${found}; refused:${refused}")
endforeach()
file(REMOVE ${probe})

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
