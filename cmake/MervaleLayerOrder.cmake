# The layers of the project from the bottom up, each as "layer:the layers directly below it", the
# one place their order is written: the build (CMakeLists.txt, cmake/MervaleLayers.cmake), the
# folders of the tests and their checks, and the fuzz targets (fuzz/CMakeLists.txt) read it. The
# layers below app make the shared library libmervale; app is the application code the program
# and the web server's module share; serve (the module) and tools (the program) stand side by side
# on app, neither seeing the other.
set(mervale_layer_order
    "platform:"
    "engine:platform"
    "schema:engine"
    "library:schema"
    "streams:platform"
    "import:library,streams"
    "app:import"
    "serve:app"
    "tools:app")
# Folders whose sources a layer takes besides its own, and sources of its folder it leaves out.
set(mervale_layer_sources_platform platform/posix)
set(mervale_layer_exclude_tools main.cpp)  # the program's main(), the executable's own
# The platform layer's media module (the readers of music files over TagLib, the trash over GIO),
# a shared module of its own that the library loads on demand through the loader named here; a
# static build of every source (fuzz/) links the module's sources instead of the loader.
set(mervale_media_folder platform/media)
set(mervale_media_loader platform/posix/MediaLoader.cpp)
# The first layer above the shared library.
set(mervale_application_layer app)

# mervale_layer_names: every layer in order; mervale_library_layers: those below app.
set(mervale_layer_names "")
set(mervale_library_layers "")
foreach(entry IN LISTS mervale_layer_order)
  string(REGEX REPLACE ":.*" "" name "${entry}")
  list(APPEND mervale_layer_names ${name})
  if(name STREQUAL mervale_application_layer)
    set(mervale_above_library ON)
  endif()
  if(NOT mervale_above_library)
    list(APPEND mervale_library_layers ${name})
  endif()
endforeach()
unset(mervale_above_library)
